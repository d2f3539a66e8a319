/*
 * Turns exceptions into log text and keeps them from leaving the code that runs behind the
 * barrier. guarded logs describe_exception's text for whatever its function throws, and
 * start_thread runs the body through guarded, since an exception leaving a thread's function would
 * terminate the process. exit_process flushes the log first, because _exit runs no destructors and
 * flushes no streams.
 */
#include "runtime/process.h"

#include <cxxabi.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <thread>
#include <typeinfo>
#include <vector>

#include "runtime/log.h"
#include "runtime/throw_trace.h"

namespace folio::runtime {

namespace {

std::string demangle(const char* name) {
  int status = 0;
  // The demangler returns malloc'd memory, hence std::free as the deleter; a name it cannot read
  // is returned unchanged.
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : std::string(name);
}

std::string describe_kind_and_text(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return demangle(typeid(e).name()) + ": " + e.what();
  } catch (...) {
    // A thrown value outside std::exception has no what(), so its type stands alone: throw 5 gives
    // "int: (no message)".
    const std::type_info* type = abi::__cxa_current_exception_type();
    return (type ? demangle(type->name()) : std::string("unknown exception")) + ": (no message)";
  }
}

}  // namespace

std::string describe_exception(std::exception_ptr error) {
  std::string text = describe_kind_and_text(error);
  const std::vector<TraceFrame> frames = throw_trace(error);
  if (frames.empty()) return text;
  text += "\nThrown here, innermost call first:";
  int number = 0;
  for (const TraceFrame& frame : frames) {
    text += "\n  #" + std::to_string(number++) + " ";
    text += frame.function.empty() ? std::string("??") : demangle(frame.function.c_str());
    if (!frame.file.empty()) {
      text += " at " + frame.file + ":" + std::to_string(frame.line);
    } else if (!frame.object.empty()) {
      text += " in " + frame.object;
    }
  }
  return text;
}

bool guarded(std::string_view where, const std::function<void()>& fn) noexcept {
  try {
    fn();
    return true;
  } catch (...) {
    // Describing or logging can throw too, for example when memory runs out, and that must not
    // leave a noexcept function.
    try {
      log_error_text("Exception in " + std::string(where) + ":\n" + describe_exception(std::current_exception()));
    } catch (...) {
    }
    return false;
  }
}

void start_thread(std::string name, std::function<void()> body) {
  std::thread([name = std::move(name), body = std::move(body)] { guarded("thread " + name, body); }).detach();
}

void exit_process(int status) {
  flush_log();
  ::_exit(status);
}

}  // namespace folio::runtime
