// The palette panel of the assembled application on the GTK backend, on a 1920 x 1080 Xvfb display with a
// compositor: the console opens it at its place over the window in front, focusing the console hides it, and
// an application's icon comes from the icon theme as a PNG.
#include <gtest/gtest.h>

#include <thread>

#include "platform/linux/gtk_file_icons.hpp"
#include "src/app/state.hpp"
#include "src/capture/call.hpp"
#include "src/palette/palette.hpp"
#include "src/palette/panel.hpp"
#include "tests/e2e/support/assembled_gtk_app.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::testing {
namespace {

using namespace std::chrono_literals;

TEST(PalettePanelE2E, ComesUpAtItsPlaceAndHidesWhenAnotherWindowTakesTheFocus) {
  AssembledGtkApp e2e;
  Child compositor = Child::spawn({"xcompmgr"}, {}, e2e.tmp / "xcompmgr.out", e2e.tmp / "xcompmgr.err");
  ASSERT_NO_FATAL_FAILURE(e2e.install_signed_in_console());
  // An application of the user's, with an icon of the theme.
  const fs::path entry = e2e.tmp / "data/applications/e2e-editor.desktop";
  write_file(entry, "[Desktop Entry]\nType=Application\nName=E2E Editor\nExec=true\nIcon=dialog-information\n");
  // Icons drawn as the program draws them.
  e2e.adjust = [](main::Options& options) {
    options.services.palette_desktop = [](framework::App& app) {
      palette::Desktop desktop;
      desktop.icons = std::make_shared<platform::gtk::GtkFileIcons>(
          [&app](std::function<void()> fn) { app.run_on_main_sync(std::move(fn)); });
      return desktop;
    };
  };
  ASSERT_NO_FATAL_FAILURE(e2e.build("main", "vantu://localhost/"));

  const int code = e2e.run([&]() -> int {
    framework::App& app = *e2e.app;
    if (!eventually(
            [&] {
              auto st = app.try_state<state::AppState>();
              return st && st->console_ready.load();
            },
            30s))
      return 1;
    const auto palette = [&] {
      framework::WindowState out;
      app.run_on_main_sync([&] {
        if (auto w = app.get_window("palette"))
          if (auto st = w->state()) out = *st;
      });
      return out;
    };
    app.run_on_main_sync(
        [&] { (void)app.get_window("main")->eval("window.__VANTU__.core.invoke('host_palette_open')"); });
    if (!eventually(
            [&] {
              auto st = palette();
              return st.visible && st.focused;
            },
            15s)) {
      ADD_FAILURE() << "the palette did not come up with the keyboard: visible " << palette().visible << ", focused "
                    << palette().focused;
      return 3;
    }
    framework::LogicalPosition expected;
    app.run_on_main_sync([&] { expected = palette::panel_position(*app.primary_monitor()); });
    const auto at = palette().outer_position;
    EXPECT_NEAR(at.x, expected.x, 1);
    EXPECT_NEAR(at.y, expected.y, 1);
    EXPECT_TRUE(app.state<call::Calls>().palette_open.load());
    std::this_thread::sleep_for(500ms);
    e2e.screenshot("palette", "palette-panel", VANTU_E2E_SCREENSHOT_DIR, 1000);

    // The application's icon.
    auto png = palette::apps::icon_png(app, entry.string());
    if (!png) {
      ADD_FAILURE() << png.error().text();
    } else {
      const std::vector<std::uint8_t> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
      EXPECT_TRUE(png->size() > 8 && std::equal(signature.begin(), signature.end(), png->begin()));
    }

    app.run_on_main_sync([&] { (void)app.get_window("main")->set_focus(); });
    if (!eventually([&] { return !palette().visible; }, 10s)) {
      ADD_FAILURE() << "the palette stayed up after another window took the focus";
      return 4;
    }
    EXPECT_FALSE(app.state<call::Calls>().palette_open.load());
    return 0;
  });
  EXPECT_EQ(code, 0) << e2e.log();
}

}  // namespace
}  // namespace vantu::testing
