#include "runtime/throw_trace.h"

#include <backtrace.h>
#include <dlfcn.h>
#include <execinfo.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <typeinfo>

namespace folio::runtime {

namespace {

constexpr int kMaxFrames = 48;
constexpr int kRecords = 64;

struct Record {
  void* object = nullptr;
  int count = 0;
  std::array<void*, kMaxFrames> frames{};
};

std::mutex& records_mutex() {
  static std::mutex m;
  return m;
}
std::array<Record, kRecords> g_records;
int g_next_record = 0;

// Called from the throw entry below; the two innermost frames (this function
// and the entry) are not part of the caller's chain.
[[gnu::noinline]] void record_throw(void* object) {
  Record record;
  record.object = object;
  void* frames[kMaxFrames + 2];
  const int count = ::backtrace(frames, kMaxFrames + 2);
  record.count = count > 2 ? count - 2 : 0;
  std::memcpy(record.frames.data(), frames + 2, sizeof(void*) * static_cast<std::size_t>(record.count));
  std::lock_guard lock(records_mutex());
  g_records[static_cast<std::size_t>(g_next_record)] = record;
  g_next_record = (g_next_record + 1) % kRecords;
}

using ThrowEntry = void (*)(void*, std::type_info*, void (*)(void*));

ThrowEntry next_throw_entry() {
  static const ThrowEntry next = reinterpret_cast<ThrowEntry>(::dlsym(RTLD_NEXT, "__cxa_throw"));
  return next;
}

// libstdc++ keeps the thrown object's address as the one member of
// exception_ptr.
void* thrown_object(const std::exception_ptr& error) {
  static_assert(sizeof(std::exception_ptr) == sizeof(void*));
  void* object = nullptr;
  std::memcpy(&object, static_cast<const void*>(&error), sizeof object);
  return object;
}

backtrace_state* symbol_state() {
  static backtrace_state* state = ::backtrace_create_state(nullptr, 1, [](void*, const char*, int) {}, nullptr);
  return state;
}

void add_symbol_only(std::vector<TraceFrame>& out, std::uintptr_t pc) {
  TraceFrame frame;
  ::backtrace_syminfo(
      symbol_state(), pc,
      [](void* data, std::uintptr_t, const char* name, std::uintptr_t, std::uintptr_t) {
        if (name) static_cast<TraceFrame*>(data)->function = name;
      },
      [](void*, const char*, int) {}, &frame);
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(pc), &info) && info.dli_fname) {
    frame.object = info.dli_fname;
    if (frame.function.empty() && info.dli_sname) frame.function = info.dli_sname;
  }
  out.push_back(std::move(frame));
}

}  // namespace

std::vector<TraceFrame> throw_trace(const std::exception_ptr& error) {
  if (!error) return {};
  void* object = thrown_object(error);
  Record found;
  {
    std::lock_guard lock(records_mutex());
    // Newest first: an address reused by a later throw belongs to that throw.
    for (int i = 1; i <= kRecords; ++i) {
      const Record& r = g_records[static_cast<std::size_t>((g_next_record - i + kRecords) % kRecords)];
      if (r.object == object && r.count > 0) {
        found = r;
        break;
      }
    }
  }
  std::vector<TraceFrame> out;
  for (int i = 0; i < found.count; ++i) {
    // A return address points after the call; one byte back lies in it.
    const auto pc = reinterpret_cast<std::uintptr_t>(found.frames[static_cast<std::size_t>(i)]) - 1;
    const std::size_t before = out.size();
    ::backtrace_pcinfo(
        symbol_state(), pc,
        [](void* data, std::uintptr_t, const char* file, int line, const char* function) {
          if (!file && !function) return 0;
          auto* frames = static_cast<std::vector<TraceFrame>*>(data);
          frames->push_back({function ? function : "", file ? file : "", line, {}});
          return 0;
        },
        [](void*, const char*, int) {}, &out);
    if (out.size() == before) add_symbol_only(out, pc);
  }
  return out;
}

}  // namespace folio::runtime

// Every C++ throw passes here first, records its callers, and goes on to the
// runtime's own entry (or to a sanitizer's wrapper of it).
extern "C" [[noreturn]] void __cxa_throw(void* object, std::type_info* type, void (*destroy)(void*)) {
  folio::runtime::record_throw(object);
  folio::runtime::next_throw_entry()(object, type, destroy);
  __builtin_unreachable();
}
