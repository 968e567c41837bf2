// SPDX-License-Identifier: MIT
#include "core/scratch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using namespace linkgrab;

namespace {

// Checks the scratch allocator: blocks are aligned and hold what is written, large ones start on a
// 2 MiB boundary on Linux, a freed block is handed out again while a ScratchReuse object lives,
// and impossible sizes throw std::bad_alloc. Each block is freed with the byte count it was
// allocated with.
TEST(Scratch, BlocksOfEverySizeHoldWhatIsWritten)
{
    for (const std::size_t bytes : {std::size_t(0), std::size_t(1), kScratchMapMinimum - 1, kScratchMapMinimum,
                                    (std::size_t(2) << 20) + 1, std::size_t(5) << 20}) {
        auto *block = static_cast<unsigned char *>(allocateScratch(bytes));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u) << bytes;
        for (std::size_t i = 0; i < bytes; ++i)
            block[i] = static_cast<unsigned char>(i * 7);
        // Mismatches are summed and checked once, so a bad block gives one failure and not
        // millions.
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            wrong += block[i] != static_cast<unsigned char>(i * 7);
        EXPECT_EQ(wrong, 0u) << bytes;
        freeScratch(block, bytes);
    }
}

#if defined(__linux__)
TEST(Scratch, LargeBlocksStartOnAHugePageBoundary)
{
    const std::size_t bytes = std::size_t(3) << 20;
    void *block = allocateScratch(bytes);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % (std::size_t(2) << 20), 0u);
    freeScratch(block, bytes);
}
#endif

#if defined(__linux__)
TEST(Scratch, WithinAReuseScopeAFreedBlockServesTheNextOfItsSize)
{
    const std::size_t bytes = std::size_t(3) << 20;
    const ScratchReuse reuse;
    void *first = allocateScratch(bytes);
    std::memset(first, 1, bytes);
    freeScratch(first, bytes);
    // Asked for while `first` is free: if the 6 MiB request took it, the 3 MiB request below could
    // not get the same address back.
    void *other = allocateScratch(bytes * 2);
    EXPECT_NE(other, first) << "only a block of the same size is reused";
    void *second = allocateScratch(bytes);
    EXPECT_EQ(second, first);
    std::memset(second, 2, bytes);
    freeScratch(second, bytes);
    freeScratch(other, bytes * 2);
}
#endif

TEST(Scratch, VectorsGrowAcrossTheMappingThreshold)
{
    ScratchVector<std::uint32_t> numbers;
    for (std::uint32_t i = 0; i < 1'000'000; ++i) // from the heap to a mapping of 4 MiB
        numbers.push_back(i);
    std::size_t wrong = 0;
    // Growing moves the numbers from block to block, so this also checks the copies made on the
    // way.
    for (std::uint32_t i = 0; i < numbers.size(); ++i)
        wrong += numbers[i] != i;
    EXPECT_EQ(wrong, 0u);
}

TEST(Scratch, WhatCannotBeHadIsBadAlloc)
{
    // Rounding this size up to whole pages would wrap around to a small number; 2^60 does not wrap
    // but is more than can be mapped.
    EXPECT_THROW(allocateScratch(SIZE_MAX - 100), std::bad_alloc);
    EXPECT_THROW(allocateScratch(std::size_t(1) << 60), std::bad_alloc);
}

} // namespace
