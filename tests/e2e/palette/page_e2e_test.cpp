// The palette page of the assembled application on the GTK backend under Xvfb with a compositor: its search, chat
// and clipboard surfaces, photographed in the colour scheme the environment asks for (VANTU_E2E_SCHEME names the
// pictures: "light" or "dark").
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "src/app/state.hpp"
#include "src/palette/palette.hpp"
#include "src/palette/palette_panel.hpp"
#include "tests/e2e/support/assembled_gtk_app.hpp"
#include "tests/support/private_bus.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using namespace std::chrono_literals;

// What the page shows: its surface, its rows and what the input holds.
std::string page_probe(int seq) {
  // A missing element falls back to an empty object, so the probe reports an empty surface or text
  // where it would otherwise throw. Rows and chat cards are counted separately because the chat
  // surface is recognised by its cards.
  return "window.__VANTU__.core.invoke('" + std::string(ReportPlugin::kCommand) + "', {seq: " + std::to_string(seq) +
         ", surface: (document.querySelector('#surfaces .tab.on') || {}).dataset?.surface || '', rows: "
         "document.querySelectorAll('#list .row').length, cards: document.querySelectorAll('#list .chat-card').length, "
         "empty: (document.querySelector('#list .empty') || {}).textContent || ''})";
}

// The event bubbles so that listeners above the input hear it too, and is cancelable so that a
// handler's preventDefault() takes effect.
std::string key_script(const std::string& key) {
  return "document.getElementById('q').dispatchEvent(new KeyboardEvent('keydown', {key: '" + key +
         "', bubbles: true, cancelable: true}))";
}

TEST(PalettePageE2E, SearchChatAndClipboardSurfaces) {
  // The variable only goes into the picture names, such as palette-search-dark; nothing here
  // switches the scheme itself. Unset, it counts as "light".
  const char* env = std::getenv("VANTU_E2E_SCHEME");
  const std::string scheme = env != nullptr ? env : "light";
  AssembledGtkApp e2e;
  // X11 blends translucent windows only while a compositor runs, so it is started before the
  // application is built.
  Child compositor = Child::spawn({"xcompmgr"}, {}, e2e.tmp / "xcompmgr.out", e2e.tmp / "xcompmgr.err");
  ASSERT_NO_FATAL_FAILURE(e2e.install_signed_in_console());
  ASSERT_NO_FATAL_FAILURE(e2e.build("palette", "vantu://localhost/__vantu/palette"));

  const int code = e2e.run([&]() -> int {
    framework::App& app = *e2e.app;
    if (!eventually(
            [&] {
              // The state may not be there yet while the application starts, hence the check
              // before the flag is read.
              auto st = app.try_state<state::AppState>();
              return st && st->console_ready.load();
            },
            30s))
      return 1;
    palette::PaletteIndex index;
    index.agents = {{"a1", "아리", "ari", std::nullopt},
                    {"a2", "Bora", "bora", std::nullopt},
                    {"a3", "Coder", "coder", std::nullopt}};
    // Both conversations belong to agents listed above, a1 and a2, while a3 has none. Their flags
    // differ, and the chat surface is expected to show exactly one card.
    index.conversations = {{"c1", "a1", "주간 회의록 정리", true, false},
                           {"c2", "a2", "Quarterly report", false, true}};
    auto& state = app.state<palette::Palette>();
    palette::store_index(state, std::move(index));
    {
      // The block releases the lock before the blocking call to the main thread below; held across
      // it, the lock would deadlock with any main-thread code that takes it.
      std::lock_guard lock(state.loaded_mu);
      state.index_loaded_at = app.clock().mono();
    }
    app.run_on_main_sync([&] { palette::show_palette(app, std::nullopt, std::nullopt); });
    auto shown = e2e.await("palette", "the search surface with rows", page_probe,
                           [](const Json& r) { return r.value("surface", "") == "search" && r.value("rows", 0) > 0; });
    if (!shown) return 2;
    // The report speaks for the document, not for what has reached the screen, so the picture
    // waits a little longer.
    std::this_thread::sleep_for(600ms);
    e2e.screenshot("palette", "palette-search-" + scheme, VANTU_E2E_SCREENSHOT_DIR, 10000, 10);

    // The result of eval is dropped: if the key does not arrive, the wait for the chat surface
    // fails with code 3.
    app.run_on_main_sync([&] { (void)app.get_window("palette")->eval(key_script("Tab")); });
    if (!e2e.await("palette", "the chat surface", page_probe,
                   [](const Json& r) { return r.value("surface", "") == "chat" && r.value("cards", 0) == 1; }))
      return 3;
    std::this_thread::sleep_for(600ms);
    e2e.screenshot("palette", "palette-chat-" + scheme, VANTU_E2E_SCREENSHOT_DIR, 10000, 10);

    // Here the surface is named, unlike in the first call, which passed none and came up on
    // search. The palette has not been hidden in between.
    app.run_on_main_sync([&] { palette::show_palette(app, "clipboard", std::nullopt); });
    if (!e2e.await("palette", "the clipboard surface", page_probe,
                   [](const Json& r) { return r.value("surface", "") == "clipboard"; }))
      return 4;
    std::this_thread::sleep_for(600ms);
    e2e.screenshot("palette", "palette-clipboard-" + scheme, VANTU_E2E_SCREENSHOT_DIR, 10000, 10);
    return 0;
  });
  EXPECT_EQ(code, 0) << e2e.log();
}

}  // namespace
}  // namespace vantu::testing
