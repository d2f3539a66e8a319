#include "image/buffer.h"

#include <sys/mman.h>

#include <new>

namespace folio::image::detail {

Buffer allocate(std::size_t size) {
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  void* memory = nullptr;
  if (size >= kHuge) {
    const std::size_t rounded = (size + kHuge - 1) / kHuge * kHuge;
    memory = std::aligned_alloc(kHuge, rounded);
    // Only advice: without huge pages the memory works the same.
    if (memory) ::madvise(memory, rounded, MADV_HUGEPAGE);
  } else {
    memory = std::malloc(size > 0 ? size : 1);
  }
  if (!memory) throw std::bad_alloc();
  return Buffer(static_cast<std::uint8_t*>(memory));
}

}  // namespace folio::image::detail
