// The tray, the dock entry and the menu of the assembled application on the GTK backend, on a private bus with a
// status-notifier host of the test's own: the tray item's label, tooltip and menu follow a feed and its clicks reach
// the menu handler; the launcher entry is signalled and answers Query, and its quick list reaches the console; F10
// opens the whole menu on the frameless main window, where File › 최근 작업 lists the tasks (a screenshot shows it),
// and the menu's keys work there without a bar.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "framework/gtk/plugins/tray_gtk.hpp"
#include "platform/linux/launcher_entry.hpp"
#include "src/app/state.hpp"
#include "src/desktop/dock.hpp"
#include "src/desktop/tray.hpp"
#include "tests/e2e/support/assembled_gtk_app.hpp"
#include "tests/support/status_notifier_watcher.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/scoped_env.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using namespace std::chrono_literals;

// Drives one assembled application from the outside: a worker callback applies a feed on the main
// thread, then looks at the result over D-Bus, in the log and through the page's probe. Tray and
// launcher menus share one path, since a layout is fetched and flattened to id and label pairs,
// and a click is sent back by id. Launcher signals collect in a locked record that the callback
// polls. The steps build on each other: the feed comes first, the signal's sender is needed for
// Query, and the last check counts on the earlier tray click.
constexpr std::string_view kMain = "main";

// The labels of a dbusmenu layout, depth first, with their ids.
void walk(GVariant* item, std::vector<std::pair<int, std::string>>& out) {
  gint32 id = 0;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  // The "@" formats hand over new references to both containers, which is why they are released at
  // the end.
  g_variant_get(item, "(i@a{sv}@av)", &id, &props, &children);
  const char* label = nullptr;
  // An item without a label is left out of the list, but its children are still walked. "&s"
  // borrows from props, so the text is copied before props is released.
  if (g_variant_lookup(props, "label", "&s", &label)) out.emplace_back(id, label);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    // Each child in an "av" array sits in a variant of its own, so reaching it takes two
    // references.
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    walk(child, out);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(props);
  g_variant_unref(children);
}

// Takes the whole GetAll reply, a tuple whose first child is the dictionary. A key that is absent
// or neither a string nor an object path gives "".
std::string text_property(GVariant* all, const char* key) {
  GVariant* dict = g_variant_get_child_value(all, 0);
  GVariant* v = g_variant_lookup_value(dict, key, nullptr);
  std::string out =
      v && (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH))
          ? g_variant_get_string(v, nullptr)
          : "";
  if (v) g_variant_unref(v);
  g_variant_unref(dict);
  return out;
}

// What the launcher entry last said, as a signal listener hears it.
struct EntrySignals {
  // Held by heard while it writes and by the test while it reads the shared record.
  std::mutex mu;
  std::string sender;
  std::string app_uri;
  // The -1 here and in progress means nothing heard yet, which a real 0 could not express.
  std::int64_t count = -1;
  bool count_visible = false;
  double progress = -1;
  bool progress_visible = false;
  std::string quicklist;

  // GDBus runs this in the main context that was the thread default where SetUp subscribed, so the
  // test's callback must lock before it looks at the fields.
  static void heard(GDBusConnection*, const char* sender, const char*, const char*, const char*, GVariant* params,
                    gpointer data) {
    auto* self = static_cast<EntrySignals*>(data);
    const char* uri = nullptr;
    GVariant* props = nullptr;
    g_variant_get(params, "(&s@a{sv})", &uri, &props);
    std::lock_guard lock(self->mu);
    // Both strings are borrowed for the length of this callback, so they are copied. The sender is
    // kept because Query and the quick list are later addressed to it.
    self->sender = sender;
    self->app_uri = uri;
    self->read(props);
    g_variant_unref(props);
  }
  // Merges instead of replacing: a key that is absent or has another type leaves the earlier
  // value, so partial updates add up. It takes no lock itself; heard already holds it, and a local
  // record needs none.
  void read(GVariant* props) {
    gint64 c = 0;
    gboolean b = FALSE;
    double d = 0;
    const char* s = nullptr;
    if (g_variant_lookup(props, "count", "x", &c)) count = c;
    if (g_variant_lookup(props, "count-visible", "b", &b)) count_visible = b;
    if (g_variant_lookup(props, "progress", "d", &d)) progress = d;
    if (g_variant_lookup(props, "progress-visible", "b", &b)) progress_visible = b;
    if (g_variant_lookup(props, "quicklist", "&s", &s)) quicklist = s;
  }
};

class TrayE2E : public ::testing::Test {
 protected:
  // The order matters: the bus address is set before the application is built, and the listener
  // subscribes before the first update can be sent.
  void SetUp() override {
    ASSERT_TRUE(bus.ok());
    ScopedEnv::set("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
    watcher.emplace(bus.address());
    subscription = g_dbus_connection_signal_subscribe(watcher->connection(), nullptr,
                                                      "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
                                                      G_DBUS_SIGNAL_FLAGS_NONE, &EntrySignals::heard, &entry, nullptr);
    ASSERT_NO_FATAL_FAILURE(e2e.install_signed_in_console());
    // Swaps in tray and dock services that talk to the session bus. Their callbacks lead clicks
    // back into the application, as menu events for the tray and as dock tags for the quick list.
    e2e.adjust = [this](main::Options& options) {
      options.services.trays = [icons = e2e.tmp /
                                        "icons"](framework::App& app) -> std::shared_ptr<framework::plugins::Trays> {
        return std::make_shared<framework::gtk::GtkTrays>(
            [&app](const framework::MenuEvent& e) { app.handle_menu_event(e); }, icons);
      };
      options.services.dock = [](framework::App& app) -> std::shared_ptr<platform::Dock> {
        return std::make_shared<platform::LauncherEntry>(
            platform::LauncherEntry::Options{.on_choice = [&app](int tag) { dock::perform(app, tag); }});
      };
    };
  }
  void TearDown() override {
    // SetUp may stop before the watcher exists, and 0 is never a valid subscription id.
    // Unsubscribing here keeps the listener from outliving entry.
    if (watcher && subscription != 0) g_dbus_connection_signal_unsubscribe(watcher->connection(), subscription);
  }

  Status apply(tray::TrayFeed feed) {
    Status st;
    // The call waits for the main thread, which is what makes capturing the local status and feed
    // by reference valid.
    e2e.app->run_on_main_sync([&] { st = tray::apply_feed(*e2e.app, std::move(feed)); });
    return st;
  }
  std::vector<std::pair<int, std::string>> layout(const std::string& name, const std::string& path) {
    std::vector<std::pair<int, std::string>> out;
    // Asks for the tree from root id 0, with depth -1 for all levels and an empty name list for
    // all properties. The reply is a revision followed by the root item, hence child 1 below. A
    // failed call gives an empty list.
    GVariant* r = watcher->call(name, path, "com.canonical.dbusmenu", "GetLayout",
                                g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (r == nullptr) return out;
    GVariant* root = g_variant_get_child_value(r, 1);
    walk(root, out);
    g_variant_unref(root);
    g_variant_unref(r);
    return out;
  }
  static std::vector<std::string> labels(const std::vector<std::pair<int, std::string>>& items) {
    std::vector<std::string> out;
    for (const auto& [id, label] : items) out.push_back(label);
    return out;
  }
  // Gives the first match in depth-first order, or -1 when no label matches.
  static int id_of(const std::vector<std::pair<int, std::string>>& items, std::string_view label) {
    for (const auto& [id, l] : items)
      if (l == label) return id;
    return -1;
  }
  // Drops the reply, so a failed click shows only when the caller's wait for its effect runs out.
  void click(const std::string& name, const std::string& path, int id) {
    GVariant* r = watcher->call(name, path, "com.canonical.dbusmenu", "Event",
                                g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    if (r) g_variant_unref(r);
  }
  // Tells only that the text appeared at some time, so it cannot prove a repeated action.
  bool logged(const std::string& part) const { return e2e.log().find(part) != std::string::npos; }

  // Declared first and so destroyed last, after the watcher and the application that use the bus.
  PrivateBus bus;
  ScopedEnv env{"DBUS_SESSION_BUS_ADDRESS"};
  std::optional<FakeStatusNotifierWatcher> watcher;
  EntrySignals entry;
  guint subscription = 0;
  AssembledGtkApp e2e{"debug"};
};

TEST_F(TrayE2E, TheTrayTheDockEntryAndTheMenuFollowAFeed) {
  ASSERT_NO_FATAL_FAILURE(e2e.build(kMain, "vantu://localhost/"));
  // Each early return has its own number, so the final check on code tells which step could not go
  // on.
  const int code = e2e.run([this]() -> int {
    // Waits for both sides: the page reports itself ready and the native state has its flag set.
    auto ready = e2e.await(kMain, "the console ready", &AssembledGtkApp::console_probe, [&](const Json& r) {
      return r.value("ready", 0) == 1 && e2e.app->state<state::AppState>().console_ready.load();
    });
    if (!ready) return 1;
    // Two running and one waiting for an answer: the checks below expect "● 2 · 답 1" in the tray,
    // and a count of 1 and progress of 1.0 in the dock. The task flagged true gets the "● " mark.
    tray::TrayFeed feed{2, 1, {{"설계 검토", "/tasks/1", true}, {"주간 보고", "/tasks/2", false}}, 100, {}};
    EXPECT_TRUE(apply(feed).ok());

    // The tray item (the gadget's item registers too): its label, its tooltip (the indicator's title), its menu.
    std::optional<std::pair<std::string, std::string>> tray_item;
    // Tells the items apart by their Id property. One that does not answer is skipped and asked
    // again on the next poll.
    auto find_tray = [&] {
      for (const auto& [service, object] : watcher->items()) {
        GVariant* id = watcher->call(service, object, "org.freedesktop.DBus.Properties", "Get",
                                     g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Id"));
        if (id == nullptr) continue;
        GVariant* inner = nullptr;
        g_variant_get(id, "(v)", &inner);
        const bool ours = g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING) &&
                          std::string(g_variant_get_string(inner, nullptr)) == "vantu";
        g_variant_unref(inner);
        g_variant_unref(id);
        if (ours) tray_item = std::make_pair(service, object);
      }
      return tray_item.has_value();
    };
    if (!eventually(find_tray, 10s)) return 2;
    const std::string& name = tray_item->first;
    const std::string& path = tray_item->second;
    GVariant* all = watcher->call(name, path, "org.freedesktop.DBus.Properties", "GetAll",
                                  g_variant_new("(s)", "org.kde.StatusNotifierItem"));
    if (all == nullptr) return 3;
    const std::string menu_path = text_property(all, "Menu");
    // Fetches the properties anew on each poll, because the reply in all may date from before the
    // feed showed.
    EXPECT_TRUE(eventually([&] {
      GVariant* now = watcher->call(name, path, "org.freedesktop.DBus.Properties", "GetAll",
                                    g_variant_new("(s)", "org.kde.StatusNotifierItem"));
      const bool ok = now && text_property(now, "XAyatanaLabel") == "● 2 · 답 1" &&
                      text_property(now, "Title") == "vantu — 실행 중 2 · 내 답을 기다림 1";
      if (now) g_variant_unref(now);
      return ok;
    }));
    g_variant_unref(all);
    std::vector<std::pair<int, std::string>> tray_items;
    // The root carries no label, so the first entry is the status line. The last layout fetched
    // stays in tray_items for the checks and the click.
    EXPECT_TRUE(eventually([&] {
      tray_items = layout(name, menu_path);
      return !tray_items.empty() && tray_items.front().second == "실행 중 2 · 내 답을 기다림 1";
    })) << ::testing::PrintToString(labels(tray_items));
    const auto tray_labels = labels(tray_items);
    EXPECT_NE(std::find(tray_labels.begin(), tray_labels.end(), "● 설계 검토"), tray_labels.end());
    click(name, menu_path, id_of(tray_items, "새 작업"));
    EXPECT_TRUE(eventually([&] { return logged(R"(console action action="new-task")"); })) << e2e.log();

    // The launcher entry, as a listener heard it and as Query answers.
    EXPECT_TRUE(eventually([&] {
      std::lock_guard lock(entry.mu);
      return entry.count == 1 && entry.count_visible && entry.progress == 1.0 && entry.progress_visible &&
             !entry.quicklist.empty();
    }));
    std::string sender, quicklist;
    {
      // Copies what is needed and lets go of the lock before the blocking calls that follow.
      std::lock_guard lock(entry.mu);
      EXPECT_EQ(entry.app_uri, "application://io.vantu.desktop.desktop");
      sender = entry.sender;
      quicklist = entry.quicklist;
    }
    GVariant* query = watcher->call(sender, platform::LauncherEntry::kEntryPath, "com.canonical.Unity.LauncherEntry",
                                    "Query", nullptr);
    if (query == nullptr) return 4;
    // Starts from the unset values, so the matches below can come only from the Query reply.
    EntrySignals answered;
    GVariant* props = g_variant_get_child_value(query, 1);
    answered.read(props);
    g_variant_unref(props);
    g_variant_unref(query);
    EXPECT_EQ(answered.count, 1);
    EXPECT_EQ(answered.progress, 1.0);
    EXPECT_EQ(answered.quicklist, quicklist);

    // The quick list's settings item brings the settings to the console.
    std::vector<std::pair<int, std::string>> quick;
    // Compares the whole list, so an extra, missing or reordered label fails too.
    EXPECT_TRUE(eventually([&] {
      quick = layout(sender, quicklist);
      return labels(quick) ==
             std::vector<std::string>{"새 작업", "화면 캡처해 맡기기", "● 설계 검토", "주간 보고", "설정…"};
    })) << ::testing::PrintToString(labels(quick));
    click(sender, quicklist, id_of(quick, "설정…"));
    auto settings = e2e.await(kMain, "the settings action", &AssembledGtkApp::console_probe, [](const Json& r) {
      for (const auto& a : r.value("actions", Json::array()))
        if (a.value("action", "") == "settings") return true;
      return false;
    });
    if (!settings) return 5;

    // F10 on the frameless main window opens the whole menu; the keys walk to File › 최근 작업.
    e2e.app->run_on_main_sync([&] { (void)e2e.app->get_window(kMain)->set_focus(); });
    std::this_thread::sleep_for(500ms);
    xdotool({"key", "F10"});
    std::this_thread::sleep_for(300ms);
    // Two Downs reach File, Right opens it, Down moves on to 최근 작업 and Right opens the task list.
    for (const char* key : {"Down", "Down", "Right", "Down", "Right"}) {
      xdotool({"key", key});
      std::this_thread::sleep_for(200ms);
    }
    std::this_thread::sleep_for(500ms);
    const fs::path shot = fs::path(VANTU_E2E_SCREENSHOT_DIR) / "tray_f10_file_recent.png";
    fs::create_directories(shot.parent_path());
    EXPECT_EQ(Child::spawn({"maim", shot.string()}).wait(), 0);
    // Only the size is checked, as a rough sign that a picture was written; file_size would throw
    // on a missing file.
    EXPECT_GT(fs::exists(shot) ? fs::file_size(shot) : 0u, 10000u);
    // Needs the task list still open from the walk above, and chooses the entry selected there.
    xdotool({"key", "Return"});
    EXPECT_TRUE(eventually([&] { return logged(R"(console action action="navigate")"); })) << e2e.log();

    // The menu's own keys work without the bar: Ctrl+N is the new task again.
    xdotool({"key", "ctrl+n"});
    // The tray click already logged this action once, so a second occurrence is what proves the
    // key worked.
    EXPECT_TRUE(eventually([&] {
      const std::string log = e2e.log();
      const std::string id = R"(console action action="new-task")";
      const auto first = log.find(id);
      return first != std::string::npos && log.find(id, first + 1) != std::string::npos;
    })) << e2e.log();
    return 0;
  });
  EXPECT_EQ(code, 0) << e2e.log();
}

}  // namespace
}  // namespace vantu::testing
