/*
 * Checks that large allocations are writable and start on a 2 MiB boundary, both through the plain
 * allocate and free calls and through a standard container.
 */
#include "runtime/large_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace folio::runtime {
namespace {

constexpr std::size_t kHuge = std::size_t{2} << 20;

TEST(LargeMemory, EverySizeIsWritableAndLargeBlocksAreAlignedForHugePages) {
  // The sizes include zero, which must still give a non-null pointer, and both sides of the 2 MiB
  // limit.
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, kHuge - 1, kHuge, 3 * kHuge + 5}) {
    void* memory = allocate_large(size);
    ASSERT_NE(memory, nullptr) << size;
    std::memset(memory, 0xA5, size);
    if (size >= kHuge) {
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % kHuge, 0u) << size;
    }
    free_large(memory);
  }
}

TEST(LargeMemory, ContainersGrowAndCopyThroughTheAllocator) {
  std::vector<std::uint64_t, LargeAllocator<std::uint64_t>> values;
  // 600,000 values of 8 bytes make 4,800,000 bytes, so the copy's own block must be aligned too.
  for (std::uint64_t i = 0; i < 600'000; ++i) values.push_back(i * 3);  // past 4 MB
  const auto copy = values;
  ASSERT_EQ(copy.size(), 600'000u);
  EXPECT_EQ(copy[599'999], 599'999u * 3);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(copy.data()) % kHuge, 0u);
}

}  // namespace
}  // namespace folio::runtime
