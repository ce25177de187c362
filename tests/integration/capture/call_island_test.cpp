// The call island on the application over the headless backend (one 1920 x 1080 monitor): where it comes up, how
// the palette takes its place, dragging and resetting it, stepping aside from banners on a fake screen, and the
// page load that shows the call again. Timers run on the manual clock.
#include <gtest/gtest.h>

#include "src/app/state.hpp"
#include "src/capture/call_island.hpp"
#include "tests/integration/capture/call_app.hpp"

namespace vantu::testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kKey = "HDMI-1@1920x1080";

struct IslandApp : CallApp {
  IslandApp() {
    console_ready();
    id = start("a1").value.value("callId", "");
    run_for(0ms);
  }
  // Moves the clock in 16 ms steps. A timer that falls due hands its work to the pool, which may arm the next
  // one (the banner watch and the slides always do): each step waits for that before the clock moves on.
  void run_for(std::chrono::milliseconds total) {
    for (auto done = 0ms; done < total; done += 16ms) {
      const std::size_t armed = s.scheduler->pending();
      s.scheduler->advance(std::min(16ms, total - done));
      const auto deadline = std::chrono::steady_clock::now() + 100ms;
      do {
        std::this_thread::sleep_for(1ms);
        s.backend->pump();
      } while (s.scheduler->pending() < armed && std::chrono::steady_clock::now() < deadline);
    }
    s.backend->pump();
  }
  framework::headless::WindowRecord island() { return s.backend->window("call"); }
  call::Point position() {
    auto p = island().state.outer_position;
    return {static_cast<double>(p.x), static_cast<double>(p.y)};
  }
  std::vector<std::string> scripts() { return s.backend->evaluated("call"); }
  bool evaluated(const std::string& script) {
    auto all = scripts();
    return std::find(all.begin(), all.end(), script) != all.end();
  }
  CallResult from_island(const char* command) { return s.backend->call("call", command); }
  std::optional<std::pair<double, double>> saved() {
    auto settings = state::settings_snapshot(s.state());
    auto it = settings.call_island.find(kKey);
    return it == settings.call_island.end() ? std::nullopt : std::optional(it->second);
  }
  std::string id;
};

TEST(CallIslandAppTest, TheIslandComesUpAtItsPlaceAndGivesWayToThePalette) {
  IslandApp t;
  ASSERT_TRUE(t.s.backend->has_window("call"));
  EXPECT_EQ(t.island().recipe.url, "vantu://localhost/__vantu/call");
  EXPECT_TRUE(t.island().state.visible);
  EXPECT_EQ(t.position(), (call::Point{1580, 0})) << "the pill 12 points inside the right edge, 8 below the top";
  EXPECT_TRUE(t.evaluated(call::state_script(call::current(*t.s.app))));

  // The palette opens on the call: the page empties at once and the panel goes 480 ms later.
  ASSERT_EQ(t.from_island("call_island_open").state, CallResult::State::Resolved);
  EXPECT_EQ(t.scripts().back(), "window.__vantuCall?.set(null)");
  t.run_for(470ms);
  EXPECT_TRUE(t.island().state.visible);
  t.run_for(20ms);
  EXPECT_FALSE(t.island().state.visible);

  // Closing the palette (its focus lost for longer than a chord's key grab) brings it back; opening and closing it
  // again within 480 ms never hides it.
  t.s.backend->user_focus("palette", false);
  t.run_for(200ms);
  EXPECT_TRUE(t.island().state.visible);
  ASSERT_EQ(t.from_island("call_island_open").state, CallResult::State::Resolved);
  t.run_for(100ms);
  t.s.backend->user_focus("palette", false);
  t.run_for(600ms);
  EXPECT_TRUE(t.island().state.visible);

  // A reloaded page is shown the call again, unless the palette has it.
  const auto before = t.scripts().size();
  t.s.backend->load_page("call", "vantu://localhost/__vantu/call");
  EXPECT_EQ(t.scripts().size(), before + 1);
  t.s.app->state<call::Calls>().palette_open = true;
  t.s.backend->load_page("call", "vantu://localhost/__vantu/call");
  EXPECT_EQ(t.scripts().size(), before + 1);
}

TEST(CallIslandAppTest, ADragEndsOnceIsRememberedPerMonitorAndAResetForgetsIt) {
  IslandApp t;
  ASSERT_EQ(t.from_island("call_island_drag_start").state, CallResult::State::Resolved);
  t.s.backend->user_move("call", {900, 300});
  t.run_for(200ms);
  t.s.backend->user_move("call", {700, 310});
  t.run_for(290ms);
  EXPECT_TRUE(t.s.app->state<call::Calls>().dragging.load()) << "300 ms after the last move, not the first";
  t.run_for(20ms);
  EXPECT_FALSE(t.s.app->state<call::Calls>().dragging.load());
  EXPECT_EQ(t.saved(), (std::pair<double, double>{1920 - (700 + 340), 310}));
  EXPECT_TRUE(t.evaluated("window.__vantuCall?.dropped()"));

  const auto moved_lines = [&] {
    auto lines = t.s.lines();
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.find("call island moved") != std::string::npos; });
  };
  EXPECT_EQ(moved_lines(), 1);
  ASSERT_EQ(t.from_island("call_island_drag_end").state, CallResult::State::Resolved);
  EXPECT_EQ(moved_lines(), 1) << "a late drag end does nothing";

  // A drop near the right edge snaps to it and the slide ends exactly there.
  // The page's drag end comes back at once on this desktop: the drag ends 300 ms after it or the last move.
  (void)t.from_island("call_island_drag_start");
  ASSERT_EQ(t.from_island("call_island_drag_end").state, CallResult::State::Resolved);
  t.run_for(100ms);
  t.s.backend->user_move("call", {1560, 20});
  t.run_for(290ms);
  EXPECT_TRUE(t.s.app->state<call::Calls>().dragging.load());
  t.run_for(48 * 16ms);
  EXPECT_EQ(t.position(), (call::Point{1580, 0}));
  EXPECT_EQ(t.saved(), (std::pair<double, double>{0, 0}));

  // A hand resting mid-drag with the button down keeps the drag going; it ends 300 ms after the button is up.
  (void)t.from_island("call_island_drag_start");
  t.s.backend->hold_primary_button(true);
  (void)t.from_island("call_island_drag_end");
  t.s.backend->user_move("call", {1000, 200});
  t.run_for(1000ms);
  EXPECT_TRUE(t.s.app->state<call::Calls>().dragging.load());
  t.s.backend->user_move("call", {900, 250});
  t.s.backend->hold_primary_button(false);
  t.run_for(290ms);
  EXPECT_TRUE(t.s.app->state<call::Calls>().dragging.load());
  t.run_for(20ms);
  EXPECT_FALSE(t.s.app->state<call::Calls>().dragging.load());
  EXPECT_EQ(t.saved(), (std::pair<double, double>{1920 - (900 + 340), 250}));

  // The reset forgets the place and slides home.
  (void)t.from_island("call_island_drag_start");
  t.s.backend->user_move("call", {400, 500});
  (void)t.from_island("call_island_drag_end");
  t.run_for(300ms + 48 * 16ms);
  EXPECT_EQ(t.position(), (call::Point{400, 500}));
  ASSERT_EQ(t.from_island("call_island_reset").state, CallResult::State::Resolved);
  EXPECT_FALSE(t.saved());
  t.run_for(48 * 16ms);
  EXPECT_EQ(t.position(), (call::Point{1580, 0}));
}

TEST(CallIslandAppTest, ABannerPushesThePillAsideAndItComesBackLater) {
  IslandApp t;
  auto& calls = t.s.app->state<call::Calls>();
  const auto nudge = [&] {
    std::lock_guard lock(calls.nudge_mu);
    return calls.nudge;
  };
  // A banner like the notification daemon's, over the pill.
  t.s.screen_windows->set({{1591, 52, 319, 52, std::nullopt, true, 0.0, 1.0}});
  t.run_for(200ms);
  EXPECT_TRUE(t.evaluated("window.__vantuCall?.nudge(-1)"));
  t.run_for(48 * 16ms);
  EXPECT_EQ(nudge(), 1908 - (1591 - 10));
  EXPECT_EQ(t.position(), (call::Point{1580 - 327, 0}));

  // Gone: the pill waits 600 ms before it comes back.
  t.s.screen_windows->set({});
  t.run_for(600ms);
  EXPECT_FALSE(t.evaluated("window.__vantuCall?.nudge(1)"));
  t.run_for(200ms);
  EXPECT_TRUE(t.evaluated("window.__vantuCall?.nudge(1)"));
  t.run_for(48 * 16ms);
  EXPECT_EQ(nudge(), 0);
  EXPECT_EQ(t.position(), (call::Point{1580, 0}));

  // A banner known only by its process, with less motion asked for: the pill jumps.
  t.s.reduce_motion = true;
  t.s.screen_windows->set_banner_owner(4242);
  t.s.screen_windows->set({{1591, 52, 319, 52, 4242u, false, 0.0, 1.0}});
  t.run_for(200ms);
  EXPECT_EQ(t.position(), (call::Point{1580 - 327, 0}));
}

}  // namespace
}  // namespace vantu::testing
