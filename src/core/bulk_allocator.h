#pragma once
// Allocator of the instrument tables' large arrays (quote records, code and info records, hash
// indexes, code-list rows). A table build fills a dozen megabytes of fresh memory in one go, and
// on a virtual machine every first touch of a 4 KiB page costs a trap into the host (some 10 µs):
// three thousand of them were most of a futures build. Blocks of a megabyte and more are
// therefore mapped on their own, 2 MiB-aligned and marked for transparent huge pages, so the
// kernel backs them with a handful of huge pages instead; the unused tail of the last huge page
// is the price. Smaller blocks come from the ordinary heap. Where huge pages are off the advice
// is ignored and the mapping behaves like any other.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

namespace lq {

namespace bulk {

inline constexpr std::size_t kHugePage = std::size_t{2} << 20;
inline constexpr std::size_t kThreshold = std::size_t{1} << 20;

inline std::size_t mappedSize(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

inline void* map(std::size_t bytes) {
    const std::size_t size = mappedSize(bytes);
    // Over-map by one huge page and cut both ends off, which leaves a 2 MiB-aligned block.
    void* raw = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto begin = reinterpret_cast<std::uintptr_t>(raw);
    const auto aligned = (begin + kHugePage - 1) & ~(std::uintptr_t{kHugePage} - 1);
    if (aligned > begin) ::munmap(raw, aligned - begin);
    const std::size_t tail = begin + size + kHugePage - (aligned + size);
    if (tail > 0) ::munmap(reinterpret_cast<void*>(aligned + size), tail);
    ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

inline void unmap(void* p, std::size_t bytes) { ::munmap(p, mappedSize(bytes)); }

}  // namespace bulk

template <class T>
struct BulkAllocator {
    using value_type = T;

    BulkAllocator() noexcept = default;
    template <class U>
    BulkAllocator(const BulkAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= bulk::kThreshold) return static_cast<T*>(bulk::map(bytes));
        return static_cast<T*>(::operator new(bytes, std::align_val_t{alignof(T)}));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= bulk::kThreshold)
            bulk::unmap(p, bytes);
        else
            ::operator delete(p, std::align_val_t{alignof(T)});
    }

    template <class U>
    bool operator==(const BulkAllocator<U>&) const noexcept { return true; }
};

template <class T>
using BulkVector = std::vector<T, BulkAllocator<T>>;

}  // namespace lq
