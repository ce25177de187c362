// Push-to-talk on the assembled application, on a private X display with a compositor and a Korean web view: the
// voice chord brings the recording indicator up at the top centre of the screen, saying honestly that speech
// recognition cannot be used here (its screenshot lands in the screenshots folder), without taking the focus, and a
// click on it reaches the window beneath.
#include <gtest/gtest.h>

#include <string>

#include "framework/plugins/plugins.hpp"
#include "src/capture/recording.hpp"
#include "src/desktop/shortcuts.hpp"
#include "tests/e2e/support/assembled_gtk_app.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/scoped_env.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using namespace std::chrono_literals;

constexpr std::string_view kIndicator = recording::kLabel;

std::string indicator_probe(int seq) {
  return R"JS((() => {
  const label = document.getElementById('label');
  if (!window.__VANTU__ || !label) return;
  window.__VANTU__.core.invoke(')JS" +
         std::string(ReportPlugin::kCommand) + R"JS(', {
    seq: )JS" +
         std::to_string(seq) + R"JS(,
    title: document.title,
    lang: document.documentElement.lang,
    phase: document.body.dataset.phase,
    label: label.textContent,
    opacity: getComputedStyle(document.querySelector('.island')).opacity,
  });
})();)JS";
}

TEST(RecordingE2E, TheVoiceChordShowsTheIndicatorAtTheTopCentreAndClicksGoThrough) {
  AssembledGtkApp e2e;
  ScopedEnv env{"LOCPATH", "LC_ALL", "LANGUAGE"};
  ASSERT_TRUE(AssembledGtkApp::compile_korean_locale(e2e.tmp / "locales"));
  ScopedEnv::set("LOCPATH", (e2e.tmp / "locales").c_str());
  ScopedEnv::set("LC_ALL", "ko_KR.UTF-8");
  ScopedEnv::set("LANGUAGE", nullptr);
  // Transparent windows are drawn as such only with a compositor.
  Child compositor = Child::spawn({"xcompmgr"});
  ASSERT_TRUE(compositor.running());
  ClickTarget::install(e2e);
  ASSERT_NO_FATAL_FAILURE(e2e.build(kIndicator, "vantu://localhost/__vantu/recording"));
  ClickTarget target;

  const int code = e2e.run([&]() -> int {
    framework::App& app = *e2e.app;
    const auto window_state = [&](std::string_view label) {
      std::optional<framework::WindowState> state;
      app.run_on_main_sync([&] {
        if (auto w = app.get_window(label))
          if (auto s = w->state()) state = *s;
      });
      return state;
    };
    // A window across the top of the screen: the indicator comes up over it.
    if (!target.open(app, {0, 0}, {1280, 200})) return 1;
    // Whether a click there reaches the target; the first ones may come before its web view takes presses.
    const auto click_lands = [&](std::chrono::milliseconds wait) {
      const std::string before = target.title();
      ClickTarget::click(640, 30);
      return eventually([&] { return target.title() != before; }, wait);
    };
    // Brought to the front first: start-up may raise its set-up window after the target came up (there is no
    // window manager to keep the order).
    const auto raise_target = [&] {
      app.run_on_main_sync([&] {
        if (auto w = app.get_window(ClickTarget::kLabel)) (void)w->set_focus();
      });
      return true;
    };
    if (!eventually([&] { return raise_target() && click_lands(1s); }, 20s)) return 2;
    const auto chord = framework::plugins::parse_accelerator("Alt+Shift+V");
    if (!chord) return 3;

    // On the main thread, where the global-shortcut plugin delivers the chord.
    const auto key = [&](framework::plugins::KeyState state) {
      app.run_on_main_sync([&] { shortcuts::handle_shortcut(app, *chord, state); });
    };
    const auto indicator = [&] { return window_state(kIndicator); };

    // The first press builds the indicator and loads its page. Pressed again whenever the error has folded away
    // (a slow machine may take longer than its 2.6 s to draw the island's slide-in), as a user trying again would.
    const auto press_while_hidden = [&](int seq) {
      if (recording::current_state(app).kind == recording::RecordingState::Kind::Hidden) {
        key(framework::plugins::KeyState::Pressed);
        key(framework::plugins::KeyState::Released);
      }
      return indicator_probe(seq);
    };
    auto shown = e2e.await(
        kIndicator, "the unavailable message", press_while_hidden,
        [](const Json& r) {
          return r.value("phase", "") == "error" && r.value("label", "") == "지금은 음성 인식을 쓸 수 없어요";
        },
        60s);
    if (!shown) return 4;
    EXPECT_EQ((*shown)["title"], "vantu 듣는 중");
    EXPECT_EQ((*shown)["lang"], "ko");

    // Held up from here on (a newer state outlives the press's hide), so that a slow display has the time to
    // draw it for the picture and the click.
    recording::set_state(app, recording::RecordingState::failed("unavailable"));
    if (!e2e.await(kIndicator, "the island slid in", indicator_probe,
                   [](const Json& r) { return r.value("opacity", "") == "1"; }))
      return 5;
    auto state = indicator();
    if (!state) return 6;
    EXPECT_TRUE(state->visible);
    EXPECT_FALSE(state->focused) << "the indicator never takes the focus";
    // 360 points wide, centred on the 1280-pixel screen's top edge.
    EXPECT_EQ(state->outer_position, (framework::PhysicalPosition{460, 0}));
    e2e.screenshot(kIndicator, "recording-unavailable", VANTU_E2E_SCREENSHOT_DIR, 3000, 20);

    // A click on the island lands on the window beneath it. Without a console window the voice press brought up
    // the set-up window in the launcher's stead; it goes, so that only the island lies over the target.
    app.run_on_main_sync([&] {
      if (auto setup = app.get_window("setup")) (void)setup->hide();
    });
    EXPECT_TRUE(click_lands(5s));
    EXPECT_TRUE(indicator().value_or(framework::WindowState{}).visible) << "the island was up when clicked";

    // Hidden, it is ordered out once its fold is over.
    recording::set_state(app, recording::RecordingState::hidden());
    EXPECT_TRUE(eventually([&] { return !indicator().value_or(framework::WindowState{}).visible; }, 10s));
    return ::testing::Test::HasFailure() ? 7 : 0;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace vantu::testing
