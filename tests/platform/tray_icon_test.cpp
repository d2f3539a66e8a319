/*
 * Checks a loop that runs posted steps on one thread, the lookup of the session bus address, and
 * the tray icon published over D-Bus for a desktop panel. TrayThread builds the icon and runs its
 * loop on a second thread, while the test thread plays the panel through a watcher on a private
 * bus: it waits for the registration, reads properties and the menu, and sends clicks. Locals that
 * the menu actions write are declared before the TrayThread, so they outlive the thread that uses
 * them.
 */
#include "platform/tray_icon.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "image/picture.h"
#include "image/tray_pixmaps.h"
#include "support/desktop.h"
#include "support/status_notifier_host.h"
#include "support/temp_dir.h"

namespace folio::platform {
namespace {

using namespace std::chrono_literals;
using folio::testing::HostMenuEntry;
using folio::testing::NoSessionBus;
using folio::testing::PrivateSessionBus;
using folio::testing::TestWatcher;
using folio::testing::wait_for;

// Every byte is 200, alpha included. The first factor is widened so that the product is computed
// in size_t; a 64-pixel square takes 16384 bytes.
image::Picture square(int size) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4, 200);
  return image::Picture(size, size, std::move(rgba));
}

// A tray thread as the program runs one: the item is made on the thread that
// then runs the loop.
class TrayThread {
 public:
  explicit TrayThread(TrayIconSetup setup) {
    std::promise<std::string> made;
    made_ = made.get_future();
    thread_ = std::thread([this, setup = std::move(setup), made = std::move(made)]() mutable {
      try {
        icon_ = make_status_notifier_item(std::move(setup), loop_);
        // Reported before the loop runs, since run() normally lasts until the destructor quits it
        // and made() would block until then. A null icon is reported as none, and the thread ends
        // without running the loop.
        made.set_value(icon_ ? icon_->kind() : "none");
        if (icon_) loop_.run();
      } catch (const std::exception& e) {
        made.set_value(std::string("failed: ") + e.what());
      }
      // Released on the thread that made it, and while loop_ still exists.
      icon_.reset();
    });
  }
  // quit() comes first, or join() would wait for ever on a running loop. It also works if the loop
  // has not started, because a quit before run() makes run() return at once.
  ~TrayThread() {
    loop_.quit();
    thread_.join();
  }
  // Blocks until the thread has reported. It can be called once per object, because get() empties
  // the future.
  std::string made() { return made_.get(); }
  TrayLoop& loop() { return loop_; }

 private:
  TrayLoop loop_;
  std::unique_ptr<TrayIcon> icon_;
  std::future<std::string> made_;
  std::thread thread_;
};

TrayIconSetup setup_with(std::vector<TrayMenuEntry> menu) {
  return TrayIconSetup{"萬卷匣", image::tray_pixmaps(square(64)), "萬卷匣", std::move(menu)};
}

std::vector<TrayMenuEntry> entries(const std::vector<std::string>& texts) {
  std::vector<TrayMenuEntry> menu;
  for (const auto& text : texts) menu.push_back({text, [] {}});
  return menu;
}

// FALSE leaves out type annotations, so a boolean reads true and a one-element tuple keeps its
// comma, as in ([9],). The caller keeps its reference to the value.
std::string printed(GVariant* value) {
  gchar* text = g_variant_print(value, FALSE);
  std::string result = text;
  g_free(text);
  return result;
}

std::string string_property(const TestWatcher& watcher, const std::string& service, const std::string& name) {
  GVariant* value = watcher.item_property(service, name);
  if (!value) return "<error>";
  // g_variant_print would put quotes around text, so strings and object paths are read directly
  // and only other types, such as the boolean ItemIsMenu, are printed.
  std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                         ? g_variant_get_string(value, nullptr)
                         : printed(value);
  g_variant_unref(value);
  return text;
}

TEST(TrayLoop, StepsRunOnTheLoopThreadInTheOrderPosted) {
  TrayLoop loop;
  std::vector<int> order;
  std::thread::id ran_on;
  // Five steps are queued before any thread serves the loop; the sixth records the thread and
  // quits, so run() returns after all of them.
  for (int i = 0; i < 5; ++i) loop.post([&, i] { order.push_back(i); });
  loop.post([&] {
    ran_on = std::this_thread::get_id();
    loop.quit();
  });
  // Nothing runs on the poster, even while no thread serves the loop yet.
  EXPECT_TRUE(order.empty());
  std::thread runner([&] { loop.run(); });
  // Read before join(), after which the thread object holds no id.
  const auto runner_id = runner.get_id();
  runner.join();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(ran_on, runner_id);
}

TEST(TrayLoop, QuitBeforeRunReturnsAtOnceAndLaterStepsNeverRun) {
  TrayLoop loop;
  bool ran = false;
  loop.quit();
  loop.post([&] { ran = true; });
  loop.run();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(loop.quitting());
}

TEST(TrayLoop, QuitFromAnotherThreadEndsAWaitingRun) {
  TrayLoop loop;
  std::thread quitter([&] {
    std::this_thread::sleep_for(50ms);
    loop.quit();
  });
  loop.run();  // returns only through quit()
  quitter.join();
}

TEST(TrayLoop, AFailureEndsTheRunAndComesOutOfIt) {
  TrayLoop failed;
  // A failure recorded before run() is rethrown by it, on the thread that calls run().
  failed.fail(std::make_exception_ptr(std::runtime_error("no icon")));
  EXPECT_THROW(failed.run(), std::runtime_error);

  TrayLoop throwing;
  bool after = false;
  throwing.post([] { throw std::runtime_error("step failed"); });
  throwing.post([&] { after = true; });
  try {
    throwing.run();
    ADD_FAILURE() << "run() returned";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "step failed");
  }
  EXPECT_FALSE(after);
}

TEST(SessionBusAddress, ComesFromTheVariableOrTheUserBusSocketAndIsNeverStarted) {
  NoSessionBus clean;
  EXPECT_EQ(session_bus_address(), std::nullopt);

  const folio::testing::TempDir runtime("folio-runtime");
  const std::filesystem::path& dir = runtime.path();
  ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  // A plain file by that name is refused, so the path's existence alone is not enough.
  folio::testing::write_file(dir / "bus", "not a socket");
  EXPECT_EQ(session_bus_address(), std::nullopt);

  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/elsewhere", 1);
  EXPECT_EQ(session_bus_address(), "unix:path=/run/elsewhere");
}

TEST(StatusNotifierItem, NoneWithoutASessionBusOrWithoutAWatcher) {
  {
    NoSessionBus clean;
    TrayThread tray(setup_with(entries({"a"})));
    EXPECT_EQ(tray.made(), "none");
  }
  PrivateSessionBus bus;
  TrayThread tray(setup_with(entries({"a"})));
  EXPECT_EQ(tray.made(), "none");
}

TEST(StatusNotifierItem, RegistersWithTheWatcherAndShowsItsIdTitleToolTipAndPixmaps) {
  PrivateSessionBus bus;
  TestWatcher watcher(bus);
  TrayThread tray({"萬卷匣", image::tray_pixmaps(square(64)), "萬卷匣 title", entries({"a"})});
  ASSERT_EQ(tray.made(), "StatusNotifierItem");
  const auto service = watcher.wait_registration();
  ASSERT_TRUE(service);
  // The tray runs inside the test process, so the name carries this process's id; what follows the
  // last dash is left open.
  EXPECT_TRUE(service->starts_with("org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-")) << *service;
  EXPECT_TRUE(bus.has_owner(*service));

  EXPECT_EQ(string_property(watcher, *service, "Id"), "萬卷匣");
  EXPECT_EQ(string_property(watcher, *service, "Title"), "萬卷匣 title");
  EXPECT_EQ(string_property(watcher, *service, "Category"), "ApplicationStatus");
  EXPECT_EQ(string_property(watcher, *service, "Status"), "Active");
  EXPECT_EQ(string_property(watcher, *service, "ItemIsMenu"), "true");
  EXPECT_EQ(string_property(watcher, *service, "Menu"), "/MenuBar");

  GVariant* tooltip = watcher.item_property(*service, "ToolTip");
  ASSERT_TRUE(tooltip);
  ASSERT_TRUE(g_variant_is_of_type(tooltip, G_VARIANT_TYPE("(sa(iiay)ss)")));
  const gchar* tip_title = nullptr;
  const gchar* tip_text = nullptr;
  // The & in the format borrows the strings from the variant, so they must be compared before it
  // is released. The two nulls skip the icon name and its pixmaps.
  g_variant_get(tooltip, "(&sa(iiay)&s&s)", nullptr, nullptr, &tip_title, &tip_text);
  EXPECT_STREQ(tip_title, "萬卷匣 title");
  EXPECT_STREQ(tip_text, "");
  g_variant_unref(tooltip);

  GVariant* pixmaps = watcher.item_property(*service, "IconPixmap");
  ASSERT_TRUE(pixmaps);
  ASSERT_TRUE(g_variant_is_of_type(pixmaps, G_VARIANT_TYPE("a(iiay)")));
  std::vector<int> sizes;
  for (gsize i = 0; i < g_variant_n_children(pixmaps); ++i) {
    GVariant* entry = g_variant_get_child_value(pixmaps, i);
    gint32 w = 0, h = 0;
    GVariant* bytes = nullptr;
    // @ay hands over a new reference to the byte array, so both bytes and entry need an unref in
    // each round.
    g_variant_get(entry, "(ii@ay)", &w, &h, &bytes);
    EXPECT_EQ(w, h);
    EXPECT_EQ(g_variant_n_children(bytes), static_cast<gsize>(w) * h * 4);
    // Opaque grey 200: alpha first.
    gsize n = 0;
    const auto* data = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
    EXPECT_EQ(data[0], 200);
    sizes.push_back(w);
    g_variant_unref(bytes);
    g_variant_unref(entry);
  }
  EXPECT_EQ(sizes, (std::vector<int>{64, 48, 32, 24, 22, 16}));
  g_variant_unref(pixmaps);
}

TEST(StatusNotifierItem, MenuHoldsTheEntriesInOrderWithTheirLabelsOnly) {
  PrivateSessionBus bus;
  TestWatcher watcher(bus);
  for (const std::vector<std::string>& texts :
       {std::vector<std::string>{"打開視窗", "重新啟動排程", "退出"},
        std::vector<std::string>{"打開視窗", "重新啟動排程", "退出", "打開除錯視窗"}}) {
    // One watcher sees both rounds. Counting first makes the second round wait for its own
    // registration instead of taking the one left by the first tray.
    const std::size_t before = watcher.registrations().size();
    TrayThread tray(setup_with(entries(texts)));
    ASSERT_EQ(tray.made(), "StatusNotifierItem");
    const auto service = watcher.wait_registration(before + 1);
    ASSERT_TRUE(service);
    std::vector<std::string> root;
    const auto menu = watcher.menu(*service, &root);
    EXPECT_EQ(root, (std::vector<std::string>{"children-display"}));
    ASSERT_EQ(menu.size(), texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // Ids start at 1 because 0 stands for the menu itself.
      EXPECT_EQ(menu[i].id, static_cast<int>(i + 1));
      EXPECT_EQ(menu[i].label, texts[i]);
      // No separator, check mark, radio, default or disabled state.
      EXPECT_EQ(menu[i].properties, (std::vector<std::string>{"label"}));
      EXPECT_EQ(menu[i].children, 0);
    }
  }
}

TEST(StatusNotifierItem, AnUnderscoreInATextIsShownAsItselfNotAsAnAccessKey) {
  PrivateSessionBus bus;
  TestWatcher watcher(bus);
  TrayThread tray(setup_with(entries({"a_b"})));
  ASSERT_EQ(tray.made(), "StatusNotifierItem");
  const auto service = watcher.wait_registration();
  ASSERT_TRUE(service);
  // In menu labels sent over D-Bus a single underscore marks the access key and a doubled one
  // stands for itself, so a_b travels as a__b.
  EXPECT_EQ(watcher.menu(*service).at(0).label, "a__b");
}

TEST(StatusNotifierItem, ClickingAnEntryRunsItsActionOnTheTrayThreadAfterTheReply) {
  PrivateSessionBus bus;
  TestWatcher watcher(bus);
  std::mutex mutex;
  std::vector<std::pair<int, std::thread::id>> runs;
  std::vector<TrayMenuEntry> menu;
  for (int i = 1; i <= 3; ++i) {
    menu.push_back({"e" + std::to_string(i), [&, i] {
                      std::lock_guard lock(mutex);
                      runs.emplace_back(i, std::this_thread::get_id());
                    }});
  }
  std::atomic<std::thread::id> loop_thread;
  TrayThread tray(setup_with(std::move(menu)));
  ASSERT_EQ(tray.made(), "StatusNotifierItem");
  // Posted ahead of the clicks, so the loop has stored its thread id by the time the checks need
  // it.
  tray.loop().post([&] { loop_thread = std::this_thread::get_id(); });
  const auto service = watcher.wait_registration();
  ASSERT_TRUE(service);

  // An empty text means the call succeeded. The order 2, 3, 1 differs from the menu's, which shows
  // that actions follow the clicks and not the entries.
  EXPECT_EQ(watcher.click(*service, 2), "");
  EXPECT_EQ(watcher.click(*service, 3), "");
  EXPECT_EQ(watcher.click(*service, 1), "");
  // The replies do not prove that the actions have run, so the test waits; the lock guards runs,
  // which the tray thread fills.
  ASSERT_TRUE(wait_for([&] {
    std::lock_guard lock(mutex);
    return runs.size() == 3;
  }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(runs[0].first, 2);
  EXPECT_EQ(runs[1].first, 3);
  EXPECT_EQ(runs[2].first, 1);
  for (const auto& run : runs) EXPECT_EQ(run.second, loop_thread.load());
  EXPECT_NE(loop_thread.load(), std::this_thread::get_id());
}

TEST(StatusNotifierItem, OtherEventsAndUnknownEntriesRunNothing) {
  PrivateSessionBus bus;
  TestWatcher watcher(bus);
  std::atomic<int> runs{0};
  TrayThread tray(setup_with({{"a", [&] { ++runs; }}}));
  ASSERT_EQ(tray.made(), "StatusNotifierItem");
  const auto service = watcher.wait_registration();
  ASSERT_TRUE(service);
  for (const char* event : {"hovered", "opened", "closed"}) {
    GVariant* reply =
        watcher.menu_call(*service, "Event", g_variant_new("(isvu)", 1, event, g_variant_new_int32(0), 0u));
    ASSERT_TRUE(reply) << event;
    g_variant_unref(reply);
  }
  EXPECT_NE(watcher.click(*service, 7), "");
  EXPECT_EQ(watcher.click(*service, 0), "");  // the menu itself: nothing to run
  // A group: one known click and one unknown id, which comes back.
  GVariantBuilder events;
  g_variant_builder_init(&events, G_VARIANT_TYPE("a(isvu)"));
  g_variant_builder_add(&events, "(isvu)", 1, "clicked", g_variant_new_int32(0), 0u);
  g_variant_builder_add(&events, "(isvu)", 9, "clicked", g_variant_new_int32(0), 0u);
  GVariant* reply = watcher.menu_call(*service, "EventGroup", g_variant_new("(@a(isvu))", g_variant_builder_end(&events)));
  ASSERT_TRUE(reply);
  EXPECT_EQ(printed(reply), "([9],)");
  g_variant_unref(reply);
  // Exactly 1 also shows that the three events above ran nothing: a run of theirs would raise the
  // count past it.
  ASSERT_TRUE(wait_for([&] { return runs == 1; }));
  // The unknown id runs nothing.
  std::this_thread::sleep_for(folio::testing::quiet_spell(50ms));
  EXPECT_EQ(runs, 1);
  // The item's own clicks (left, middle, scroll) open the menu only on the host's side.
  for (const char* method : {"Activate", "SecondaryActivate", "ContextMenu"}) {
    GError* error = nullptr;
    // Each method is called over a fresh client connection, as a separate panel would, and has to
    // be answered without an error.
    GDBusConnection* host = g_dbus_connection_new_for_address_sync(
        bus.address().c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_TRUE(host);
    GVariant* answer =
        g_dbus_connection_call_sync(host, service->c_str(), "/StatusNotifierItem", "org.kde.StatusNotifierItem", method,
                                    g_variant_new("(ii)", 5, 5), nullptr, G_DBUS_CALL_FLAGS_NONE,
                                    static_cast<int>(folio::testing::wait_limit().count()), nullptr, &error);
    EXPECT_TRUE(answer) << method;
    if (answer) g_variant_unref(answer);
    if (error) g_error_free(error);
    g_dbus_connection_close_sync(host, nullptr, nullptr);
    g_object_unref(host);
  }
  EXPECT_EQ(runs, 1);
}

TEST(StatusNotifierItem, RegistersAgainWithAWatcherThatComesLater) {
  PrivateSessionBus bus;
  // Held by pointer so that the watcher can go in mid-test while the bus stays up.
  auto watcher = std::make_unique<TestWatcher>(bus);
  TrayThread tray(setup_with(entries({"a"})));
  ASSERT_EQ(tray.made(), "StatusNotifierItem");
  const auto first = watcher->wait_registration();
  ASSERT_TRUE(first);
  watcher.reset();  // the panel goes
  // The bus may drop the name some time after the reset, and the next watcher needs it free.
  ASSERT_TRUE(wait_for([&] { return !bus.has_owner("org.kde.StatusNotifierWatcher"); }));
  TestWatcher again(bus);
  // The tray registers under the name it had before; a different one would fail the comparison.
  EXPECT_EQ(again.wait_registration(), first);
}

TEST(StatusNotifierItem, GoesFromTheBusWhenTheTrayStops) {
  PrivateSessionBus bus;
  TestWatcher watcher(bus);
  std::string service;
  {
    TrayThread tray(setup_with(entries({"a"})));
    ASSERT_EQ(tray.made(), "StatusNotifierItem");
    // A missing registration becomes an empty name, which lets the next check report it instead of
    // reading an empty optional.
    service = watcher.wait_registration().value_or("");
    ASSERT_TRUE(bus.has_owner(service));
  }
  EXPECT_TRUE(wait_for([&] { return !bus.has_owner(service); }));
}

}  // namespace
}  // namespace folio::platform
