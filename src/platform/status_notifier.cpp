// The StatusNotifierItem back end of the tray-icon facility: the item and its
// menu (com.canonical.dbusmenu) on one private connection to the session
// bus, whose calls the tray loop's thread serves.
//
// The menu is served here rather than through libdbusmenu-glib: that library
// always uses the process-wide shared session connection, which ends the
// process when the bus goes away and which a host needs to find beside the
// item, while the item and its menu must share one connection that the tray
// can close when it stops.
#include <unistd.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/gio_library.h"
#include "platform/tray_icon.h"
#include "runtime/process.h"

namespace folio::platform {
namespace {

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
// The item's "Menu" property hands this path to the host, so it must be the one the menu object is
// registered under.
constexpr const char* kMenuPath = "/MenuBar";
// The menu is fixed once the item is built, so its layout keeps a single revision and no
// LayoutUpdated signal is sent.
constexpr unsigned kMenuRevision = 1;

// publish() picks the interfaces by position, the item first and the menu second, so their order
// here matters. GDBus checks the arguments of incoming calls against these signatures before it
// calls the handlers, which is why those unpack them with fixed format strings. A changed
// signature here needs the same change in the handler.
constexpr const char* kIntrospection = R"xml(<node>
 <interface name="org.kde.StatusNotifierItem">
  <property name="Category" type="s" access="read"/>
  <property name="Id" type="s" access="read"/>
  <property name="Title" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="WindowId" type="i" access="read"/>
  <property name="IconName" type="s" access="read"/>
  <property name="IconPixmap" type="a(iiay)" access="read"/>
  <property name="OverlayIconName" type="s" access="read"/>
  <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionIconName" type="s" access="read"/>
  <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
  <property name="AttentionMovieName" type="s" access="read"/>
  <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
  <property name="IconThemePath" type="s" access="read"/>
  <property name="ItemIsMenu" type="b" access="read"/>
  <property name="Menu" type="o" access="read"/>
  <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
  <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
  <signal name="NewTitle"/>
  <signal name="NewIcon"/>
  <signal name="NewAttentionIcon"/>
  <signal name="NewOverlayIcon"/>
  <signal name="NewToolTip"/>
  <signal name="NewStatus"><arg name="status" type="s"/></signal>
 </interface>
 <interface name="com.canonical.dbusmenu">
  <property name="Version" type="u" access="read"/>
  <property name="TextDirection" type="s" access="read"/>
  <property name="Status" type="s" access="read"/>
  <property name="IconThemePath" type="as" access="read"/>
  <method name="GetLayout">
   <arg type="i" name="parentId" direction="in"/>
   <arg type="i" name="recursionDepth" direction="in"/>
   <arg type="as" name="propertyNames" direction="in"/>
   <arg type="u" name="revision" direction="out"/>
   <arg type="(ia{sv}av)" name="layout" direction="out"/>
  </method>
  <method name="GetGroupProperties">
   <arg type="ai" name="ids" direction="in"/>
   <arg type="as" name="propertyNames" direction="in"/>
   <arg type="a(ia{sv})" name="properties" direction="out"/>
  </method>
  <method name="GetProperty">
   <arg type="i" name="id" direction="in"/>
   <arg type="s" name="name" direction="in"/>
   <arg type="v" name="value" direction="out"/>
  </method>
  <method name="Event">
   <arg type="i" name="id" direction="in"/>
   <arg type="s" name="eventId" direction="in"/>
   <arg type="v" name="data" direction="in"/>
   <arg type="u" name="timestamp" direction="in"/>
  </method>
  <method name="EventGroup">
   <arg type="a(isvu)" name="events" direction="in"/>
   <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <method name="AboutToShow">
   <arg type="i" name="id" direction="in"/>
   <arg type="b" name="needUpdate" direction="out"/>
  </method>
  <method name="AboutToShowGroup">
   <arg type="ai" name="ids" direction="in"/>
   <arg type="ai" name="updatesNeeded" direction="out"/>
   <arg type="ai" name="idErrors" direction="out"/>
  </method>
  <signal name="ItemsPropertiesUpdated">
   <arg type="a(ia{sv})" name="updatedProps"/>
   <arg type="a(ias)" name="removedProps"/>
  </signal>
  <signal name="LayoutUpdated">
   <arg type="u" name="revision"/>
   <arg type="i" name="parent"/>
  </signal>
  <signal name="ItemActivationRequested">
   <arg type="i" name="id"/>
   <arg type="u" name="timestamp"/>
  </signal>
 </interface>
</node>)xml";

// Takes over `error`, which may be null: its message is copied into the text and it is freed
// before the throw, so callers must not touch it afterwards.
[[noreturn]] void fail(const std::string& what, GError* error) {
  std::string text = what;
  if (error) {
    text += ": ";
    text += error->message;
    g_error_free(error);
  }
  throw std::runtime_error(text);
}

// A dbusmenu label shows "_" as the mark of an access key; "__" is a plain one.
std::string menu_label(const std::string& text) {
  // For example, "save_as" becomes "save__as", which the host shows with one underscore.
  std::string label;
  for (const char c : text) {
    label += c;
    if (c == '_') label += '_';
  }
  return label;
}

// True when `names` (an "as", or none for all) asks for the property `name`.
bool wanted(GVariant* names, const char* name) {
  if (!names || g_variant_n_children(names) == 0) return true;
  GVariantIter iter;
  const gchar* each = nullptr;
  g_variant_iter_init(&iter, names);
  // "&s" lends a pointer into the array instead of copying the string, so there is nothing to free
  // when the loop is left early.
  while (g_variant_iter_next(&iter, "&s", &each)) {
    if (g_strcmp0(each, name) == 0) return true;
  }
  return false;
}

// Returns a floating reference, which the container or reply it is put into takes over. An empty
// list still gives a valid, empty "a(iiay)".
GVariant* pixmap_array(const std::vector<IconPixmap>& pixmaps) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const IconPixmap& pixmap : pixmaps) {
    // The elements are single bytes, hence the size of 1, and the data is copied, so the result
    // does not depend on the pixmap staying alive.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.argb.data(), pixmap.argb.size(), 1);
    // The "@" passes a ready-made value, and the builder takes over its floating reference.
    g_variant_builder_add(&builder, "(ii@ay)", pixmap.width, pixmap.height, bytes);
  }
  return g_variant_builder_end(&builder);
}

// One tray item with its menu, and the owner of the connection it is given. It is built first and
// published afterwards, because publishing can fail half-way and the destructor then has to undo
// just the steps that were done. GDBus calls the static handlers with the object's raw pointer as
// user data, so the object must stay at its address while it is registered.
class StatusNotifierItem final : public TrayIcon {
 public:
  StatusNotifierItem(GDBusConnection* connection, TrayIconSetup setup)
      : connection_(connection), setup_(std::move(setup)) {
    // The process id keeps names of different processes apart and the counter those within one:
    // the first item of process 4242 ends in "-4242-1", the next in "-4242-2".
    static std::atomic<int> counter{0};
    bus_name_ = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  }

  ~StatusNotifierItem() override {
    // The subscription and both registrations hold a raw pointer to this object, so they go before
    // the connection and the members. An id of 0 means that publish() did not get that far, and
    // the step is left out.
    if (watcher_subscription_) gio().g_dbus_connection_signal_unsubscribe(connection_, watcher_subscription_);
    if (menu_registration_) gio().g_dbus_connection_unregister_object(connection_, menu_registration_);
    if (item_registration_) gio().g_dbus_connection_unregister_object(connection_, item_registration_);
    // Closing the connection also gives the bus name back, and the watcher
    // drops the item.
    gio().g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    // Drops the reference taken over in the constructor; the calls above still needed the
    // connection.
    gio().g_object_unref(connection_);
    if (introspection_) gio().g_dbus_node_info_unref(introspection_);
  }

  const char* kind() const override { return "StatusNotifierItem"; }

  // Serves the item and its menu from the calling thread's default context.
  void publish() {
    // The order matters: both objects are served before the bus name is requested, and the name is
    // held before the watcher hears of it, so a host that follows the name finds the item and menu
    // in place. Each failure throws and leaves the cleaning up to the destructor.
    GError* error = nullptr;
    introspection_ = gio().g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (!introspection_) fail("the item's interfaces", error);

    // The null entry is the property setter: every property in the introspection data is
    // read-only.
    static const GDBusInterfaceVTable item_vtable{&StatusNotifierItem::item_call, &StatusNotifierItem::item_property,
                                                  nullptr, {}};
    static const GDBusInterfaceVTable menu_vtable{&StatusNotifierItem::menu_call, &StatusNotifierItem::menu_property,
                                                  nullptr, {}};
    // `this` comes back as the `data` argument of the handlers. A registration id of 0 means
    // failure, with `error` set.
    item_registration_ = gio().g_dbus_connection_register_object(connection_, kItemPath, introspection_->interfaces[0],
                                                           &item_vtable, this, nullptr, &error);
    if (!item_registration_) fail("serving the status notifier item", error);
    menu_registration_ = gio().g_dbus_connection_register_object(connection_, kMenuPath, introspection_->interfaces[1],
                                                           &menu_vtable, this, nullptr, &error);
    if (!menu_registration_) fail("serving the tray menu", error);

    // Blocks for at most 5000 ms. Without queueing, a name that is already owned is refused at
    // once, where the bus could otherwise put this connection in line for it.
    GVariant* reply = gio().g_dbus_connection_call_sync(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", bus_name_.c_str(), 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (!reply) fail("asking for the bus name " + bus_name_, error);
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    // The call itself can succeed while the name is denied, so the answer code needs its own test;
    // there is no GError to report in this case.
    if (answer != 1 /* DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER */) {
      throw std::runtime_error("the bus name " + bus_name_ + " is taken");
    }

    // A watcher that starts later (the panel restarted) learns of the item
    // again.
    watcher_subscription_ = gio().g_dbus_connection_signal_subscribe(
        connection_, "org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged", "/org/freedesktop/DBus",
        kWatcherName, G_DBUS_SIGNAL_FLAGS_NONE, &StatusNotifierItem::watcher_changed, this, nullptr);

    // NO_AUTO_START keeps the bus from launching a watcher just for this call. The reply type is
    // left open, since only success or failure counts.
    reply = gio().g_dbus_connection_call_sync(connection_, kWatcherName, kWatcherPath, kWatcherName,
                                        "RegisterStatusNotifierItem", g_variant_new("(s)", bus_name_.c_str()),
                                        nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &error);
    if (!reply) fail("registering the tray icon with the status notifier watcher", error);
    g_variant_unref(reply);
  }

 private:
  static void watcher_changed(GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar*,
                              GVariant* parameters, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    const gchar* name = nullptr;
    const gchar* old_owner = nullptr;
    const gchar* new_owner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", &name, &old_owner, &new_owner);
    // The signal also comes when the watcher leaves the bus, with an empty new owner; then there
    // is nobody to register with.
    if (!new_owner || !*new_owner) return;
    // Sent without a callback, so the loop's thread does not wait for the watcher and a failure
    // goes unreported. The item stays in place and registers again at the next owner change.
    gio().g_dbus_connection_call(connection, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", self->bus_name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           5000, nullptr, nullptr, nullptr);
  }

  // Answers property reads from the stored setup. GDBus takes over the returned value; a null
  // return must come with `error` set, as at the end.
  static GVariant* item_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                 GError** error, gpointer data) {
    auto* self = static_cast<StatusNotifierItem*>(data);
    const std::string name = property;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(self->setup_.name.c_str());
    if (name == "Title") return g_variant_new_string(self->setup_.title.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return pixmap_array(self->setup_.pixmaps);
    // These are declared in the introspection data, so they are answered with an empty array
    // rather than an error.
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return pixmap_array({});
    if (name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
        name == "AttentionMovieName" || name == "IconThemePath") {
      return g_variant_new_string("");
    }
    if (name == "ToolTip") {
      // The four parts are an icon name, icon pictures, a title and a descriptive text; only the
      // title is filled.
      return g_variant_new("(s@a(iiay)ss)", "", pixmap_array({}), self->setup_.title.c_str(), "");
    }
    if (name == "ItemIsMenu") return g_variant_new_boolean(TRUE);
    // The type must be an object path, "o", as declared; a plain string value would not match.
    if (name == "Menu") return g_variant_new_object_path(kMenuPath);
    g_set_error(error, gio().g_dbus_error_quark(), G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  // The item is a menu only: clicks open the menu, which the host shows.
  static void item_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                        GDBusMethodInvocation* invocation, gpointer) {
    // A null value sends an empty reply, which fits these methods, as none has an output argument.
    // Each invocation must be completed, or the caller would wait until its call times out.
    gio().g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  static GVariant* menu_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property,
                                 GError** error, gpointer) {
    const std::string name = property;
    if (name == "Version") return g_variant_new_uint32(3);
    if (name == "TextDirection") return g_variant_new_string("ltr");
    if (name == "Status") return g_variant_new_string("normal");
    // A null pointer with length 0 gives an empty string array, the "as" that the interface
    // declares.
    if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
    g_set_error(error, gio().g_dbus_error_quark(), G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
    return nullptr;
  }

  // Id 0 is the menu itself; the entries are 1 to n in their order.
  bool known(int id) const { return id >= 0 && static_cast<std::size_t>(id) <= setup_.menu.size(); }

  // Builds the "a{sv}" of one menu item, limited to the requested names. The id must have passed
  // known(), because it is used as an index without another check: id 3 reads menu[2]. The result
  // is floating.
  GVariant* properties(int id, GVariant* names) const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    // The root has no label; "children-display" set to "submenu" tells the host that it has
    // entries to show.
    if (id == 0) {
      if (wanted(names, "children-display")) {
        g_variant_builder_add(&builder, "{sv}", "children-display", g_variant_new_string("submenu"));
      }
    } else if (wanted(names, "label")) {
      g_variant_builder_add(&builder, "{sv}", "label",
                            g_variant_new_string(menu_label(setup_.menu[static_cast<std::size_t>(id - 1)].text).c_str()));
    }
    return g_variant_builder_end(&builder);
  }

  // Builds the (id, properties, children) tree from an id that known() accepts. Depth 0 leaves the
  // children out, 1 includes them, and a negative depth sets no limit. With two entries, layout(0,
  // -1) calls itself for ids 1 and 2 with depth -2; the recursion ends there because only id 0 has
  // children.
  GVariant* layout(int id, int depth, GVariant* names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (id == 0 && depth != 0) {
      for (std::size_t i = 1; i <= setup_.menu.size(); ++i) {
        // The children array is "av", so "v" wraps each child's structure in a variant of its own.
        g_variant_builder_add(&children, "v", layout(static_cast<int>(i), depth - 1, names));
      }
    }
    return g_variant_new("(i@a{sv}@av)", id, properties(id, names), g_variant_builder_end(&children));
  }

  // Runs the entry's action for a click on it; false for an unknown id.
  bool click_target(int id, const gchar* event, std::function<void()>& action) const {
    if (!known(id)) return false;
    // The action is only copied out here; the caller runs it after answering. Other events, and
    // any event on the root, leave `action` empty yet still return true, as the id is valid.
    if (id > 0 && g_strcmp0(event, "clicked") == 0) action = setup_.menu[static_cast<std::size_t>(id - 1)].action;
    return true;
  }

  static void run_action(const std::function<void()>& action) {
    // An entry without an action, or an event other than a click, arrives here as an empty
    // function, and calling that would throw.
    if (action) runtime::guarded("tray menu action", action);
  }

  // Sends what the connection holds before an action runs: the host's answer
  // is on its way even when the action ends the program at once.
  static void send_answers(GDBusConnection* connection) {
    // Replies are queued for GDBus's worker thread, so returning one does not mean that it has
    // been written; this call blocks until the queue is out.
    gio().g_dbus_connection_flush_sync(connection, nullptr, nullptr);
  }

  static void menu_call(GDBusConnection* connection, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    // Every branch below completes the invocation once, on success or with an error, and releases
    // what it unpacked. The replies built with g_variant_new are floating and are taken over by
    // the call that sends them.
    auto* self = static_cast<StatusNotifierItem*>(data);
    const std::string name = method;
    auto unknown = [invocation](int id) {
      gio().g_dbus_method_invocation_return_error(invocation, gio().g_dbus_error_quark(), G_DBUS_ERROR_INVALID_ARGS, "no menu item %d",
                                            id);
    };
    if (name == "GetLayout") {
      gint32 parent = 0;
      gint32 depth = 0;
      GVariant* names = nullptr;
      // "@as" yields a new reference to the array, which is released at the end of this branch,
      // after layout() has read it.
      g_variant_get(parameters, "(ii@as)", &parent, &depth, &names);
      if (self->known(parent)) {
        gio().g_dbus_method_invocation_return_value(
            invocation, g_variant_new("(u@(ia{sv}av))", kMenuRevision, self->layout(parent, depth, names)));
      } else {
        unknown(parent);
      }
      g_variant_unref(names);
    } else if (name == "GetGroupProperties") {
      GVariant* ids = nullptr;
      GVariant* names = nullptr;
      g_variant_get(parameters, "(@ai@as)", &ids, &names);
      GVariantBuilder builder;
      g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ia{sv})"));
      gsize count = 0;
      // `list` points into the data of `ids`, so `ids` may be released only after the loop.
      const auto* list = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
      for (gsize i = 0; i < count; ++i) {
        // Unknown ids are left out of the answer without failing the rest: for ids 1, 9 and 2 in a
        // menu of three entries, the reply holds 1 and 2.
        if (self->known(list[i])) {
          g_variant_builder_add(&builder, "(i@a{sv})", list[i], self->properties(list[i], names));
        }
      }
      gio().g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&builder)));
      g_variant_unref(ids);
      g_variant_unref(names);
    } else if (name == "GetProperty") {
      gint32 id = 0;
      const gchar* property = nullptr;
      g_variant_get(parameters, "(i&s)", &id, &property);
      // Null names ask for all properties. The new dictionary is floating, so ref_sink makes it an
      // owned reference that the unref at the end can release.
      GVariant* all = self->known(id) ? g_variant_ref_sink(self->properties(id, nullptr)) : nullptr;
      // The lookup gives a new reference or null, so an unknown id and an unknown property both
      // end in the error below.
      GVariant* value = all ? g_variant_lookup_value(all, property, nullptr) : nullptr;
      if (value) {
        // "(v)" takes a reference of its own to `value`, which is why the lookup's reference still
        // has to be released.
        gio().g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
        g_variant_unref(value);
      } else {
        gio().g_dbus_method_invocation_return_error(invocation, gio().g_dbus_error_quark(), G_DBUS_ERROR_INVALID_ARGS,
                                              "menu item %d has no property %s", id, property);
      }
      if (all) g_variant_unref(all);
    } else if (name == "Event") {
      gint32 id = 0;
      const gchar* event = nullptr;
      // The null pointers skip the event data and the timestamp. `event` points into `parameters`
      // and is not freed.
      g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
      std::function<void()> action;
      if (self->click_target(id, event, action)) {
        // The host hears back first: an action may hold the loop a while.
        gio().g_dbus_method_invocation_return_value(invocation, nullptr);
        send_answers(connection);
        run_action(action);
      } else {
        unknown(id);
      }
    } else if (name == "EventGroup") {
      GVariantIter* events = nullptr;
      // For an array, this format allocates an iterator, which g_variant_iter_free releases after
      // the loop.
      g_variant_get(parameters, "(a(isvu))", &events);
      std::vector<std::function<void()>> actions;
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      gint32 id = 0;
      const gchar* event = nullptr;
      while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
        std::function<void()> action;
        if (self->click_target(id, event, action)) {
          // The actions are gathered first and run later, since the reply has to list every
          // unknown id before any action starts. For clicks on 1, 9 and 2 in a menu of three
          // entries, the reply is [9] and then the actions of 1 and 2 run in that order.
          actions.push_back(std::move(action));
        } else {
          g_variant_builder_add(&errors, "i", id);
        }
      }
      g_variant_iter_free(events);
      gio().g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
      // With at least one known id the reply is written out before the first action; a group of
      // unknown ids has nothing to run, so the wait is spared.
      if (!actions.empty()) send_answers(connection);
      for (const auto& action : actions) run_action(action);
    } else if (name == "AboutToShow") {
      gint32 id = 0;
      g_variant_get(parameters, "(i)", &id);
      if (self->known(id)) {
        // False tells the host that its layout is still current, which holds because the menu does
        // not change.
        gio().g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
      } else {
        unknown(id);
      }
    } else if (name == "AboutToShowGroup") {
      GVariant* ids = nullptr;
      g_variant_get(parameters, "(@ai)", &ids);
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      gsize count = 0;
      const auto* list = static_cast<const gint32*>(g_variant_get_fixed_array(ids, &count, sizeof(gint32)));
      for (gsize i = 0; i < count; ++i) {
        // Only the unknown ids are reported; known ones need no entry, because no update is due
        // for them.
        if (!self->known(list[i])) g_variant_builder_add(&errors, "i", list[i]);
      }
      gio().g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(@ai@ai)", g_variant_new_fixed_array(G_VARIANT_TYPE_INT32, nullptr, 0, 4),
                                    g_variant_builder_end(&errors)));
      g_variant_unref(ids);
    } else {
      gio().g_dbus_method_invocation_return_error(invocation, gio().g_dbus_error_quark(), G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                            method);
    }
  }

  // Owned by this object: the destructor closes it and drops the reference.
  GDBusConnection* connection_;
  // A copy that is not changed after construction; the menu ids are positions in its `menu`,
  // counted from 1.
  TrayIconSetup setup_;
  std::string bus_name_;
  GDBusNodeInfo* introspection_ = nullptr;
  // Nonzero once the matching step in publish() has succeeded; the destructor relies on the 0.
  guint item_registration_ = 0;
  guint menu_registration_ = 0;
  guint watcher_subscription_ = 0;
};

}  // namespace

// Returns null when there is no session bus address, no connection or no watcher, so the caller
// can tell "not available here" from a failure. Once a watcher has been found, a failing step in
// publish() throws instead.
std::unique_ptr<TrayIcon> make_status_notifier_item(const TrayIconSetup& setup, TrayLoop& loop) {
  const std::optional<std::string> address = session_bus_address();
  if (!address) return nullptr;
  // Opens a new connection rather than the shared one. MESSAGE_BUS_CONNECTION makes GDBus do the
  // bus's Hello exchange, without which the bus accepts no other calls.
  GDBusConnection* connection = gio().g_dbus_connection_new_for_address_sync(
      address->c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  if (!connection) return nullptr;
  GVariant* reply = gio().g_dbus_connection_call_sync(
      connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  // Stays FALSE when the query fails or times out, so that case is treated like a missing watcher.
  gboolean watched = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &watched);
    g_variant_unref(reply);
  }
  if (!watched) {
    // No item owns the connection yet, so it has to be closed and released by hand on this path.
    gio().g_dbus_connection_close_sync(connection, nullptr, nullptr);
    gio().g_object_unref(connection);
    return nullptr;
  }

  // From here the item owns the connection, and an exception from publish() closes it through the
  // item's destructor.
  auto item = std::make_unique<StatusNotifierItem>(connection, setup);
  // The item's calls are dispatched to the context that is the thread's
  // default while it registers: the loop's.
  auto* context = static_cast<GMainContext*>(loop.context());
  // Registration and subscription remember the thread's default context at the time of the call,
  // so this must come before publish().
  g_main_context_push_thread_default(context);
  // Pops the context on a normal return and on a throw alike. Being declared after `item`, it is
  // destroyed first, so the context is already popped when a failed item is torn down.
  struct Pop {
    GMainContext* context;
    ~Pop() { g_main_context_pop_thread_default(context); }
  } pop{context};
  item->publish();
  return item;
}

}  // namespace folio::platform
