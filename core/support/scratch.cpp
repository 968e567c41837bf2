// SPDX-License-Identifier: MIT
// Why scratch memory is mapped and kept. A run over a 100 MiB page writes tens
// of megabytes of temporaries once. In 4 KiB pages each first touch is a fault,
// and where faults are dear (in virtual machines they can cost 10 us each)
// those faults take longer than the run's own work; in 2 MiB pages there are
// 512 times fewer. A huge page is resident whole from its first touch, so a
// block of 256 KiB in one would hold 2 MiB: only blocks from
// kScratchHugeMinimum on take them. Within a ScratchReuse the later
// temporaries of a run take the pages of its earlier ones rather than fault in
// and clear new ones. Room reserved for the worst case is always fresh: kept
// blocks moved into it would lie unused while later temporaries need them.
#include "core/support/scratch.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace linkgrab {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

constexpr std::size_t roundedUp(std::size_t bytes, std::size_t unit)
{
    return (bytes + unit - 1) / unit * unit;
}

/// Mapped blocks freed while a ScratchReuse lives, on any thread, for reuse.
/// Only their pages that hold memory are kept, in runs of whole huge pages:
/// the rest is unmapped when they come. A request takes the smallest kept
/// block that holds it, or else a fresh block into which kept ones are moved
/// (mremap moves their pages, which are neither copied nor cleared again).
class KeptBlocks {
public:
    struct Block {
        char *data;
        std::size_t size;
    };

    static constexpr std::size_t kMost = 64;

    void enter()
    {
        const std::lock_guard<std::mutex> held(m_lock);
        ++m_scopes;
    }

    void leave() noexcept
    {
        Block blocks[kMost];
        std::size_t count = 0;
        {
            const std::lock_guard<std::mutex> held(m_lock);
            if (--m_scopes > 0)
                return;
            count = m_count;
            std::copy(m_blocks, m_blocks + m_count, blocks);
            m_count = 0;
            m_bytes = 0;
        }
        for (std::size_t i = 0; i < count; ++i)
            unmap(blocks[i]);
    }

    /// Takes back the mapped block of `size` bytes (whole huge pages) at
    /// `data`: keeps it while a scope lives, else unmaps it.
    void give(char *data, std::size_t size) noexcept;

    /// A block of `size` bytes (whole huge pages) on a huge page boundary
    /// made of kept blocks as far as there are any, the rest fresh; nullptr
    /// when nothing is kept.
    char *take(std::size_t size);

    std::size_t bytes()
    {
        const std::lock_guard<std::mutex> held(m_lock);
        return m_bytes;
    }

private:
    static void unmap(Block block) noexcept;

    void add(Block block) // with m_lock held; m_count < kMost
    {
        m_blocks[m_count++] = block;
        m_bytes += block.size;
    }

    Block remove(std::size_t i) // with m_lock held
    {
        const Block block = m_blocks[i];
        m_blocks[i] = m_blocks[--m_count];
        m_bytes -= block.size;
        return block;
    }

    std::mutex m_lock;
    int m_scopes = 0;
    std::size_t m_count = 0;
    std::size_t m_bytes = 0;
    Block m_blocks[kMost]{};
};

// Made before any code runs and never destroyed: blocks may come and go while
// static objects are made and destroyed.
union Undestroyed {
    constexpr Undestroyed()
        : blocks()
    {
    }
    ~Undestroyed() {}
    KeptBlocks blocks;
};
constinit Undestroyed g_undestroyed;
KeptBlocks &g_kept = g_undestroyed.blocks;

} // namespace

#if defined(__linux__) && defined(MADV_HUGEPAGE)

namespace {

/// A fresh block of `size` bytes (whole huge pages) on a huge page boundary.
char *mapFresh(std::size_t size)
{
    // Map one huge page more than needed and keep the aligned part, so that
    // every page of the block can be a huge one.
    void *mapped = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    auto *const start = static_cast<char *>(mapped);
    auto *const aligned = reinterpret_cast<char *>(roundedUp(reinterpret_cast<std::uintptr_t>(start), kHugePage));
    if (aligned > start)
        munmap(start, static_cast<std::size_t>(aligned - start));
    if (aligned + size < start + size + kHugePage)
        munmap(aligned + size, static_cast<std::size_t>(start + size + kHugePage - (aligned + size)));
    madvise(aligned, size, MADV_HUGEPAGE); // a hint: without it the block is still good
    return aligned;
}

/// Moves the pages of `block` to `target` (unmapping what was there).
void moveBlock(KeptBlocks::Block block, char *target) noexcept
{
    constexpr int kFlags = MREMAP_MAYMOVE | MREMAP_FIXED;
    if (mremap(block.data, block.size, block.size, kFlags, target) != MAP_FAILED)
        return;
    // A block put together from several moved ones is several mappings, which
    // one call cannot move: a huge page at a time, then. What cannot be moved
    // is given up; the target keeps fresh pages there.
    for (std::size_t at = 0; at < block.size; at += kHugePage) {
        if (mremap(block.data + at, kHugePage, kHugePage, kFlags, target + at) == MAP_FAILED)
            munmap(block.data + at, kHugePage);
    }
}

/// Calls `run(start, units, warm)` for each run of huge pages of the block
/// at `data` (`units` of them) in which either every one holds memory or none does.
template<typename Run>
void forEachRun(char *data, std::size_t units, Run &&run) noexcept
{
    static const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t pagesPerUnit = pageSize > 0 && pageSize <= kHugePage ? kHugePage / pageSize : 1;
    unsigned char resident[4096];
    const std::size_t unitsPerLook = std::max<std::size_t>(1, sizeof resident / pagesPerUnit);
    std::size_t runStart = 0;
    bool runWarm = true;
    for (std::size_t first = 0; first < units; first += unitsPerLook) {
        const std::size_t looked = std::min(unitsPerLook, units - first);
        const bool known =
            pagesPerUnit <= sizeof resident && mincore(data + first * kHugePage, looked * kHugePage, resident) == 0;
        for (std::size_t u = 0; u < looked; ++u) {
            bool warm = !known;
            for (std::size_t p = u * pagesPerUnit; known && !warm && p < (u + 1) * pagesPerUnit; ++p)
                warm = (resident[p] & 1) != 0;
            const std::size_t unit = first + u;
            if (unit == 0) {
                runWarm = warm;
            } else if (warm != runWarm) {
                run(runStart, unit - runStart, runWarm);
                runStart = unit;
                runWarm = warm;
            }
        }
    }
    if (units > 0)
        run(runStart, units - runStart, runWarm);
}

} // namespace

void KeptBlocks::unmap(Block block) noexcept
{
    munmap(block.data, block.size);
}

void KeptBlocks::give(char *data, std::size_t size) noexcept
{
    {
        const std::lock_guard<std::mutex> held(m_lock);
        if (m_scopes == 0) {
            unmap({data, size});
            return;
        }
    }
    // Pages never written hold no memory, and are not worth keeping.
    Block warm[kMost];
    std::size_t count = 0;
    forEachRun(data, size / kHugePage, [&](std::size_t start, std::size_t units, bool holds) {
        const Block run{data + start * kHugePage, units * kHugePage};
        if (holds && count < kMost)
            warm[count++] = run;
        else
            unmap(run);
    });
    const std::lock_guard<std::mutex> held(m_lock);
    for (std::size_t i = 0; i < count; ++i) {
        if (m_scopes > 0 && m_count < kMost)
            add(warm[i]);
        else
            unmap(warm[i]);
    }
}

char *KeptBlocks::take(std::size_t size)
{
    Block parts[kMost];
    std::size_t count = 0;
    {
        const std::lock_guard<std::mutex> held(m_lock);
        if (m_count == 0)
            return nullptr;
        std::size_t best = m_count;
        for (std::size_t i = 0; i < m_count; ++i) {
            if (m_blocks[i].size >= size && (best == m_count || m_blocks[i].size < m_blocks[best].size))
                best = i;
        }
        if (best < m_count) {
            Block &block = m_blocks[best];
            char *const data = block.data;
            if (block.size == size) {
                remove(best);
            } else {
                block.data += size;
                block.size -= size;
                m_bytes -= size;
            }
            return data;
        }
        // None holds it: the largest ones go into a fresh block, at its front.
        for (std::size_t filled = 0; filled < size && m_count > 0;) {
            std::size_t largest = 0;
            for (std::size_t i = 1; i < m_count; ++i) {
                if (m_blocks[i].size > m_blocks[largest].size)
                    largest = i;
            }
            Block part = remove(largest);
            if (part.size > size - filled) {
                add({part.data + (size - filled), part.size - (size - filled)});
                part.size = size - filled;
            }
            parts[count++] = part;
            filled += part.size;
        }
    }
    char *target = nullptr;
    try {
        target = mapFresh(size);
    } catch (...) {
        for (std::size_t i = 0; i < count; ++i)
            unmap(parts[i]);
        throw;
    }
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        moveBlock(parts[i], target + at);
        at += parts[i].size;
    }
    return target;
}

namespace {

std::size_t smallPage()
{
    static const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return pageSize > 0 && pageSize <= kHugePage ? pageSize : 4096;
}

/// A fresh block of `bytes` (kScratchMapMinimum up to kScratchHugeMinimum) in small pages.
char *mapSmall(std::size_t bytes)
{
    void *mapped =
        mmap(nullptr, roundedUp(bytes, smallPage()), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    return static_cast<char *>(mapped);
}

} // namespace

void *allocateScratch(std::size_t bytes)
{
    if (bytes < kScratchMapMinimum)
        return ::operator new(bytes);
    if (bytes < kScratchHugeMinimum)
        return mapSmall(bytes);
    if (bytes > SIZE_MAX - 2 * kHugePage)
        throw std::bad_alloc();
    const std::size_t size = roundedUp(bytes, kHugePage);
    if (char *kept = g_kept.take(size))
        return kept;
    return mapFresh(size);
}

void *reserveScratch(std::size_t bytes)
{
    if (bytes < kScratchMapMinimum)
        return ::operator new(bytes);
    if (bytes < kScratchHugeMinimum)
        return mapSmall(bytes);
    if (bytes > SIZE_MAX - 2 * kHugePage)
        throw std::bad_alloc();
    return mapFresh(roundedUp(bytes, kHugePage));
}

void freeScratch(void *data, std::size_t bytes) noexcept
{
    if (data == nullptr)
        return;
    if (bytes < kScratchMapMinimum)
        ::operator delete(data);
    else if (bytes < kScratchHugeMinimum)
        munmap(data, roundedUp(bytes, smallPage()));
    else
        g_kept.give(static_cast<char *>(data), roundedUp(bytes, kHugePage));
}

std::size_t shrinkScratch(void *data, std::size_t bytes, std::size_t kept) noexcept
{
    if (data == nullptr || bytes < kScratchMapMinimum || kept > bytes)
        return bytes;
    // The block stays in its size class, which says how it is freed.
    auto *const start = static_cast<char *>(data);
    if (bytes < kScratchHugeMinimum) {
        const std::size_t size = std::max(kept, kScratchMapMinimum);
        const std::size_t from = roundedUp(size, smallPage());
        const std::size_t end = roundedUp(bytes, smallPage());
        if (from < end)
            munmap(start + from, end - from);
        return size;
    }
    // Whole huge pages past the front are kept for reuse. The small pages
    // past it in its last huge page are emptied, which splits that page, but
    // stay mapped: the block is freed by whole huge pages, and a hole in it
    // could meanwhile hold another mapping.
    const std::size_t size = std::max(kept, kScratchHugeMinimum);
    const std::size_t pageEnd = roundedUp(size, smallPage());
    const std::size_t hugeEnd = roundedUp(size, kHugePage);
    const std::size_t end = roundedUp(bytes, kHugePage);
    if (hugeEnd < end)
        g_kept.give(start + hugeEnd, end - hugeEnd);
    if (pageEnd < hugeEnd)
        madvise(start + pageEnd, hugeEnd - pageEnd, MADV_DONTNEED);
    return size;
}

void adviseHugePages(void *data, std::size_t bytes) noexcept
{
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    if (bytes < kHugePage || start > UINTPTR_MAX - bytes)
        return;
    const std::uintptr_t first = roundedUp(start, kHugePage);
    const std::uintptr_t end = (start + bytes) / kHugePage * kHugePage;
    if (first < end)
        madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
}

#else

void KeptBlocks::unmap(Block) noexcept
{
}

void *allocateScratch(std::size_t bytes)
{
    return ::operator new(bytes);
}

void *reserveScratch(std::size_t bytes)
{
    return ::operator new(bytes);
}

void freeScratch(void *data, std::size_t) noexcept
{
    ::operator delete(data);
}

std::size_t shrinkScratch(void *, std::size_t bytes, std::size_t) noexcept
{
    return bytes;
}

void adviseHugePages(void *, std::size_t) noexcept
{
}

#endif

ScratchReuse::ScratchReuse()
{
    g_kept.enter();
}

ScratchReuse::~ScratchReuse()
{
    g_kept.leave();
}

std::size_t keptScratchBytes()
{
    return g_kept.bytes();
}

} // namespace linkgrab
