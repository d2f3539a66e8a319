/*
 * Serves blocks of 2 MB and more from aligned_alloc and smaller ones from malloc, so one free
 * releases either kind.
 */
#include "runtime/large_memory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace folio::runtime {

void* allocate_large(std::size_t size) {
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  void* memory = nullptr;
  if (size >= kHuge) {
    // aligned_alloc is given a multiple of the alignment: 3 MB becomes 4 MB.
    const std::size_t rounded = (size + kHuge - 1) / kHuge * kHuge;
    memory = std::aligned_alloc(kHuge, rounded);
    if (memory) ::madvise(memory, rounded, MADV_HUGEPAGE);
  } else {
    memory = std::malloc(size > 0 ? size : 1);
  }
  if (!memory) throw std::bad_alloc();
  return memory;
}

void free_large(void* memory) noexcept { std::free(memory); }

}  // namespace folio::runtime
