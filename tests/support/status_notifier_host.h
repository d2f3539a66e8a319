// A desktop's notification area as the tray sees it over D-Bus: a private
// session bus (a dbus-daemon of the test's own) and, on it, a status notifier
// watcher that records the items registered with it and looks at them as a
// panel does: their properties, their menu, and clicks on menu entries.
#pragma once

#include <gio/gio.h>
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/waits.h"

namespace folio::testing {

// No session bus for a while: DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR
// are cleared, and come back when it goes.
class NoSessionBus {
 public:
  NoSessionBus();
  ~NoSessionBus();
  NoSessionBus(const NoSessionBus&) = delete;
  NoSessionBus& operator=(const NoSessionBus&) = delete;

 private:
  std::optional<std::string> address_;
  std::optional<std::string> runtime_;
};

// A dbus-daemon started for the test. While it lives, DBUS_SESSION_BUS_ADDRESS
// names it; the earlier value comes back when it goes.
class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  const std::string& address() const { return address_; }
  // True while some connection owns `name` on the bus.
  bool has_owner(const std::string& name) const;

 private:
  pid_t pid_ = -1;
  std::string address_;
  std::optional<std::string> previous_;
};

// One entry of a menu as the host reads it.
struct HostMenuEntry {
  int id = 0;
  std::string label;
  std::vector<std::string> properties;  // the names of every property it carries
  int children = 0;
};

// Owns org.kde.StatusNotifierWatcher on `bus` and serves it from a thread of
// its own.
class TestWatcher {
 public:
  explicit TestWatcher(const PrivateSessionBus& bus);
  ~TestWatcher();
  TestWatcher(const TestWatcher&) = delete;
  TestWatcher& operator=(const TestWatcher&) = delete;

  // Every service name registered so far, in order (again when registered again).
  std::vector<std::string> registrations() const;
  // Waits until `count` registrations came; the last one's service name.
  std::optional<std::string> wait_registration(std::size_t count = 1,
                                               std::chrono::milliseconds limit = wait_limit()) const;

  // The host's calls on an item, each waiting for its reply. A property
  // value, owned by the caller (g_variant_unref), or none after an error.
  GVariant* item_property(const std::string& service, const std::string& name) const;
  // The entries under the menu's root (GetLayout of id 0, all levels, all
  // properties), and the root's own properties.
  std::vector<HostMenuEntry> menu(const std::string& service, std::vector<std::string>* root_properties = nullptr) const;
  // Sends the "clicked" event for the entry `id`; the text of the error
  // reply, or empty when it succeeded.
  std::string click(const std::string& service, int id) const;
  // Any call on the menu object; the reply (owned) or none after an error.
  GVariant* menu_call(const std::string& service, const char* method, GVariant* parameters) const;

 private:
  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data);
  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                               GError** error, gpointer data);

  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* introspection_ = nullptr;
  guint registration_ = 0;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> registrations_;
};

}  // namespace folio::testing
