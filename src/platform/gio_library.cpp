/*
 * Opens the GIO shared library on the first call of gio() and fills one table of function pointers
 * from it, which later calls return again.
 */
#include "platform/gio_library.h"

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace folio::platform {

namespace {

GioFunctions load() {
  dlerror();
  void* handle = dlopen(FOLIOWARE_GIO_SONAME, RTLD_NOW | RTLD_LOCAL);
  if (!handle) throw std::runtime_error(std::string("cannot load GIO: ") + dlerror());
  GioFunctions functions;
#define FOLIO_GIO_BIND(name)                                                         \
  functions.name = reinterpret_cast<decltype(functions.name)>(dlsym(handle, #name)); \
  if (!functions.name) throw std::runtime_error("cannot load GIO: it has no function " #name);
  // One function that cannot be found fails the whole load, so a table that is returned holds no
  // null pointer.
  FOLIO_GIO_FUNCTIONS(FOLIO_GIO_BIND)
#undef FOLIO_GIO_BIND
  return functions;
}

}  // namespace

const GioFunctions& gio() {
  // A failed load throws here and is tried again at the next call.
  static const GioFunctions functions = load();
  return functions;
}

}  // namespace folio::platform
