// Memory for large arrays that are filled once and then kept (a file's text,
// a table of 100,000 entries).
#pragma once

#include <cstddef>
#include <new>

namespace folio::runtime {

// Uninitialised memory for `size` bytes, released by free_large. Blocks of
// 2 MB and more are aligned to 2 MB, rounded up to a multiple of it and asked
// to be backed by huge pages: every 4 KB page costs a fault when it is first
// written, and one in a large table is looked up at random, so on some
// machines those faults and misses cost more than the work on the memory.
// Only advice: without huge pages the memory works the same. Throws
// std::bad_alloc.
void* allocate_large(std::size_t size);
void free_large(void* memory) noexcept;

// An allocator over allocate_large, for containers whose storage grows large.
template <typename T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() noexcept = default;
  template <typename U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocate_large(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t) noexcept { free_large(p); }
  template <typename U>
  bool operator==(const LargeAllocator<U>&) const noexcept { return true; }
};

}  // namespace folio::runtime
