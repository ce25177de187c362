// The work island on the assembled application, on a private X display with a compositor: with the setting on and
// the console window not in front, a feed brings the pill up at the top centre of the screen (its screenshot lands
// in the screenshots folder), and a click on it opens the task in the console, which comes forward.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "src/capture/work_island.hpp"
#include "tests/e2e/support/assembled_gtk_app.hpp"
#include "tests/support/private_bus.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using namespace std::chrono_literals;

constexpr std::string_view kMain = "main";

TEST(WorkIslandE2E, AFeedShowsThePillAndAClickOpensTheTask) {
  AssembledGtkApp e2e;
  ASSERT_NO_FATAL_FAILURE(e2e.install_signed_in_console());
  std::ofstream(e2e.config_dir() / "settings.json") << R"({"onboardingCompleted": true, "workIsland": true})";
  // Transparent windows are drawn as such only with a compositor.
  Child compositor = Child::spawn({"xcompmgr"});
  ASSERT_TRUE(compositor.running());
  ASSERT_NO_FATAL_FAILURE(e2e.build(kMain, "vantu://localhost/"));

  const int code = e2e.run([&]() -> int {
    framework::App& app = *e2e.app;
    const auto state_of = [&](std::string_view label) {
      std::optional<framework::WindowState> state;
      app.run_on_main_sync([&] {
        if (auto w = app.get_window(label))
          if (auto s = w->state()) state = *s;
      });
      return state.value_or(framework::WindowState{});
    };
    if (!e2e.await(kMain, "the console ready", AssembledGtkApp::console_probe,
                   [](const Json& r) { return r.value("ready", 0) >= 1; }))
      return 1;

    // The user works in another window, away from the top of the screen.
    Status made;
    app.run_on_main_sync([&] {
      auto w = framework::WindowBuilder(app, "elsewhere", framework::WebviewUrl::url("vantu://localhost/"))
                   .position(200, 600)
                   .size(600, 300)
                   .build();
      if (w) (void)(*w)->set_focus();
      else made = w.error();
    });
    if (!made) return 2;
    if (!eventually([&] { return !state_of(kMain).focused; }, 10s)) return 3;

    work_island::update(app, {1, 0, {{"보고서 정리", "/tasks/7", true}}});
    if (!eventually([&] { return state_of(work_island::kLabel).visible; }, 30s)) return 4;
    const auto island = state_of(work_island::kLabel);
    EXPECT_FALSE(island.focused) << "the island never takes the focus when it comes up";
    // 340 points wide, centred on the 1280-pixel screen's top edge.
    EXPECT_EQ(island.outer_position, (framework::PhysicalPosition{470, 0}));
    e2e.screenshot(work_island::kLabel, "work-island", VANTU_E2E_SCREENSHOT_DIR, 2000, 40);

    // A click on the pill (36 px tall, 6 px below the window's top) opens the task in the console.
    ClickTarget::click(640, 24);
    auto opened = e2e.await(kMain, "the task opened", AssembledGtkApp::console_probe, [](const Json& r) {
      for (const auto& a : r.value("actions", Json::array()))
        if (a.value("action", "") == "navigate" && a.value("path", "") == "/tasks/7") return true;
      return false;
    });
    if (!opened) return 5;
    EXPECT_TRUE(eventually(
        [&] {
          const auto main = state_of(kMain);
          return main.visible && main.focused;
        },
        10s))
        << "the console comes forward";
    // In front again, the console hides the island.
    EXPECT_TRUE(eventually([&] { return !state_of(work_island::kLabel).visible; }, 10s));
    return ::testing::Test::HasFailure() ? 6 : 0;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace vantu::testing
