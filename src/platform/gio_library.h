// GIO, the library of the desktop's facilities this layer uses (D-Bus for the
// tray, the default application for opening files and addresses), loaded on
// first use with dlopen rather than linked: it brings GObject and five more
// shared libraries with their start-up work, which the program's start does
// not need. GLib itself stays linked.
//
// Calls go through the table: gio().g_dbus_connection_call_sync(...). Types,
// constants and macros come from <gio/gio.h> as usual, except the error
// domains, which are functions of the library (gio().g_dbus_error_quark()
// for G_DBUS_ERROR).
#pragma once

#include <gio/gio.h>

namespace folio::platform {

#define FOLIO_GIO_FUNCTIONS(X)                                                                                 \
  X(g_object_unref)                                                                                            \
  X(g_dbus_error_quark) X(g_dbus_address_escape_value) X(g_dbus_connection_new_for_address_sync)               \
  X(g_dbus_connection_call) X(g_dbus_connection_call_sync) X(g_dbus_connection_close_sync)                     \
  X(g_dbus_connection_flush_sync)                                                                              \
  X(g_dbus_connection_register_object) X(g_dbus_connection_unregister_object)                                  \
  X(g_dbus_connection_signal_subscribe) X(g_dbus_connection_signal_unsubscribe)                                \
  X(g_dbus_method_invocation_return_value) X(g_dbus_method_invocation_return_error)                            \
  X(g_dbus_node_info_new_for_xml) X(g_dbus_node_info_unref)                                                    \
  X(g_file_new_for_path) X(g_file_get_uri) X(g_app_info_launch_default_for_uri)

struct GioFunctions {
#define FOLIO_GIO_FIELD(name) decltype(&::name) name = nullptr;
  FOLIO_GIO_FUNCTIONS(FOLIO_GIO_FIELD)
#undef FOLIO_GIO_FIELD
};

// The library's functions, loading it the first time (any thread). Throws
// std::runtime_error when it cannot be loaded.
const GioFunctions& gio();

}  // namespace folio::platform
