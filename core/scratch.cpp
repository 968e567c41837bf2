// SPDX-License-Identifier: MIT
#include "scratch.h"

#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace linkgrab {

namespace {

// Hands out temporary memory: small blocks from operator new, those from kScratchMapMinimum on as
// mappings of whole 2 MiB pages where Linux offers them. While a ScratchReuse lives on a thread,
// up to kMost mapped blocks freed there wait in t_kept for a request of the same rounded size, and
// the end of the outermost scope unmaps what is left. freeScratch must be given the size that was
// asked for, because it alone tells how the block was made and how much to unmap.
constexpr std::size_t kHugePage = std::size_t(2) << 20;

constexpr std::size_t roundedUp(std::size_t bytes, std::size_t unit)
{
    return (bytes + unit - 1) / unit * unit;
}

/// Mapped blocks freed within a ScratchReuse on this thread, for reuse.
struct KeptBlocks {
    static constexpr std::size_t kMost = 8;

    struct Block {
        void *data;
        std::size_t size;
    };

    int scopes = 0;
    std::size_t count = 0;
    Block blocks[kMost];

    void *take(std::size_t size)
    {
        for (std::size_t i = 0; i < count; ++i) {
            if (blocks[i].size == size) {
                void *data = blocks[i].data;
                // The last block fills the gap, so the first count entries stay the ones in use;
                // order does not matter.
                blocks[i] = blocks[--count];
                return data;
            }
        }
        return nullptr;
    }

    bool keep(void *data, std::size_t size)
    {
        // On false the caller still owns the block and has to unmap it.
        if (scopes == 0 || count == kMost)
            return false;
        blocks[count++] = Block{data, size};
        return true;
    }

    void release() noexcept;

    ~KeptBlocks() { release(); }
};

thread_local KeptBlocks t_kept;

} // namespace

#if defined(__linux__) && defined(MADV_HUGEPAGE)

void KeptBlocks::release() noexcept
{
    for (std::size_t i = 0; i < count; ++i)
        munmap(blocks[i].data, blocks[i].size);
    count = 0;
}

void *allocateScratch(std::size_t bytes)
{
    if (bytes < kScratchMapMinimum)
        return ::operator new(bytes);
    // Leaves room for rounding up and for the extra huge page mapped below, so neither sum can
    // wrap.
    if (bytes > SIZE_MAX - 2 * kHugePage)
        throw std::bad_alloc();
    const std::size_t size = roundedUp(bytes, kHugePage);
    if (void *kept = t_kept.take(size))
        return kept;
    // Map one huge page more than needed and keep the aligned part, so that
    // every page of the block can be a huge one.
    void *mapped = mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    auto *const start = static_cast<char *>(mapped);
    // For 4 MiB mapped at address 5 MiB, the mapping spans 5 to 11 MiB; the block is 6 to 10, and
    // the 1 MiB on either side is unmapped.
    auto *const aligned = reinterpret_cast<char *>(roundedUp(reinterpret_cast<std::uintptr_t>(start), kHugePage));
    if (aligned > start)
        munmap(start, static_cast<std::size_t>(aligned - start));
    if (aligned + size < start + size + kHugePage)
        munmap(aligned + size, static_cast<std::size_t>(start + size + kHugePage - (aligned + size)));
    madvise(aligned, size, MADV_HUGEPAGE); // a hint: without it the block is still good
    return aligned;
}

void freeScratch(void *data, std::size_t bytes) noexcept
{
    if (data == nullptr)
        return;
    if (bytes < kScratchMapMinimum)
        ::operator delete(data);
    else if (const std::size_t size = roundedUp(bytes, kHugePage); !t_kept.keep(data, size))
        munmap(data, size);
}

void adviseHugePages(void *data, std::size_t bytes) noexcept
{
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    if (bytes < kHugePage || start > UINTPTR_MAX - bytes)
        return;
    // Rounds inwards, so that only huge pages wholly inside the buffer are advised: a buffer from
    // 1 to 4 MiB gives 2 to 4, one from 1 to 3 MiB gives none.
    const std::uintptr_t first = roundedUp(start, kHugePage);
    const std::uintptr_t end = (start + bytes) / kHugePage * kHugePage;
    if (first < end)
        madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
}

#else

void KeptBlocks::release() noexcept
{
}

void *allocateScratch(std::size_t bytes)
{
    return ::operator new(bytes);
}

void freeScratch(void *data, std::size_t) noexcept
{
    ::operator delete(data);
}

void adviseHugePages(void *, std::size_t) noexcept
{
}

#endif

ScratchReuse::ScratchReuse()
{
    ++t_kept.scopes;
}

ScratchReuse::~ScratchReuse()
{
    // Scopes nest, and an inner one ending leaves the kept blocks to the outer one.
    if (--t_kept.scopes == 0)
        t_kept.release();
}

} // namespace linkgrab
