// The GTK halves of the plugin services on a real display: menus rendered from data, dialogs, and tray icons
// with and without a tray host (a fake StatusNotifierWatcher on a private bus).

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <future>
#include <thread>

#include "framework/gtk/plugins/dialogs_gtk.hpp"
#include "framework/gtk/plugins/menu_gtk.hpp"
#include "framework/gtk/plugins/tray_gtk.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/status_notifier_watcher.hpp"

namespace vantu::framework::gtk {
namespace {

namespace fs = std::filesystem;

// Runs whatever is ready without blocking, then sleeps 2 ms so that timers and bus replies can
// come due, until ms have passed.
void iterate(int ms = 50) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (std::chrono::steady_clock::now() < until) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Checks done before each 10 ms slice and once more after the last, so the default of 5000 gives
// up to 500 slices. Below 10 there is no slice, only the final check.
bool iterate_until(const std::function<bool()>& done, int ms = 5000) {
  for (int i = 0; i < ms / 10; ++i) {
    if (done()) return true;
    iterate(10);
  }
  return done();
}

// Null when no visible toplevel has the type, which is what iterate_until polls on; with several,
// the last in the list wins. The list is freed but its widgets are not: the returned pointer is
// borrowed and valid only while the window lives.
GtkWidget* toplevel_of_type(GType type) {
  GList* all = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* l = all; l; l = l->next)
    if (G_TYPE_CHECK_INSTANCE_TYPE(l->data, type) && gtk_widget_get_visible(GTK_WIDGET(l->data)))
      found = GTK_WIDGET(l->data);
  g_list_free(all);
  return found;
}

class GtkPluginsE2E : public ::testing::Test {
 protected:
  // Once for the suite, before its first test. Without a display gtk_init_check returns false,
  // where gtk_init would end the process.
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)); }
};

// Mixes plain items with chords, a separator, predefined items, a nested submenu and a disabled
// item. Quit and Redo name no chord here, so one found for them later comes from their being
// predefined.
Menu app_menu() {
  Menu m;
  MenuItem disabled = MenuItem::normal("file-recent-empty", "없음");
  disabled.enabled = false;
  m.items = {
      MenuItem::submenu("vantu", {MenuItem::normal("settings", "설정…", "CmdOrCtrl+,"), MenuItem::separator(),
                                  MenuItem::predefined_item(PredefinedItem::Quit, "vantu 종료")}),
      MenuItem::submenu("편집", {MenuItem::predefined_item(PredefinedItem::Copy, "복사하기"),
                                 MenuItem::predefined_item(PredefinedItem::Redo, "실행 복귀"),
                                 MenuItem::normal("select-like", "모두 선택", "CmdOrCtrl+A")}),
      MenuItem::submenu("파일", {MenuItem::normal("mini", "작은 창으로 띄우기", "CmdOrCtrl+Shift+M"),
                                 MenuItem::submenu("최근 작업", {disabled}, "file-recent")}),
  };
  return m;
}

TEST_F(GtkPluginsE2E, MenuBarReportsIdsAndNeverBindsThePagesEditingKeys) {
  // Both callbacks write to one list, so a predefined item that fired by mistake would show up in
  // the final comparison.
  std::vector<std::string> events;
  MenuCallbacks cb{[&](const std::string& id) { events.push_back(id); },
                   [&](PredefinedItem p) { events.push_back("predefined:" + std::to_string(int(p))); }};
  GtkAccelGroup* accel = gtk_accel_group_new();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_add_accel_group(GTK_WINDOW(window), accel);
  GtkWidget* bar = build_menu_bar(app_menu(), cb, accel);
  gtk_container_add(GTK_CONTAINER(window), bar);
  gtk_widget_show_all(window);
  iterate(200);

  struct Chord {
    guint key;
    GdkModifierType mods;
    bool bound;
  };
  const auto ctrl = GDK_CONTROL_MASK;
  const auto ctrl_shift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  // Ctrl+Shift+Z and Ctrl+Q belong to the predefined Redo and Quit. Ctrl+C and Ctrl+A must stay
  // free for the page, although Copy is in the menu and "select-like" even declares CmdOrCtrl+A.
  for (auto [key, mods, bound] : std::initializer_list<Chord>{{GDK_KEY_comma, ctrl, true},
                                                              {GDK_KEY_m, ctrl_shift, true},
                                                              {GDK_KEY_z, ctrl_shift, true},
                                                              {GDK_KEY_q, ctrl, true},
                                                              {GDK_KEY_c, ctrl, false},
                                                              {GDK_KEY_a, ctrl, false}}) {
    guint n = 0;
    // Only the count is used; the returned entries belong to the group and must not be freed.
    gtk_accel_group_query(accel, key, mods, &n);
    EXPECT_EQ(n > 0, bound) << gdk_keyval_name(key);
  }

  EXPECT_TRUE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_comma, ctrl));
  // False means that no accelerator group of the window took the key, so it is left to the focused
  // widget.
  EXPECT_FALSE(gtk_accel_groups_activate(G_OBJECT(window), GDK_KEY_c, ctrl));
  // Activated through the item itself, to cover the path of a mouse click beside that of the
  // chord.
  gtk_menu_item_activate(GTK_MENU_ITEM(find_menu_widget(bar, "mini")));
  GtkWidget* recent = find_menu_widget(bar, "file-recent-empty");
  ASSERT_NE(recent, nullptr);
  EXPECT_FALSE(gtk_widget_get_sensitive(recent));
  EXPECT_EQ(events, (std::vector<std::string>{"settings", "mini"}));
  gtk_widget_destroy(window);
  // Drops the test's own reference from gtk_accel_group_new; the window held another while the
  // group was attached.
  g_object_unref(accel);
}

TEST_F(GtkPluginsE2E, MessageDialogAnswersWithTheChosenButton) {
  MessageDialog d;
  d.kind = MessageKind::Warning;
  d.title = "vantu — 고치기 전 버전";
  d.message = "되돌릴까요?";
  d.buttons = MessageButtons::OkCancelCustom;
  d.ok_label = "되돌리기";
  d.cancel_label = "취소";
  std::vector<bool> answers;
  // The delete event is what closing the window sends, and it must count as a cancel.
  for (int response : {GTK_RESPONSE_OK, GTK_RESPONSE_CANCEL, GTK_RESPONSE_DELETE_EVENT}) {
    show_message_dialog(nullptr, d, [&](bool ok) { answers.push_back(ok); });
    GtkWidget* w = nullptr;
    // The dialog answers through its callback and hands back no widget, so it is looked up among
    // the toplevels.
    ASSERT_TRUE(iterate_until([&] { return (w = toplevel_of_type(GTK_TYPE_MESSAGE_DIALOG)) != nullptr; }));
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w)), "vantu — 고치기 전 버전");
    GtkWidget* ok = gtk_dialog_get_widget_for_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
    ASSERT_NE(ok, nullptr);
    EXPECT_STREQ(gtk_button_get_label(GTK_BUTTON(ok)), "되돌리기");
    gtk_dialog_response(GTK_DIALOG(w), response);
    // Turns the loop before the next round, whose search would also match an old dialog that is
    // still visible.
    iterate(20);
  }
  // One entry for each response, so a callback that ran twice would fail here too.
  EXPECT_EQ(answers, (std::vector<bool>{true, false, false}));
}

TEST_F(GtkPluginsE2E, SaveDialogOpensInTheFolderWithTheProposedName) {
  // The process id keeps runs at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("vantu-save-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  FileDialog d;
  d.mode = FileDialog::Mode::Save;
  d.title = "저장";
  d.directory = dir.string();
  d.file_name = "report.zip";
  // The outer optional says whether the callback has run, the inner one is its answer. Both are
  // needed to tell "not answered yet" from "cancelled".
  std::optional<std::optional<std::vector<std::string>>> answer;
  show_file_dialog(nullptr, d, [&](auto paths) { answer = std::move(paths); });
  GtkWidget* w = nullptr;
  ASSERT_TRUE(iterate_until([&] { return (w = toplevel_of_type(GTK_TYPE_FILE_CHOOSER_DIALOG)) != nullptr; }));
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(w)), "저장");
  // A newly allocated string, which the caller frees.
  gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(w));
  EXPECT_STREQ(name, "report.zip");
  g_free(name);
  // The chooser loads its folder asynchronously; this lets it settle before the accepted path is
  // put together from folder and name.
  iterate(100);
  gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_ACCEPT);
  ASSERT_TRUE(iterate_until([&] { return answer.has_value(); }));
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ((**answer), std::vector<std::string>{(dir / "report.zip").string()});

  // Cancelled: nothing.
  answer.reset();
  d.mode = FileDialog::Mode::OpenFolder;
  show_file_dialog(nullptr, d, [&](auto paths) { answer = std::move(paths); });
  // w still holds the first dialog's pointer, but each probe overwrites it before it is compared.
  ASSERT_TRUE(iterate_until([&] { return (w = toplevel_of_type(GTK_TYPE_FILE_CHOOSER_DIALOG)) != nullptr; }));
  gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_CANCEL);
  ASSERT_TRUE(iterate_until([&] { return answer.has_value(); }));
  // The callback ran and passed an empty inner optional.
  EXPECT_FALSE(answer->has_value());
  fs::remove_all(dir);
}

// A 4 by 4 image, encoded in memory. The fill colour is RGBA, so 0x000000ff is opaque black. The
// encoder allocates buf, so it is copied and then released with g_free.
std::vector<std::uint8_t> tiny_png() {
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 4, 4);
  gdk_pixbuf_fill(pb, 0x000000ff);
  gchar* buf = nullptr;
  gsize len = 0;
  gdk_pixbuf_save_to_buffer(pb, &buf, &len, "png", nullptr, nullptr);
  std::vector<std::uint8_t> out(buf, buf + len);
  g_free(buf);
  g_object_unref(pb);
  return out;
}

// The test's own watcher; its calls to the indicator keep this thread's main loop turning.
class FakeWatcher : public testing::FakeStatusNotifierWatcher {
 public:
  using FakeStatusNotifierWatcher::FakeStatusNotifierWatcher;
  // The indicator is served by this same thread, so a wait that did not turn the loop would hold
  // up the very answer it waits for. The caller releases the result, which it must check for null.
  GVariant* call(const std::string& bus, const std::string& path, const char* iface, const char* method,
                 GVariant* params) {
    return FakeStatusNotifierWatcher::call(bus, path, iface, method, params, [] { iterate(5); });
  }
};

// Takes the whole GetAll reply, a tuple whose first child is the dictionary. A missing key or a
// value of another type gives "". Object paths are accepted beside strings because "Menu" is one.
// The text is copied into out before its variant is released.
std::string property(GVariant* all, const char* key) {
  GVariant* dict = g_variant_get_child_value(all, 0);
  GVariant* v = g_variant_lookup_value(dict, key, nullptr);
  std::string out = v && g_variant_is_of_type(v, G_VARIANT_TYPE_STRING)        ? g_variant_get_string(v, nullptr)
                    : v && g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH) ? g_variant_get_string(v, nullptr)
                                                                               : "";
  if (v) g_variant_unref(v);
  g_variant_unref(dict);
  return out;
}

TEST_F(GtkPluginsE2E, TrayIconRegistersWithTheHostAndReportsMenuClicks) {
  testing::PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  const fs::path icons = fs::temp_directory_path() / ("vantu-tray-" + std::to_string(::getpid()));

  std::vector<std::string> events;
  // Created after the bus address is in the environment, so that session bus connections opened
  // from here on go to the private bus.
  GtkTrays trays([&](const MenuEvent& e) { events.push_back(e.id); }, icons);
  Menu menu;
  menu.items = {MenuItem::normal("open", "vantu 열기"), MenuItem::separator(), MenuItem::normal("quit", "vantu 종료")};
  auto icon = trays.create({.id = "vantu",
                            .icon_png = tiny_png(),
                            .icon_name = {},
                            .tooltip = "vantu",
                            .title = "● 2 · 답 1",
                            .menu = menu});
  ASSERT_TRUE(icon.ok()) << icon.error().text();
  // An id already in use is refused, while the first icon stays.
  EXPECT_FALSE(
      trays.create({.id = "vantu", .icon_png = {}, .icon_name = {}, .tooltip = {}, .title = {}, .menu = {}}).ok());
  // The file is named after the id. That is why the host is later given "vantu" as the icon name
  // and this folder as the theme path.
  EXPECT_TRUE(fs::exists(icons / "vantu.png"));

  // The host comes after the icon, once the indicator has its bus connection. With a host already there, the
  // indicator library can find it before that connection has arrived and then never registers (a race in the
  // library that shows under load).
  iterate(500);
  FakeWatcher watcher(bus.address());
  ASSERT_TRUE(iterate_until([&] { return watcher.item().has_value(); }, 15000));
  auto [name, path] = *watcher.item();
  GVariant* all = watcher.call(name, path, "org.freedesktop.DBus.Properties", "GetAll",
                               g_variant_new("(s)", "org.kde.StatusNotifierItem"));
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(property(all, "Id"), "vantu");
  EXPECT_EQ(property(all, "IconName"), "vantu");
  EXPECT_EQ(property(all, "IconThemePath"), icons.string());
  // The object path under which the menu is exported; the layout and click calls below go to it,
  // not to the item's own path.
  const std::string menu_path = property(all, "Menu");
  g_variant_unref(all);

  // Replace the menu, then find "open" in the exported layout and click it as a host would.
  menu.items.insert(menu.items.begin(), MenuItem::normal("tray-status", "실행 중 2"));
  ASSERT_TRUE((*icon)->set_menu(menu).ok());
  ASSERT_TRUE((*icon)->set_title(std::nullopt).ok());
  iterate(100);
  // Parent 0 is the root, depth -1 asks for all levels, and the empty list of names asks for all
  // properties.
  GVariant* layout = watcher.call(name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                                  g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  ASSERT_NE(layout, nullptr);
  // The reply is a revision followed by the root item, and an item is its id, its properties and
  // its children: hence child 1, then child 2.
  GVariant* root = g_variant_get_child_value(layout, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  std::vector<std::string> labels;
  // Stays -1 if no label matches, which stops the test before it clicks a wrong id.
  int open_id = -1;
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* item = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    // "@" gives props as a new reference to release below; the null skips the item's own children.
    g_variant_get(item, "(i@a{sv}av)", &id, &props, nullptr);
    const char* label = nullptr;
    // "&s" borrows the text from props, so it is copied before props is released. The separator
    // has no label and is passed over, which leaves three labels for four items.
    if (g_variant_lookup(props, "label", "&s", &label)) {
      labels.emplace_back(label);
      if (std::string(label) == "vantu 열기") open_id = id;
    }
    g_variant_unref(props);
    g_variant_unref(item);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  g_variant_unref(layout);
  EXPECT_EQ(labels, (std::vector<std::string>{"실행 중 2", "vantu 열기", "vantu 종료"}));
  ASSERT_GE(open_id, 0);
  GVariant* r = watcher.call(name, menu_path, "com.canonical.dbusmenu", "Event",
                             g_variant_new("(isvu)", open_id, "clicked", g_variant_new_int32(0), 0u));
  if (r) g_variant_unref(r);
  // The click reaches the callback through the main loop, so the reply to the call alone does not
  // prove that it arrived.
  EXPECT_TRUE(iterate_until([&] { return !events.empty(); }));
  EXPECT_EQ(events, std::vector<std::string>{"open"});
  fs::remove_all(icons);
}

TEST_F(GtkPluginsE2E, TrayWithoutAHostIsNotAnError) {
  testing::PrivateBus bus;  // a bus with no tray host on it
  ASSERT_TRUE(bus.ok());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  // No click can come without a host, so the event callback is left empty.
  GtkTrays trays({}, fs::temp_directory_path() / ("vantu-tray-none-" + std::to_string(::getpid())));
  // Takes the icon by name from the theme, with no PNG bytes, unlike the test above.
  auto icon = trays.create(
      {.id = "vantu", .icon_png = {}, .icon_name = "dialog-information", .tooltip = "vantu", .title = {}, .menu = {}});
  ASSERT_TRUE(icon.ok()) << icon.error().text();
  // Gives a failed search for a host time to surface before the setters are tried.
  iterate(200);
  Menu menu;
  menu.items = {MenuItem::normal("open", "vantu 열기")};
  EXPECT_TRUE((*icon)->set_menu(menu).ok());
  EXPECT_TRUE((*icon)->set_title("● 1").ok());
  EXPECT_TRUE((*icon)->set_tooltip("vantu — 실행 중 1").ok());
  // The same object that create returned, still held under its id.
  EXPECT_EQ(trays.get("vantu"), *icon);
}

}  // namespace
}  // namespace vantu::framework::gtk
