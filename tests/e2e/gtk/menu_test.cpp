// Keys end to end: the menu bar's shortcuts fire menu events and plain clipboard keys stay with the page; keys a
// window holds reach its page in order once handed over.
#include "tests/e2e/gtk/harness.hpp"

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace vantu::framework::e2e {
namespace {

using namespace std::chrono_literals;

// The menu bar's shortcuts fire menu events, but plain Ctrl+C stays with the page even when an item names it.
TEST(GtkBackend, MenuShortcutsLeaveClipboardKeysToThePage) {
  Harness h;
  h.menu = Menu{{MenuItem::submenu("File", {MenuItem::normal("reload", "Reload", "CmdOrCtrl+Shift+K"),
                                            MenuItem::normal("copy-thing", "Copy thing", "CmdOrCtrl+C"),
                                            MenuItem::separator(), MenuItem::predefined_item(PredefinedItem::Copy)})}};
  h.vantu_pages["localhost/keys.html"] = R"(<!doctype html><input id="i" autofocus><script>
document.addEventListener('keydown', (e) => {
  if (e.ctrlKey && e.key.length === 1) window.__VANTU__.core.invoke('key', { key: (e.shiftKey ? 'shift+' : '') + e.key.toLowerCase() });
});
document.getElementById('i').focus();
</script>)";
  std::thread typist;
  h.on_setup = [&](App& a) {
    auto built = WindowBuilder(a, "main", WebviewUrl::url("vantu://localhost/keys.html"))
                     .title("vantu-menu-test")
                     .on_page_load([&](Window& w, const PageLoadEvent& e) {
                       if (e.stage != PageLoadEvent::Stage::Finished) return;
                       App* app = &w.app();
                       typist = std::thread([app] {
                         const int rc = std::system(
                             "xdotool search --sync --name '^vantu-menu-test$' windowfocus --sync "
                             "key --delay 100 ctrl+shift+k ctrl+c");
                         EXPECT_EQ(rc, 0);
                         std::this_thread::sleep_for(700ms);
                         app->exit(0);
                       });
                     })
                     .build();
    ASSERT_TRUE(built);
  };
  const int code = h.run();
  if (typist.joinable()) typist.join();
  ASSERT_EQ(code, 0);
  EXPECT_EQ(h.menu_clicks, std::vector<std::string>{"reload"});
  EXPECT_EQ(h.keys, std::vector<std::string>{"c"});  // Ctrl+Shift+K was the menu's
}

// Keys typed while the window holds them stay out of the page, then reach its field in the order they were typed.
TEST(GtkBackend, HeldKeysReachThePageInOrderOnceHandedOver) {
  Harness h;
  h.vantu_pages["localhost/field.html"] = R"(<!doctype html><input id="i" autofocus><script>
const i = document.getElementById('i');
i.addEventListener('input', () => window.__VANTU__.core.invoke('key', { key: i.value }));
i.focus();
</script>)";
  const auto typed = [&] {
    std::lock_guard lock(h.mu);
    return h.keys;
  };
  std::vector<std::string> while_held;
  std::thread typist;
  h.on_setup = [&](App& a) {
    auto built =
        WindowBuilder(a, "main", WebviewUrl::url("vantu://localhost/field.html"))
            .title("vantu-hold-test")
            .on_page_load([&](Window& w, const PageLoadEvent& e) {
              if (e.stage != PageLoadEvent::Stage::Finished) return;
              EXPECT_TRUE(w.hold_keys(true));
              App* app = &w.app();
              typist = std::thread([&, app] {
                const int rc = std::system(
                    "xdotool search --sync --name '^vantu-hold-test$' windowfocus --sync type --delay 40 'a1+b'");
                EXPECT_EQ(rc, 0);
                // Long enough for the keys to have reached the window: none of them may reach the page.
                std::this_thread::sleep_for(700ms);
                while_held = typed();
                app->run_on_main_sync([app] { EXPECT_TRUE(app->get_window("main")->hold_keys(false)); });
                for (int i = 0; i < 200 && (typed().empty() || typed().back() != "a1+b"); ++i)
                  std::this_thread::sleep_for(50ms);
                app->exit(0);
              });
            })
            .build();
    ASSERT_TRUE(built);
  };
  const int code = h.run();
  if (typist.joinable()) typist.join();
  ASSERT_EQ(code, 0);
  EXPECT_EQ(while_held, std::vector<std::string>{});
  EXPECT_EQ(typed(), (std::vector<std::string>{"a", "a1", "a1+", "a1+b"}));
}

// A key press the page leaves comes back through GTK for the window's own keys; when the window was hidden
// meanwhile (a chord's Control, the chord putting the window away) GTK drops it, and the engine's mark that lets
// the press it expects back pass by its page stays. The first key typed after the window shows again still
// reaches the page.
TEST(GtkBackend, AKeyLeftByThePageWhileTheWindowHidesCostsNoLaterKey) {
  Harness h;
  h.vantu_pages["localhost/field.html"] = R"(<!doctype html><input id="i" autofocus><script>
const i = document.getElementById('i');
const say = (key) => window.__VANTU__.core.invoke('key', { key });
document.addEventListener('keydown', (e) => {
  if (e.key !== 'Control') return;
  say('Control');
  // Left to the host well after the window has gone.
  const until = Date.now() + 2500;
  while (Date.now() < until) {}
  setTimeout(() => say('answered'), 0);
});
i.addEventListener('input', () => say(i.value));
i.focus();
</script>)";
  const auto typed = [&] {
    std::lock_guard lock(h.mu);
    return h.keys;
  };
  const auto has = [&](const std::string& key) {
    const auto keys = typed();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  };
  const auto wait_until = [](auto&& done) {
    for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(50ms);
  };
  std::thread typist;
  h.on_setup = [&](App& a) {
    auto built =
        WindowBuilder(a, "main", WebviewUrl::url("vantu://localhost/field.html"))
            .title("vantu-stale-key-test")
            .on_page_load([&](Window& w, const PageLoadEvent& e) {
              if (e.stage != PageLoadEvent::Stage::Finished) return;
              App* app = &w.app();
              typist = std::thread([&, app] {
                EXPECT_EQ(std::system("xdotool search --sync --name '^vantu-stale-key-test$' windowfocus --sync "
                                      "keydown ctrl"),
                          0);
                wait_until([&] { return has("Control"); });
                app->run_on_main_sync([&, app] {
                  EXPECT_TRUE(app->get_window("main")->hide());
                  std::lock_guard lock(h.mu);
                  h.keys.emplace_back("hidden");
                });
                EXPECT_EQ(std::system("xdotool keyup ctrl"), 0);
                wait_until([&] { return has("answered"); });
                app->run_on_main_sync([app] { EXPECT_TRUE(app->get_window("main")->show()); });
                EXPECT_EQ(std::system("xdotool search --sync --onlyvisible --name '^vantu-stale-key-test$' "
                                      "windowfocus --sync type --delay 60 'ab'"),
                          0);
                wait_until([&] { return has("ab"); });
                app->exit(0);
              });
            })
            .build();
    ASSERT_TRUE(built);
  };
  const int code = h.run();
  if (typist.joinable()) typist.join();
  ASSERT_EQ(code, 0);
  const auto keys = typed();
  const auto at = [&](const std::string& key) { return std::find(keys.begin(), keys.end(), key) - keys.begin(); };
  // The page's answer came after the window had gone, or this ran without the race it is about.
  ASSERT_LT(at("hidden"), at("answered")) << "the page answered before the window was hidden";
  EXPECT_EQ(std::vector<std::string>(keys.begin() + at("answered") + 1, keys.end()),
            (std::vector<std::string>{"a", "ab"}));
}

}  // namespace
}  // namespace vantu::framework::e2e
