// SPDX-License-Identifier: MIT
#include "core/support/scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

using namespace linkgrab;

namespace {

// Exercises the scratch allocator, above all what it keeps for reuse on Linux. Blocks are filled
// with a seeded pattern, freed and requested again; the pattern, the address, keptScratchBytes and
// mincore then tell which pages were kept, served again or unmapped. Freed memory is kept while a
// ScratchReuse object lives, and is counted in huge pages of 2 MiB. A block is freed with the size
// it was requested with or, once shrunk, with the size shrinkScratch returned.
TEST(Scratch, BlocksOfEverySizeHoldWhatIsWritten)
{
    // Sizes on both sides of each threshold, where the way a block is obtained changes; one byte
    // over 2 MiB needs a second huge page.
    for (const std::size_t bytes :
         {std::size_t(0), std::size_t(1), kScratchMapMinimum - 1, kScratchMapMinimum, kScratchMapMinimum + 1,
          kScratchHugeMinimum - 1, kScratchHugeMinimum, (std::size_t(2) << 20) + 1, std::size_t(5) << 20}) {
        auto *block = static_cast<unsigned char *>(allocateScratch(bytes));
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u) << bytes;
        for (std::size_t i = 0; i < bytes; ++i)
            block[i] = static_cast<unsigned char>(i * 7);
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
constexpr std::size_t kMiB = std::size_t(1) << 20;

// Writes `block`'s bytes with a pattern of `seed`.
void fill(void *block, std::size_t bytes, unsigned seed)
{
    auto *bytesOf = static_cast<unsigned char *>(block);
    // One byte in each 4 KiB page is enough to make the page hold memory. The value depends on the
    // page's index, so pages in the wrong order show: with seed 1 the first three hold 1, 32 and
    // 63.
    for (std::size_t i = 0; i < bytes; i += 4096)
        bytesOf[i] = static_cast<unsigned char>(i / 4096 * 31 + seed);
}

// How many bytes of `block` (at 4 KiB steps) do not hold `seed`'s pattern.
std::size_t unlike(const void *block, std::size_t bytes, unsigned seed)
{
    const auto *bytesOf = static_cast<const unsigned char *>(block);
    std::size_t wrong = 0;
    // Step and formula must stay the same as in fill; the bytes between the steps are not looked
    // at.
    for (std::size_t i = 0; i < bytes; i += 4096)
        wrong += bytesOf[i] != static_cast<unsigned char>(i / 4096 * 31 + seed);
    return wrong;
}

// Whether [block, block + bytes) is mapped.
bool mapped(const void *block, std::size_t bytes)
{
    unsigned char resident[2048];
    // mincore writes one byte for each page, so 2048 entries cover 8 MiB, and a longer range gives
    // false without a call. It fails as soon as one page is unmapped, so true means that the whole
    // range is there. `block` must lie on a page boundary.
    return bytes <= 2048 * 4096 && mincore(const_cast<void *>(block), bytes, resident) == 0;
}

// How many of the pages of [block, block + bytes) hold memory (none where unmapped).
std::size_t residentPages(const void *block, std::size_t bytes)
{
    unsigned char resident[2048];
    if (bytes > 2048 * 4096 || mincore(const_cast<void *>(block), bytes, resident) != 0)
        return 0;
    // Bit 0 of an entry says that its page is in memory. The division rounds up, as mincore does:
    // 4097 bytes have two entries.
    return static_cast<std::size_t>(
        std::count_if(resident, resident + (bytes + 4095) / 4096, [](unsigned char page) { return page & 1; }));
}

// Blocks freed within a scope, then a request: which kept block serves it.
// Sizes in MiB; every freed block was written whole.
TEST(Scratch, WithinAReuseScopeTheSmallestKeptBlockThatHoldsARequestServesIt)
{
    struct Case {
        const char *what;
        std::vector<std::size_t> freed;
        std::size_t request;
        int served; // index into freed: the block whose pages the request starts with; -1: fresh
        std::size_t keptAfter;
    };
    // Third case: 16 + 6 + 4 + 10 = 36 MiB are kept, the request for 5 needs three huge pages, 6
    // is the smallest block with that many, and 30 stay. Fifth case: neither 2 nor 4 holds 8, so
    // both go into the new block and nothing stays.
    const Case cases[] = {
        {"the same size", {4}, 4, 0, 0},
        {"the front of a larger block", {8}, 3, 0, 4},
        {"the smallest of those that hold it", {16, 6, 4, 10}, 5, 1, 30},
        {"2.5 MiB takes 4, which 2 cannot hold", {2, 4}, 3, 1, 2},
        {"none holds it: all go in, the largest first", {2, 4}, 8, 1, 0},
        {"nothing freed", {}, 4, -1, 0},
    };
    for (const Case &c : cases) {
        // One scope for each case: its end drops what is still kept, so the next case starts with
        // nothing.
        const ScratchReuse reuse;
        std::vector<void *> blocks;
        for (std::size_t i = 0; i < c.freed.size(); ++i) {
            blocks.push_back(allocateScratch(c.freed[i] * kMiB));
            fill(blocks.back(), c.freed[i] * kMiB, static_cast<unsigned>(i + 1));
        }
        std::size_t freedBytes = 0;
        // Freeing starts only when all blocks have been allocated; otherwise a later block would
        // be served from an earlier one.
        for (std::size_t i = 0; i < c.freed.size(); ++i) {
            freeScratch(blocks[i], c.freed[i] * kMiB);
            freedBytes += c.freed[i] * kMiB;
        }
        EXPECT_EQ(keptScratchBytes(), freedBytes) << c.what;
        // A 3 in the table stands for 2.5 MiB, a request that is no whole number of huge pages: it
        // takes 4 MiB, which leaves 4 of a kept 8.
        const std::size_t request = c.request * kMiB - (c.request == 3 ? kMiB / 2 : 0);
        void *block = allocateScratch(request);
        if (c.served < 0) {
            const auto *bytes = static_cast<const unsigned char *>(block);
            EXPECT_EQ(std::count(bytes, bytes + request, 0), static_cast<std::ptrdiff_t>(request))
                << c.what << ": a fresh block is zero";
        } else {
            const auto index = static_cast<std::size_t>(c.served);
            // Compares no further than the kept block reaches: for a request of 8 served first
            // from the block of 4, the first 4 MiB carry that block's pattern and the next 2 MiB
            // the other's.
            const std::size_t shared = std::min(request, c.freed[index] * kMiB);
            EXPECT_EQ(unlike(block, shared, static_cast<unsigned>(index + 1)), 0u) << c.what;
            // The address is the old one only where a single kept block holds the request; where
            // blocks are joined, just the contents are checked.
            if (c.freed[index] * kMiB >= request) {
                EXPECT_EQ(block, blocks[index]) << c.what;
            } else {
                // Then the next largest: here the only other one.
                EXPECT_EQ(unlike(static_cast<char *>(block) + shared, c.freed[0] * kMiB, 1), 0u) << c.what;
            }
        }
        EXPECT_EQ(keptScratchBytes(), c.keptAfter * kMiB) << c.what;
        fill(block, request, 99);
        freeScratch(block, request);
    }
    EXPECT_EQ(keptScratchBytes(), 0u);
}

TEST(Scratch, OnlyPagesThatHoldMemoryAreKept)
{
    const ScratchReuse reuse;
    const std::size_t bytes = 10 * kMiB;
    auto *block = static_cast<unsigned char *>(allocateScratch(bytes));
    fill(block, 2 * kMiB, 1); // the first huge page
    block[6 * kMiB] = 1;      // and one page of the fourth
    freeScratch(block, bytes);
    // One written byte keeps its whole huge page. Of the five, the first and the fourth were
    // touched, which makes 4 MiB; the second and third, from 2 to 6 MiB, are the gap checked next.
    EXPECT_EQ(keptScratchBytes(), 4 * kMiB);
    EXPECT_FALSE(mapped(block + 2 * kMiB, 4 * kMiB)) << "pages never written are unmapped at once";
}

TEST(Scratch, AReservationTakesNoKeptBlockAndGivesBackWhatWasWritten)
{
    const ScratchReuse reuse;
    void *kept = allocateScratch(4 * kMiB);
    fill(kept, 4 * kMiB, 1);
    freeScratch(kept, 4 * kMiB);
    const std::size_t bytes = 64 * kMiB;
    auto *room = static_cast<unsigned char *>(reserveScratch(bytes));
    EXPECT_EQ(keptScratchBytes(), 4 * kMiB) << "the kept block stays for the temporaries to come";
    fill(room, 3 * kMiB, 2); // written from the front: two huge pages
    void *later = allocateScratch(4 * kMiB);
    EXPECT_EQ(later, kept);
    EXPECT_EQ(unlike(later, 4 * kMiB, 1), 0u);
    freeScratch(room, bytes);
    // The 3 MiB written reach into two huge pages, so 4 of the 64 MiB are kept. `later` has taken
    // the earlier block by now, so the count is the reservation's alone.
    EXPECT_EQ(keptScratchBytes(), 4 * kMiB);
    freeScratch(later, 4 * kMiB);
}

TEST(Scratch, NothingIsKeptOutsideAScopeNorAfterIt)
{
    const std::size_t bytes = 6 * kMiB;
    void *before = allocateScratch(bytes);
    fill(before, bytes, 1);
    freeScratch(before, bytes);
    EXPECT_EQ(keptScratchBytes(), 0u);
    // Only asks about the address and does not read through it. Nothing may be allocated between
    // the free and this check, or the range could be in use again.
    EXPECT_FALSE(mapped(before, bytes));

    void *outlives = nullptr;
    void *kept = nullptr;
    {
        const ScratchReuse outer;
        {
            const ScratchReuse inner; // scopes nest: the outer one keeps what it had
            kept = allocateScratch(bytes);
            fill(kept, bytes, 2);
            outlives = allocateScratch(bytes);
            fill(outlives, bytes, 3);
        }
        // Freed after the inner scope has ended: that end must not switch keeping off while the
        // outer scope lives.
        freeScratch(kept, bytes);
        EXPECT_EQ(keptScratchBytes(), bytes);
    }
    EXPECT_EQ(keptScratchBytes(), 0u);
    EXPECT_FALSE(mapped(kept, bytes)) << "unmapped when the last scope ends";
    EXPECT_EQ(unlike(outlives, bytes, 3), 0u) << "a block handed out within a scope outlives it";
    freeScratch(outlives, bytes);
    EXPECT_FALSE(mapped(outlives, bytes)) << "and is unmapped by its free";
}

TEST(Scratch, BlocksBelowAHugePageAreNeitherKeptNorServedFromKeptOnes)
{
    const ScratchReuse reuse;
    void *large = allocateScratch(4 * kMiB);
    fill(large, 4 * kMiB, 1);
    freeScratch(large, 4 * kMiB);
    ASSERT_EQ(keptScratchBytes(), 4 * kMiB);
    // The smallest and the largest size that is mapped in small pages.
    for (const std::size_t bytes : {kScratchMapMinimum, kScratchHugeMinimum - 1}) {
        auto *block = static_cast<unsigned char *>(allocateScratch(bytes));
        EXPECT_EQ(std::count(block, block + bytes, 0), static_cast<std::ptrdiff_t>(bytes))
            << bytes << ": fresh, not a kept huge page";
        // Written first, so that the free has real memory to give up; the kept count must still be
        // the large block's 4 MiB.
        fill(block, bytes, 2);
        freeScratch(block, bytes);
        EXPECT_EQ(keptScratchBytes(), 4 * kMiB) << bytes;
        EXPECT_FALSE(mapped(block, bytes)) << bytes << ": unmapped by its free";
    }
}

// A block shrunk to its first bytes: what it returns, what stays, where the
// rest goes, and what its free keeps then.
TEST(Scratch, AShrunkBlockKeepsItsFrontAndGivesBackThePagesPastIt)
{
    struct Case {
        const char *what;
        std::size_t bytes;
        std::size_t kept;
        std::size_t size;       // to free it with
        std::size_t givenBack;  // to the kept blocks
        std::size_t emptiedTo;  // no memory from the page after `size` up to here
        std::size_t keptByFree; // what freeing it adds to the kept blocks
    };
    constexpr std::size_t kKiB = 1024;
    // Fifth case: 2 MiB + 100 KiB of 6 MiB reach into the second huge page, so the third is given
    // back (2 MiB), the second is emptied from the front's end up to 4 MiB, and the free later
    // keeps both (4 MiB). In the seventh, the emptied part runs to 4 MiB, past the block's own
    // end, because its last huge page does.
    const Case cases[] = {
        {"from the heap: stays whole", 100, 10, 100, 0, 0, 0},
        {"small pages: those past the front go", 1024 * kKiB, 300 * kKiB, 300 * kKiB, 0, 1024 * kKiB, 0},
        {"small pages: never below the least mapped size", kMiB, 10, kScratchMapMinimum, 0, kMiB, 0},
        {"small pages: all of it stays", kMiB, kMiB, kMiB, 0, 0, 0},
        {"huge pages: whole ones past the front are kept, the rest of its last one emptied", 6 * kMiB,
         2 * kMiB + 100 * kKiB, 2 * kMiB + 100 * kKiB, 2 * kMiB, 4 * kMiB, 4 * kMiB},
        {"huge pages: never below one", 6 * kMiB, 1, kScratchHugeMinimum, 4 * kMiB, 0, 2 * kMiB},
        {"huge pages: all of it stays but what its last one holds past it", 3 * kMiB - 5000, 3 * kMiB - 5000,
         3 * kMiB - 5000, 0, 4 * kMiB, 4 * kMiB},
        {"huge pages: a whole number of them stays whole", 4 * kMiB, 4 * kMiB, 4 * kMiB, 0, 0, 4 * kMiB},
    };
    for (const Case &c : cases) {
        const ScratchReuse reuse;
        auto *block = static_cast<unsigned char *>(allocateScratch(c.bytes));
        // Every byte is written, so every page holds memory before the shrink. The remainder by
        // 251 shifts the pattern by 80 from one page to the next, so a misplaced page would show.
        for (std::size_t i = 0; i < c.bytes; ++i)
            block[i] = static_cast<unsigned char>(i % 251);
        // The result can be more than was asked for, as when 10 bytes of a mapped block are to
        // stay; from here on it is the block's size, for the checks and for the free.
        const std::size_t size = shrinkScratch(block, c.bytes, c.kept);
        EXPECT_EQ(size, c.size) << c.what;
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < size; ++i)
            wrong += block[i] != static_cast<unsigned char>(i % 251);
        EXPECT_EQ(wrong, 0u) << c.what;
        EXPECT_EQ(keptScratchBytes(), c.givenBack) << c.what;
        // The page with the last remaining byte stays, so the emptied part starts at the next page
        // boundary: for 3 MiB - 5000 that is 767 pages, or 3 MiB - 4096.
        const std::size_t pageEnd = (size + 4095) / 4096 * 4096;
        // Cases with 0 here have nothing to check, among them the heap block, whose address need
        // not suit mincore.
        if (c.emptiedTo > pageEnd) {
            EXPECT_EQ(residentPages(block + pageEnd, c.emptiedTo - pageEnd), 0u) << c.what;
            EXPECT_GT(residentPages(block, pageEnd), 0u) << c.what;
        }
        if (c.givenBack > 0) {
            void *next = allocateScratch(c.givenBack);
            // The pages given back are the last ones of the block, its size rounded up to huge
            // pages: for 6 MiB with 2 MiB given back they start at block + 4 MiB.
            EXPECT_EQ(next, block + (c.bytes + 2 * kMiB - 1) / (2 * kMiB) * (2 * kMiB) - c.givenBack)
                << c.what << ": the pages given back serve it";
            // Nothing was written through `next`, but its pages still hold what was written
            // through `block`, so they are kept again and count in the sum below.
            freeScratch(next, c.givenBack);
        }
        freeScratch(block, size);
        EXPECT_EQ(keptScratchBytes(), c.givenBack + c.keptByFree) << c.what;
    }
    EXPECT_EQ(keptScratchBytes(), 0u);
}

TEST(Scratch, BlocksFreedOnOtherThreadsServeThisOne)
{
    const ScratchReuse reuse;
    constexpr std::size_t kThreads = 4;
    constexpr std::size_t bytes = 4 * kMiB;
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < kThreads; ++t) {
        // `t` is captured by value because the loop changes it while the threads run. Together
        // with `round` it gives a seed that no other thread or round has, even after the cut to
        // one byte.
        threads.emplace_back([t] {
            for (unsigned round = 0; round < 20; ++round) {
                void *block = allocateScratch(bytes);
                fill(block, bytes, static_cast<unsigned>(t * 100 + round));
                // Lets other threads run between writing and checking, so that a block handed to
                // two of them at once would be noticed.
                std::this_thread::yield();
                EXPECT_EQ(unlike(block, bytes, static_cast<unsigned>(t * 100 + round)), 0u);
                freeScratch(block, bytes);
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    // At least the block freed last is kept. A thread holds one block at a time, so four threads
    // never need more than 16 MiB.
    EXPECT_GE(keptScratchBytes(), bytes);
    EXPECT_LE(keptScratchBytes(), kThreads * bytes) << "the threads took the blocks the others freed";
    // As large as the most that can be kept, so no kept block is left over.
    void *block = allocateScratch(kThreads * bytes);
    EXPECT_EQ(keptScratchBytes(), 0u) << "every kept block went into the larger one";
    fill(block, kThreads * bytes, 7);
    EXPECT_EQ(unlike(block, kThreads * bytes, 7), 0u);
    freeScratch(block, kThreads * bytes);
}
#endif

TEST(Scratch, VectorsGrowAcrossTheMappingThreshold)
{
    ScratchVector<std::uint32_t> numbers;
    for (std::uint32_t i = 0; i < 1'000'000; ++i) // from the heap to a mapping of 4 MiB
        numbers.push_back(i);
    std::size_t wrong = 0;
    // Each growth copies the numbers into a larger block, so a wrong one here may also come from a
    // copy between heap and mapping.
    for (std::uint32_t i = 0; i < numbers.size(); ++i)
        wrong += numbers[i] != i;
    EXPECT_EQ(wrong, 0u);
}

TEST(Scratch, WhatCannotBeHadIsBadAlloc)
{
    // So close to the largest size that adding or rounding up would wrap around; the request must
    // fail and not become a small block.
    EXPECT_THROW(allocateScratch(SIZE_MAX - 100), std::bad_alloc);
    EXPECT_THROW(allocateScratch(std::size_t(1) << 60), std::bad_alloc);
}

} // namespace
