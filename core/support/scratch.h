// SPDX-License-Identifier: MIT
// Memory for the large temporaries of one run over a page.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace linkgrab {

/// Blocks of at least this size are mapped; smaller ones come from the heap.
constexpr std::size_t kScratchMapMinimum = std::size_t(256) << 10;

/// Blocks of at least this size are mapped in 2 MiB pages where the system
/// offers them, and kept for reuse within a ScratchReuse; smaller mapped ones
/// in the system's small pages.
constexpr std::size_t kScratchHugeMinimum = std::size_t(2) << 20;

/// Memory of at least `bytes` bytes, aligned for any type. Throws std::bad_alloc.
void *allocateScratch(std::size_t bytes);

/// Gives back what allocateScratch(`bytes`) or reserveScratch(`bytes`) returned.
void freeScratch(void *data, std::size_t bytes) noexcept;

/// Gives back the memory of the block `data` of `bytes` (from allocateScratch())
/// past its first `kept` bytes (<= `bytes`), as far as whole small pages of it
/// lie there; those bytes stay as they are. With `kept` == `bytes`, what the
/// block's last huge page holds past them goes. Returns the size to give
/// freeScratch() for the block from then on. A block from the heap stays whole.
std::size_t shrinkScratch(void *data, std::size_t bytes, std::size_t kept) noexcept;

/// allocateScratch() for room sized for the worst case, of which a run
/// writes a part from the front: always a fresh block, never one kept for
/// reuse. Its untouched pages cost nothing; those written are kept for reuse
/// when it is freed.
void *reserveScratch(std::size_t bytes);

/// While one lives, on any thread, the mapped blocks freed on any thread are
/// kept (their pages that hold memory) and given to later allocations: the
/// smallest kept block that holds a request serves it, or else the kept
/// blocks are moved into the request's fresh block, the largest first. When
/// the last one ends the kept blocks
/// are unmapped; outside such a scope nothing is kept. Blocks handed out
/// within a scope and freed after it are unmapped by their free.
class ScratchReuse {
public:
    ScratchReuse();
    ~ScratchReuse();
    ScratchReuse(const ScratchReuse &) = delete;
    ScratchReuse &operator=(const ScratchReuse &) = delete;
};

/// The bytes kept for reuse now (0 outside every ScratchReuse).
std::size_t keptScratchBytes();

/// An allocator over allocateScratch(), for containers of temporaries.
template<typename T>
struct ScratchAllocator {
    using value_type = T;

    ScratchAllocator() = default;
    template<typename U>
    ScratchAllocator(const ScratchAllocator<U> &) noexcept
    {
    }

    T *allocate(std::size_t count) { return static_cast<T *>(allocateScratch(count * sizeof(T))); }
    void deallocate(T *data, std::size_t count) noexcept { freeScratch(data, count * sizeof(T)); }

    /// Default-initialises: a container sized without a value leaves plain
    /// data unwritten, for it to be written once, by its user.
    template<typename U>
    void construct(U *place) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void *>(place)) U;
    }
    template<typename U, typename... Args>
    void construct(U *place, Args &&...args)
    {
        ::new (static_cast<void *>(place)) U(std::forward<Args>(args)...);
    }

    template<typename U>
    bool operator==(const ScratchAllocator<U> &) const noexcept
    {
        return true;
    }
};

/// A vector of temporaries. Sized without a value (ScratchVector<int>(n),
/// resize(n)), its plain-data elements are left unwritten.
template<typename T>
using ScratchVector = std::vector<T, ScratchAllocator<T>>;

/// Asks for the whole 2 MiB pages within [data, data + bytes) to be huge
/// ones, for a large block from elsewhere that is about to be filled. A hint:
/// it changes nothing of what the block holds.
void adviseHugePages(void *data, std::size_t bytes) noexcept;

} // namespace linkgrab
