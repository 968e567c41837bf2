// SPDX-License-Identifier: MIT
#include "scratch.h"

#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace linkgrab {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

constexpr std::size_t roundedUp(std::size_t bytes, std::size_t unit)
{
    return (bytes + unit - 1) / unit * unit;
}

} // namespace

#if defined(__linux__) && defined(MADV_HUGEPAGE)

void *allocateScratch(std::size_t bytes)
{
    if (bytes < kScratchMapMinimum)
        return ::operator new(bytes);
    if (bytes > SIZE_MAX - 2 * kHugePage)
        throw std::bad_alloc();
    // Map one huge page more than needed and keep the aligned part, so that
    // every page of the block can be a huge one.
    const std::size_t size = roundedUp(bytes, kHugePage);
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

void freeScratch(void *data, std::size_t bytes) noexcept
{
    if (data == nullptr)
        return;
    if (bytes < kScratchMapMinimum)
        ::operator delete(data);
    else
        munmap(data, roundedUp(bytes, kHugePage));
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

void *allocateScratch(std::size_t bytes)
{
    return ::operator new(bytes);
}

void freeScratch(void *data, std::size_t) noexcept
{
    ::operator delete(data);
}

void adviseHugePages(void *, std::size_t) noexcept {}

#endif

} // namespace linkgrab
