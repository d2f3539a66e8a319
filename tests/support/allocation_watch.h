// The heap memory the code under watch takes, seen through AddressSanitizer's
// allocation hooks: every malloc and free of the process (libraries and
// other threads included) while a watch is running. Without AddressSanitizer
// nothing is seen and available() is false.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's runtime (its header, sanitizer/allocator_interface.h,
// does not come with every compiler package).
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                              void (*free_hook)(const volatile void*));
std::size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

namespace folio::testing {

class AllocationWatch {
 public:
  // Starts watching; only one watch runs at a time.
  AllocationWatch() {
    install();
    state().live = 0;
    state().peak = 0;
    state().largest = 0;
    state().armed = true;
  }
  ~AllocationWatch() { state().armed = false; }
  AllocationWatch(const AllocationWatch&) = delete;
  AllocationWatch& operator=(const AllocationWatch&) = delete;

  static bool available() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#else
    return false;
#endif
  }
  // The most bytes allocated and not yet freed at any moment since the
  // watch started (frees of older memory count against it, so this is what
  // the code took on top of what was there), and the largest one block.
  std::int64_t peak() const { return state().peak; }
  std::int64_t largest() const { return state().largest; }

 private:
  struct State {
    std::atomic<bool> armed{false};
    std::atomic<std::int64_t> live{0};
    std::atomic<std::int64_t> peak{0};
    std::atomic<std::int64_t> largest{0};
  };
  static State& state() {
    static State s;
    return s;
  }

#if defined(__SANITIZE_ADDRESS__)
  static void raise_to(std::atomic<std::int64_t>& value, std::int64_t to) {
    std::int64_t now = value.load();
    while (now < to && !value.compare_exchange_weak(now, to)) {
    }
  }
  static void on_malloc(const volatile void*, std::size_t size) {
    State& s = state();
    if (!s.armed) return;
    const auto bytes = static_cast<std::int64_t>(size);
    raise_to(s.peak, s.live.fetch_add(bytes) + bytes);
    raise_to(s.largest, bytes);
  }
  static void on_free(const volatile void* p) {
    State& s = state();
    if (!s.armed || !p) return;
    s.live.fetch_sub(static_cast<std::int64_t>(__sanitizer_get_allocated_size(p)));
  }
  static void install() {
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free) != 0;
    (void)installed;
  }
#else
  static void install() {}
#endif
};

}  // namespace folio::testing
