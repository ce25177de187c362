// The gadget's status item of the assembled application on the GTK backend, registered on a private bus with a
// watcher of the test's own, on a private display: its image, tooltip and title as a host reads them, the window
// dropped down below a click and taken away by a second one, its menu's hide entry that removes the item and saves
// the setting, and the item unseen without a watcher.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <regex>
#include <thread>

#include "framework/gtk/plugins/tray_gtk.hpp"
#include "src/app/state.hpp"
#include "src/desktop/gadget_status.hpp"
#include "tests/e2e/support/assembled_gtk_app.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/status_notifier_watcher.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using namespace std::chrono_literals;

// A property of the item's GetAll answer.
GVariant* property(GVariant* all, const char* key) {
  GVariant* dict = g_variant_get_child_value(all, 0);
  GVariant* v = g_variant_lookup_value(dict, key, nullptr);
  g_variant_unref(dict);
  return v;
}

std::string text_property(GVariant* all, const char* key) {
  GVariant* v = property(all, key);
  std::string out =
      v && (g_variant_is_of_type(v, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(v, G_VARIANT_TYPE_OBJECT_PATH))
          ? g_variant_get_string(v, nullptr)
          : "";
  if (v) g_variant_unref(v);
  return out;
}

// The dbusmenu id of the entry with that label, or -1.
int menu_id(GVariant* layout, const std::string& wanted) {
  GVariant* root = g_variant_get_child_value(layout, 1);
  GVariant* children = g_variant_get_child_value(root, 2);
  int found = -1;
  for (gsize i = 0; i < g_variant_n_children(children) && found < 0; ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* item = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get(item, "(i@a{sv}av)", &id, &props, nullptr);
    const char* label = nullptr;
    if (g_variant_lookup(props, "label", "&s", &label) && wanted == label) found = id;
    g_variant_unref(props);
    g_variant_unref(item);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(root);
  return found;
}

// The program's own tray: status items on the session bus.
void use_real_trays(AssembledGtkApp& e2e) {
  e2e.adjust = [&e2e](main::Options& options) {
    options.services.trays = [&e2e](framework::App& app) -> std::shared_ptr<framework::plugins::Trays> {
      auto trays = std::make_shared<framework::gtk::GtkTrays>(
          [&app](const framework::MenuEvent& e) { app.handle_menu_event(e); }, e2e.tmp / "runtime" / "icons");
      trays->set_monitors([&app] { return app.available_monitors(); });
      return trays;
    };
  };
}

// The gadget's item among those registered, as (service, path).
std::optional<std::pair<std::string, std::string>> gadget_item(FakeStatusNotifierWatcher& watcher) {
  std::optional<std::pair<std::string, std::string>> found;
  for (const auto& [s, p] : watcher.items()) {
    GVariant* id = watcher.call(s, p, "org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", "org.kde.StatusNotifierItem", "Id"));
    if (!id) continue;
    GVariant* inner = nullptr;
    g_variant_get(id, "(v)", &inner);
    if (std::string_view(g_variant_get_string(inner, nullptr)) == "vantu-gadget") found = {s, p};
    g_variant_unref(inner);
    g_variant_unref(id);
  }
  return found;
}

TEST(GadgetE2E, TheItemDropsTheWindowDownAndItsMenuTakesItAway) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  auto watcher = std::make_unique<FakeStatusNotifierWatcher>(bus.address());

  AssembledGtkApp e2e("vantu_desktop=debug");
  fs::create_directories(e2e.config_dir());
  std::ofstream(e2e.config_dir() / "settings.json") << R"({"gadget": {"menuBar": true, "title": "cpuMemory"}})";
  use_real_trays(e2e);
  ASSERT_NO_FATAL_FAILURE(e2e.build("gadget", "vantu://localhost/__vantu/gadget"));

  const int code = e2e.run([&]() -> int {
    framework::App& app = *e2e.app;
    // The application's tray registers too; the gadget's item is the one that names itself so.
    std::optional<std::pair<std::string, std::string>> found;
    EXPECT_TRUE(eventually([&] { return (found = gadget_item(*watcher)).has_value(); }, 20s)) << "the item registers";
    if (!found) return 2;
    const std::string& service = found->first;
    const std::string& path = found->second;

    // What a host reads: the drawn image, the tooltip, and the live title as its label.
    std::string label;
    EXPECT_TRUE(eventually(
        [&] {
          GVariant* all = watcher->call(service, path, "org.freedesktop.DBus.Properties", "GetAll",
                                        g_variant_new("(s)", "org.kde.StatusNotifierItem"));
          if (!all) return false;
          label = text_property(all, "XAyatanaLabel");
          g_variant_unref(all);
          return !label.empty();
        },
        10s));
    EXPECT_TRUE(std::regex_match(label, std::regex(R"(^\d+% · \d+%$)"))) << label;
    GVariant* all = watcher->call(service, path, "org.freedesktop.DBus.Properties", "GetAll",
                                  g_variant_new("(s)", "org.kde.StatusNotifierItem"));
    if (!all) return 3;
    EXPECT_EQ(text_property(all, "Id"), "vantu-gadget");
    EXPECT_EQ(text_property(all, "Title"), "vantu 가젯 — 시스템 정보");
    GVariant* tooltip = property(all, "ToolTip");
    const char* tip = nullptr;
    if (tooltip) g_variant_get_child(tooltip, 2, "&s", &tip);
    EXPECT_STREQ(tip, "vantu 가젯 — 시스템 정보");
    GVariant* is_menu = property(all, "ItemIsMenu");
    EXPECT_FALSE(is_menu && g_variant_get_boolean(is_menu));
    GVariant* pixmaps = property(all, "IconPixmap");
    EXPECT_TRUE(pixmaps && g_variant_n_children(pixmaps) == 1);
    if (!pixmaps || g_variant_n_children(pixmaps) != 1) return 6;
    gint32 width = 0, height = 0;
    GVariant* bytes = nullptr;
    g_variant_get_child(pixmaps, 0, "(ii@ay)", &width, &height, &bytes);
    EXPECT_EQ(width, 36);
    EXPECT_EQ(height, 36);
    gsize size = 0;
    const auto* argb = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
    EXPECT_EQ(size, 36u * 36 * 4);
    if (size != 36u * 36 * 4) return 7;
    const auto at = [&](int x, int y) { return argb + (y * 36 + x) * 4; };
    EXPECT_EQ(at(5, 19)[0], 255) << "opaque, alpha first";
    EXPECT_EQ((std::array<int, 3>{at(5, 19)[1], at(5, 19)[2], at(5, 19)[3]}), (std::array<int, 3>{0x2e, 0x88, 0xf0}))
        << "the application's blue, for hosts that draw neither the symbolic icon nor a template";
    EXPECT_EQ(at(5, 18)[0], 0);
    const std::string menu_path = text_property(all, "Menu");
    for (GVariant* v : {tooltip, is_menu, pixmaps, bytes, all})
      if (v) g_variant_unref(v);

    // A host's click at the top right: the window drops 4 points below the display's top, 8 points from its edge.
    EXPECT_TRUE(eventually(
        [&] {
          bool shown = false;
          app.run_on_main_sync([&] { shown = gadget::status(app).menu_bar_shown == true; });
          return shown;
        },
        10s))
        << "the watcher lists the item and a host shows it";
    auto window = app.get_window("gadget");
    if (!window) return 4;
    GVariant* r =
        watcher->call(service, path, "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 1270, 10));
    if (r) g_variant_unref(r);
    EXPECT_TRUE(eventually([&] { return window->is_visible().value_or(false); }, 10s)) << "shown";
    EXPECT_TRUE(eventually(
        [&] {
          auto p = window->outer_position();
          return p && p->x == 1280 - 348 && p->y == 4;
        },
        5s))
        << "placed below the click";
    std::this_thread::sleep_for(400ms);
    r = watcher->call(service, path, "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 1270, 10));
    if (r) g_variant_unref(r);
    EXPECT_TRUE(eventually([&] { return !window->is_visible().value_or(true); }, 10s)) << "a second click hides it";

    // The item's own menu: "트레이에서 숨기기" saves the setting and the item leaves the watcher.
    GVariant* layout = watcher->call(service, menu_path, "com.canonical.dbusmenu", "GetLayout",
                                     g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!layout) return 5;
    EXPECT_GE(menu_id(layout, "가젯 설정…"), 0);
    const int hide = menu_id(layout, "트레이에서 숨기기");
    g_variant_unref(layout);
    EXPECT_GE(hide, 0);
    r = watcher->call(service, menu_path, "com.canonical.dbusmenu", "Event",
                      g_variant_new("(isvu)", hide, "clicked", g_variant_new_int32(0), 0u));
    if (r) g_variant_unref(r);
    EXPECT_TRUE(eventually(
        [&] {
          const auto items = watcher->items();
          return std::none_of(items.begin(), items.end(), [&](const auto& i) { return i.first == service; });
        },
        10s))
        << "the item is gone";
    EXPECT_FALSE(state::settings_snapshot(app.state<state::AppState>()).gadget.menu_bar);
    std::ifstream saved(e2e.config_dir() / "settings.json");
    EXPECT_FALSE(Json::parse(saved)["gadget"]["menuBar"].get<bool>());

    // With no watcher on the bus the item exists unseen.
    watcher.reset();
    gadget::GadgetPatch on;
    on.menu_bar = true;
    auto status = shortcuts::apply_gadget_settings(app, on);
    EXPECT_TRUE(status.ok());
    std::this_thread::sleep_for(300ms);
    app.run_on_main_sync([&] {
      auto now = gadget::status(app);
      EXPECT_EQ(now.menu_bar_shown, std::optional<bool>(false));
    });
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  EXPECT_EQ(code, 0);
}

// What the page shows, reported to the test.
std::string page_probe(int seq) {
  return R"JS((() => {
  const api = window.__VANTU__;
  if (!api || !document.body) return;
  api.core.invoke(')JS" +
         std::string(ReportPlugin::kCommand) + R"JS(', {
    seq: )JS" +
         std::to_string(seq) + R"JS(,
    sections: [...document.querySelectorAll('#sections > .section')].map((s) => s.dataset.module),
    body: Math.ceil(document.body.getBoundingClientRect().height),
    inner: window.innerHeight,
    dark: matchMedia('(prefers-color-scheme: dark)').matches,
    lang: document.documentElement.lang,
    buttons: document.querySelectorAll('#footer button').length,
    utilities: [...document.querySelectorAll('#footer button.utility')].map((b) => b.title),
  });
})();)JS";
}

TEST(GadgetE2E, ThePageDrawsARealReadingAndSizesItsWindow) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  FakeStatusNotifierWatcher watcher(bus.address());
  AssembledGtkApp e2e;
  ASSERT_TRUE(AssembledGtkApp::compile_korean_locale(e2e.tmp / "locales"));
  ScopedEnv env{"LOCPATH", "LC_ALL", "LANGUAGE", "XDG_DATA_DIRS"};
  ScopedEnv::set("LOCPATH", (e2e.tmp / "locales").c_str());
  ScopedEnv::set("LC_ALL", "ko_KR.UTF-8");
  ScopedEnv::set("LANGUAGE", nullptr);
  fs::create_directories(e2e.config_dir());
  std::ofstream(e2e.config_dir() / "settings.json") << R"({"gadget": {"menuBar": true}})";
  // Of the utilities, this computer has a terminal only.
  ScopedEnv::set("XDG_DATA_DIRS", (e2e.tmp / "no-system-entries").c_str());
  fs::create_directories(e2e.tmp / "data" / "applications");
  std::ofstream(e2e.tmp / "data" / "applications" / "org.gnome.Terminal.desktop")
      << "[Desktop Entry]\nType=Application\nName=Terminal\nName[ko]=터미널 앱\nExec=true\n";
  use_real_trays(e2e);
  ASSERT_NO_FATAL_FAILURE(e2e.build("gadget", "vantu://localhost/__vantu/gadget"));

  const int code = e2e.run([&]() -> int {
    framework::App& app = *e2e.app;
    std::optional<std::pair<std::string, std::string>> found;
    if (!eventually([&] { return (found = gadget_item(watcher)).has_value(); }, 20s)) return 2;
    auto window = app.get_window("gadget");
    if (!window) return 3;
    // Right away: the window may show before its page has loaded.
    GVariant* r = watcher.call(found->first, found->second, "org.kde.StatusNotifierItem", "Activate",
                               g_variant_new("(ii)", 1000, 10));
    if (r) g_variant_unref(r);
    if (!eventually([&] { return window->is_visible().value_or(false); }, 10s)) return 4;

    // Sections from a real reading, and the window as high as the page.
    auto shown = e2e.await("gadget", "the sections of a reading", page_probe, [](const Json& p) {
      const auto& s = p["sections"];
      return s.size() >= 3 && s[0] == "cpu" && p.value("body", 0) == p.value("inner", -1);
    });
    if (!shown) return 5;
    EXPECT_EQ((*shown)["lang"], "ko");
    EXPECT_EQ((*shown)["buttons"], 2) << "the installed utility and the settings";
    EXPECT_EQ((*shown)["utilities"], Json::array({"터미널 앱"}));
    const int body = (*shown)["body"].get<int>();
    EXPECT_GE(body, 120);
    EXPECT_LE(body, 1024 - 60);
    e2e.screenshot("gadget", "gadget-light", VANTU_E2E_SCREENSHOT_DIR, 10000, 10);

    // The dark scheme, as the desktop asks for it.
    app.run_on_main_sync(
        [] { g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr); });
    if (!e2e.await("gadget", "the dark scheme", page_probe, [](const Json& p) { return p.value("dark", false); }))
      return 6;
    std::this_thread::sleep_for(2500ms);  // a reading drawn in the dark colours
    e2e.screenshot("gadget", "gadget-dark", VANTU_E2E_SCREENSHOT_DIR, 10000, 10);

    // Escape on the page hides the window.
    Child::spawn({"xdotool", "key", "Escape"}).wait();
    EXPECT_TRUE(eventually([&] { return !window->is_visible().value_or(true); }, 10s)) << "Escape hides it";
    return ::testing::Test::HasFailure() ? 1 : 0;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace vantu::testing
