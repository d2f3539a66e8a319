/*
 * Plays the desktop's side of a tray icon on a D-Bus daemon started for the test. The bus object
 * publishes its address in the environment, and the watcher connects to it, claims the watcher
 * name and answers calls from a thread with a GLib main context of its own. Registrations arrive
 * on that thread and are read by the test's, so a mutex guards the list. Properties, menus and
 * clicks go the other way, as blocking calls from the test's thread to the service name that was
 * registered. The bus has to be up before a watcher is made and should outlive it.
 */
#include "support/status_notifier_host.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "support/desktop.h"

extern char** environ;

namespace folio::testing {

namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// GDBus checks incoming calls against this description before it runs the callbacks, so on_call
// and on_property meet only the members declared here. A new member needs an entry here as well as
// a branch there.
constexpr const char* kWatcherInterface = R"xml(<node>
 <interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
  <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
 </interface>
</node>)xml";

// Opens a connection of its own instead of GLib's shared one, so the caller may close it and has
// to release it. The message bus flag makes GDBus say hello to the daemon, which gives the
// connection its unique name.
GDBusConnection* connect(const std::string& address) {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (!connection) {
    const std::string text = error->message;
    g_error_free(error);
    throw std::runtime_error("connecting to the test bus: " + text);
  }
  return connection;
}

// Returns a reply the caller must unref, or null on failure, when the message goes to error_text
// if one was given. A floating `parameters` is consumed. GDBus receives the reply on its worker
// thread, so this works without a running main loop.
GVariant* call(GDBusConnection* connection, const std::string& service, const char* path, const char* interface,
               const char* method, GVariant* parameters, std::string* error_text = nullptr) {
  GError* error = nullptr;
  // A reply is bound to come.
  GVariant* reply = g_dbus_connection_call_sync(connection, service.c_str(), path, interface, method, parameters,
                                                nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                static_cast<int>(wait_limit().count()), nullptr, &error);
  if (!reply) {
    if (error_text) *error_text = error->message;
    g_error_free(error);
  }
  return reply;
}

// Copies the value before unsetting, as the pointer from getenv does not outlast that. A variable
// that was not set leaves the slot empty, which restore tells apart from one set to an empty
// string.
void save(const char* name, std::optional<std::string>& slot) {
  if (const char* value = std::getenv(name)) slot = value;
  ::unsetenv(name);
}

void restore(const char* name, const std::optional<std::string>& slot) {
  if (slot) {
    ::setenv(name, slot->c_str(), 1);
  } else {
    ::unsetenv(name);
  }
}

}  // namespace

// Both variables have to go: without an address, D-Bus clients such as GLib still look for a
// socket named bus in XDG_RUNTIME_DIR.
NoSessionBus::NoSessionBus() {
  save("DBUS_SESSION_BUS_ADDRESS", address_);
  save("XDG_RUNTIME_DIR", runtime_);
}

NoSessionBus::~NoSessionBus() {
  restore("DBUS_SESSION_BUS_ADDRESS", address_);
  restore("XDG_RUNTIME_DIR", runtime_);
}

PrivateSessionBus::PrivateSessionBus() {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // The copy on descriptor 3 survives exec, while the close-on-exec originals do not;
  // --print-address=3 below must name the same number.
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 3);
  std::vector<std::string> words{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"};
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int rc = ::posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (rc != 0) {
    ::close(pipe_fds[0]);
    throw std::runtime_error("dbus-daemon could not be started");
  }
  char buffer[512];
  ssize_t n = 0;
  // The address may come in pieces; its newline ends the wait, so the daemon need not close the
  // pipe.
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) {
    address_.append(buffer, static_cast<std::size_t>(n));
    if (address_.find('\n') != std::string::npos) break;
  }
  ::close(pipe_fds[0]);
  if (const auto end = address_.find('\n'); end != std::string::npos) address_.resize(end);
  if (address_.empty()) throw std::runtime_error("dbus-daemon printed no address");
  // The environment changes only once an address is known, so a failed start leaves it as it was.
  if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) previous_ = old;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

PrivateSessionBus::~PrivateSessionBus() {
  if (previous_) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", previous_->c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  ::kill(pid_, SIGTERM);
  // Reaps the daemon even if a signal interrupts the wait, so no zombie stays behind.
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

// Asks over a short-lived connection, so no watcher is needed. A failed call counts as no owner.
bool PrivateSessionBus::has_owner(const std::string& name) const {
  GDBusConnection* connection = connect(address_);
  GVariant* reply = call(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", g_variant_new("(s)", name.c_str()));
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
  return owned;
}

TestWatcher::TestWatcher(const PrivateSessionBus& bus) {
  connection_ = connect(bus.address());
  introspection_ = g_dbus_node_info_new_for_xml(kWatcherInterface, nullptr);
  context_ = g_main_context_new();
  static const GDBusInterfaceVTable vtable{&TestWatcher::on_call, &TestWatcher::on_property, nullptr, {}};
  // GDBus delivers an object's calls to the context that is the thread's default at registration.
  // Without this push they would go to the context of the constructing thread, not to the loop
  // started below.
  g_main_context_push_thread_default(context_);
  registration_ = g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher",
                                                    introspection_->interfaces[0], &vtable, this, nullptr, nullptr);
  g_main_context_pop_thread_default(context_);
  // The name is claimed after the object is registered, so a client that sees the name finds the
  // object there. Calls that come before the loop runs wait in its context.
  GVariant* reply = call(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "RequestName", g_variant_new("(su)", kWatcherName, 4u));
  if (reply) g_variant_unref(reply);
  loop_ = g_main_loop_new(context_, FALSE);
  // The constructor waits below for the loop because g_main_loop_run sets the running flag itself:
  // a quit sent earlier would be lost, and the destructor's join would hang.
  thread_ = std::thread([this] {
    g_main_context_push_thread_default(context_);
    g_main_loop_run(loop_);
    g_main_context_pop_thread_default(context_);
  });
  // The loop runs once a step of it ran.
  while (!g_main_loop_is_running(loop_)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestWatcher::~TestWatcher() {
  g_dbus_connection_unregister_object(connection_, registration_);
  g_dbus_connection_close_sync(connection_, nullptr, nullptr);
  g_main_loop_quit(loop_);
  // The thread uses the loop and the context until it returns, so both are released only after the
  // join.
  thread_.join();
  g_main_loop_unref(loop_);
  g_object_unref(connection_);
  g_main_context_unref(context_);
  g_dbus_node_info_unref(introspection_);
}

// Runs on the loop's thread. From sender ":1.5", the service "/StatusNotifierItem" is stored as
// ":1.5", while a bus name is stored as given. The entry is in the list before the caller gets its
// reply; registering a host is answered but not recorded.
void TestWatcher::on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                          GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto* self = static_cast<TestWatcher*>(data);
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    std::lock_guard lock(self->mutex_);
    // A path alone names an object of the sender.
    self->registrations_.push_back(service[0] == '/' ? std::string(sender) : std::string(service));
  }
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* TestWatcher::on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                   GError**, gpointer data) {
  auto* self = static_cast<TestWatcher*>(data);
  if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  // The one declared property left is the list of registered items.
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  std::lock_guard lock(self->mutex_);
  for (const auto& item : self->registrations_) g_variant_builder_add(&builder, "s", item.c_str());
  return g_variant_builder_end(&builder);
}

// Returns a copy, so the caller can walk it while the loop's thread appends.
std::vector<std::string> TestWatcher::registrations() const {
  std::lock_guard lock(mutex_);
  return registrations_;
}

// `count` starts at 1: with 2 it waits for two entries and returns the second. The list only
// grows, so the entry is still there when read again after the wait.
std::optional<std::string> TestWatcher::wait_registration(std::size_t count, std::chrono::milliseconds limit) const {
  if (!wait_for([&] { return registrations().size() >= count; }, limit)) return std::nullopt;
  return registrations()[count - 1];
}

// Get wraps its answer in a variant; this unwraps it and returns a reference the caller must
// release, or null when the call failed.
GVariant* TestWatcher::item_property(const std::string& service, const std::string& name) const {
  GVariant* reply = call(connection_, service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", name.c_str()));
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  g_variant_unref(reply);
  return value;
}

// Asks the item for its menu path on every call, so a changed path is followed.
GVariant* TestWatcher::menu_call(const std::string& service, const char* method, GVariant* parameters) const {
  GVariant* path = item_property(service, "Menu");
  if (!path) return nullptr;
  const std::string menu_path = g_variant_get_string(path, nullptr);
  g_variant_unref(path);
  return call(connection_, service, menu_path.c_str(), "com.canonical.dbusmenu", method, parameters);
}

std::vector<HostMenuEntry> TestWatcher::menu(const std::string& service,
                                             std::vector<std::string>* root_properties) const {
  std::vector<HostMenuEntry> entries;
  // Asks for the tree from the root (0) at unlimited depth (-1); the empty name list means all
  // properties.
  GVariant* reply =
      menu_call(service, "GetLayout", g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  if (!reply) return entries;
  guint32 revision = 0;
  gint32 root_id = 0;
  GVariant* root_props = nullptr;
  GVariant* children = nullptr;
  // The @ formats hand out new references, hence the unrefs at the end.
  g_variant_get(reply, "(u(i@a{sv}@av))", &revision, &root_id, &root_props, &children);
  if (root_properties) {
    GVariantIter iter;
    const gchar* key = nullptr;
    g_variant_iter_init(&iter, root_props);
    while (g_variant_iter_next(&iter, "{&sv}", &key, nullptr)) root_properties->push_back(key);
  }
  GVariantIter child_iter;
  g_variant_iter_init(&child_iter, children);
  GVariant* child = nullptr;
  while (g_variant_iter_next(&child_iter, "v", &child)) {
    HostMenuEntry entry;
    GVariant* props = nullptr;
    GVariant* grandchildren = nullptr;
    g_variant_get(child, "(i@a{sv}@av)", &entry.id, &props, &grandchildren);
    GVariantIter iter;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    g_variant_iter_init(&iter, props);
    // The key is borrowed from props, but each value is a new reference to release in every round.
    while (g_variant_iter_next(&iter, "{&sv}", &key, &value)) {
      entry.properties.push_back(key);
      if (g_strcmp0(key, "label") == 0) entry.label = g_variant_get_string(value, nullptr);
      g_variant_unref(value);
    }
    // Deeper levels are only counted: a submenu of three items gives 3.
    entry.children = static_cast<int>(g_variant_n_children(grandchildren));
    entries.push_back(std::move(entry));
    g_variant_unref(props);
    g_variant_unref(grandchildren);
    g_variant_unref(child);
  }
  g_variant_unref(root_props);
  g_variant_unref(children);
  g_variant_unref(reply);
  return entries;
}

// Returns an empty string on success, otherwise "no menu" or the D-Bus error's text. It uses call
// directly because menu_call does not pass that text on.
std::string TestWatcher::click(const std::string& service, int id) const {
  GVariant* path = item_property(service, "Menu");
  if (!path) return "no menu";
  const std::string menu_path = g_variant_get_string(path, nullptr);
  g_variant_unref(path);
  std::string error;
  GVariant* reply = call(connection_, service, menu_path.c_str(), "com.canonical.dbusmenu", "Event",
                         g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), &error);
  if (reply) g_variant_unref(reply);
  // Only compared with null here, as the reference is already released.
  return reply ? std::string() : error;
}

}  // namespace folio::testing
