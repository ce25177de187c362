// The work island and the task-done sound on the whole application over the headless backend, with the test
// console signed in in `main`: when the pill shows and goes, what its page hears, where a click on it leads, and
// when the chosen sound plays.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "platform/sound_player.hpp"
#include "src/app/panels.hpp"
#include "src/app/state.hpp"
#include "src/capture/done_sound.hpp"
#include "src/capture/work_island.hpp"
#include "tests/support/dev_service_fixture.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using framework::headless::CallResult;

// Each recent task is a title, a path and whether it is still running. The counts are given
// separately, so a test can make them disagree with the list.
tray::TrayFeed feed(std::uint32_t running, std::uint32_t awaiting, std::vector<tray::RecentTask> recent = {}) {
  return {running, awaiting, std::move(recent)};
}

// Feeds the island by hand and pumps after each feed, then looks at its window in the backend.
// Three things decide whether the pill shows: the counts of the last feed, the setting, and
// whether the console is in front. SetUp leaves the setting on and the console unfocused, so a
// feed with something to count is enough.
class WorkIslandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sign-in and settings are written before start(), so that the application comes up with them.
    dev.save_sign_in(*s.credentials);
    dev.write_settings({{"onboardingCompleted", true}, {"workIsland", true}, {"doneSound", "Glass"}});
    ASSERT_TRUE(s.start().ok()) << s.log();
    s.backend->user_focus("main", false);
    s.backend->pump();
  }

  framework::App& app() { return *s.app; }
  bool exists() { return s.backend->has_window(work_island::kLabel); }
  framework::headless::WindowRecord island() { return s.backend->window(work_island::kLabel); }
  // The existence check comes first, so no record is asked for while there is no window.
  bool shown() { return exists() && island().state.visible; }
  void update(const tray::TrayFeed& f) {
    work_island::update(app(), f);
    s.backend->pump();
  }
  // Changes the stored settings without rendering; a test that expects the pill to react calls
  // schedule_render afterwards.
  void settings(const std::function<void(state::Settings&)>& change) {
    ASSERT_TRUE(state::update_settings(app().state<state::AppState>(), change).ok());
  }
  // All actions sent to the console so far, not just the latest; the list is never cleared.
  std::vector<Json> actions() {
    s.backend->pump();
    std::vector<Json> out;
    for (auto& [event, payload] : s.backend->emitted("main"))
      if (event == "host://action") out.push_back(payload);
    return out;
  }

  StartupApp s;
  // Built on s.home, so it has to stay declared after `s`.
  DevServiceHome dev{s.home};
};

TEST_F(WorkIslandTest, ShowsAtTheTopCentreWithTheStateAndFoldsAwayAtOnce) {
  update(feed(0, 0, {{"A", "/t/a", false}}));
  EXPECT_FALSE(exists()) << "nothing to count: no island, even with recent tasks";

  s.backend->set_monitors({framework::Monitor{"left", {0, 0}, {1920, 1080}, 1.0, {0, 25}, {1920, 1055}},
                           framework::Monitor{"right", {1920, 0}, {2561, 1440}, 1.0, {1920, 0}, {2561, 1440}}});
  s.backend->set_cursor_position(framework::PhysicalPosition{2000, 500});
  // The title comes from the task still running, not from the first in the list, and is trimmed:
  // "done" is passed over and " T " becomes "T".
  update(feed(2, 1, {{"done", "/t/0", false}, {" T ", "/t/1", true}}));
  ASSERT_TRUE(shown());
  const auto w = island();
  EXPECT_EQ(w.recipe.url, "vantu://localhost/__vantu/work");
  EXPECT_EQ(w.recipe.options.title, "vantu");
  EXPECT_EQ(w.panel, panels::style(panels::PanelKind::Call)) << "it takes the mouse, as the call island does";
  EXPECT_FALSE(w.ignore_cursor_events);
  EXPECT_FALSE(w.state.focused);
  // y is 0 here, not 25, because the right monitor's work area starts at its top edge.
  EXPECT_EQ(w.state.outer_position, (framework::PhysicalPosition{1920 + 1111, 0}));  // (2561 − 340) / 2 = 1110.5
  EXPECT_EQ(w.evaluated.back(), R"(window.__island && window.__island.set({"running":2,"awaiting":1,"title":"T"}))");

  // A page that finishes loading hears the stored state again.
  const std::size_t before = island().evaluated.size();
  s.backend->load_page(work_island::kLabel, "vantu://localhost/__vantu/work");
  ASSERT_EQ(island().evaluated.size(), before + 1);
  EXPECT_EQ(island().evaluated.back(), w.evaluated.back());

  // Nothing left to count: folded and ordered out in the same render.
  update(feed(0, 0, {{"T", "/t/1", false}}));
  EXPECT_FALSE(shown());
  EXPECT_EQ(island().evaluated.back(), "window.__island && window.__island.set(null)");
  EXPECT_EQ(island().hide_count, 1);
}

TEST_F(WorkIslandTest, TheSettingAndTheConsoleInFrontDecide) {
  update(feed(1, 0, {{"T", "/t/1", true}}));
  ASSERT_TRUE(shown());

  settings([](state::Settings& st) { st.work_island = false; });
  work_island::schedule_render(app());
  s.backend->pump();
  EXPECT_FALSE(shown()) << "switched off: hidden at once";
  settings([](state::Settings& st) { st.work_island = true; });
  work_island::schedule_render(app());
  s.backend->pump();
  EXPECT_TRUE(shown());

  // The console in front hides it; losing the focus brings back the stored state without a new feed.
  s.backend->user_focus("main", true);
  s.backend->pump();
  EXPECT_FALSE(shown());
  const std::size_t before = island().evaluated.size();
  s.backend->user_focus("main", false);
  s.backend->pump();
  EXPECT_TRUE(shown());
  // The same script was already sent before the focus changed, so the growth of the list is what
  // proves that it was sent again.
  ASSERT_GT(island().evaluated.size(), before);
  EXPECT_EQ(island().evaluated.back(),
            R"(window.__island && window.__island.set({"running":1,"awaiting":0,"title":"T"}))");
}

// The command check: a click on the pill opens its task in the console; with no task to open (no feed yet, or
// nothing recent) it only shows `main`.
TEST_F(WorkIslandTest, AClickOpensTheTaskInTheConsole) {
  (void)s.backend->call("main", "plugin:event|listen", {{"event", "host://action"}, {"handler", 1}});
  // Listening and reporting ready come before any click; otherwise an action might go unrecorded
  // and the empty lists below would prove nothing.
  ASSERT_EQ(s.backend->call("main", "host_console_ready", {{"features", Json::array()}}).state,
            CallResult::State::Resolved);
  // Hides `main` first, so that its being visible afterwards can only come from the click. A
  // failed assertion in here leaves the lambda, not the test.
  const auto open_from_island = [&] {
    (void)app().get_window("main")->hide();
    s.backend->pump();
    ASSERT_FALSE(s.backend->window("main").state.visible);
    auto opened = s.backend->call(work_island::kLabel, "work_island_open");
    ASSERT_EQ(opened.state, CallResult::State::Resolved) << opened.error;
    EXPECT_EQ(opened.value, Json(nullptr));
    EXPECT_TRUE(s.backend->window("main").state.visible);
    // The user goes elsewhere again, so the next feed can bring the pill back.
    s.backend->user_focus("main", false);
    s.backend->pump();
  };

  // No feed yet: the island's page as a window built before any feed would carry it.
  ASSERT_TRUE(framework::WindowBuilder(app(), std::string(work_island::kLabel),
                                       framework::WebviewUrl::url("vantu://localhost/__vantu/work"))
                  .visible(false)
                  .build()
                  .ok());
  s.backend->pump();
  open_from_island();
  EXPECT_TRUE(actions().empty());

  update(feed(2, 0));
  ASSERT_TRUE(shown());
  open_from_island();
  EXPECT_TRUE(actions().empty()) << "counts without a task: nothing to navigate to";

  update(feed(1, 0, {{" T ", "/t/1", true}}));
  ASSERT_TRUE(shown());
  open_from_island();
  // One navigation in total, so the two earlier clicks added none. It carries the path from the
  // feed.
  EXPECT_EQ(actions(), (std::vector<Json>{{{"action", "navigate"}, {"path", "/t/1"}}}));
}

TEST_F(WorkIslandTest, TheDoneSoundPlaysOnlyWithASoundAndTheConsoleInFront) {
  const std::vector<tray::RecentTask> running = {{"A", "/t/a", true}, {"B", "/t/b", true}};
  const std::vector<tray::RecentTask> done = {{"A", "/t/a", false}, {"B", "/t/b", false}};
  // `played` is the full list of sounds expected, so an empty one means silence.
  struct Case {
    const char* name;
    bool visible, focused;
    std::optional<std::string> sound;
    std::vector<std::string> played;
  };
  const std::vector<Case> cases = {
      {"in front", true, true, "Glass", {"Glass"}},  // two finished tasks, one sound
      {"a stored name in other case", true, true, " submarine", {"Submarine"}},
      {"no sound chosen", true, true, std::nullopt, {}},
      {"not a sound", true, true, "Glas", {}},
      {"console unfocused", true, false, "Glass", {}},
      {"console hidden", false, true, "Glass", {}},
  };
  for (const auto& c : cases) {
    // The recorder serves all the cases, so what the previous one played is dropped first.
    s.sounds->clear();
    settings([&](state::Settings& st) { st.done_sound = c.sound; });
    auto main = app().get_window("main");
    (void)(c.visible ? main->show() : main->hide());
    // Set after showing or hiding, so the case's focus holds whatever that did to it. A hidden
    // console marked as focused still plays nothing: both conditions are needed.
    s.backend->user_focus("main", c.focused);
    s.backend->pump();
    // The sound depends on the change between two feeds: both tasks run in the first and are
    // finished in the second.
    done_sound::on_tray_feed(app(), running, done);
    EXPECT_EQ(s.sounds->played(), c.played) << c.name;
  }
}

TEST(DoneSoundPlayer, OneThatCannotStartIsOnlyLoggedAtDebug) {
  StartupApp s("vantu_desktop=debug");
  s.sounds->fail = true;
  ASSERT_TRUE(s.start().ok()) << s.log();
  done_sound::play(*s.app, "glass");
  EXPECT_TRUE(s.logged("DEBUG vantu_desktop::done_sound: done sound: paplay could not be started")) << s.log();
  // Together with the debug line above, this shows that the failure is kept below warning level.
  EXPECT_FALSE(s.logged("WARN vantu_desktop::done_sound")) << s.log();
}

TEST(DoneSoundPlayer, PaplayWithNoSoundServerEndsQuietly) {
  TempDir dir;
  ScopedEnv env{"PULSE_SERVER"};
  // Points at a socket inside an empty temporary directory, so no sound server can answer. `env`
  // is created before the change so that it can restore the variable.
  ScopedEnv::set("PULSE_SERVER", ("unix:" + (dir.path() / "none").string()).c_str());
  StartupApp s("info");
  // Shared with the callback, so the promise still exists if the player reports the exit late.
  auto exited = std::make_shared<std::promise<int>>();
  platform::PaplayOptions options;
  options.exited = [exited](int st) { exited->set_value(st); };
  s.sound_player = platform::paplay_sound_player(std::move(options));
  ASSERT_TRUE(s.start().ok()) << s.log();
  done_sound::play(*s.app, "Glass");
  auto status = exited->get_future();
  // Has to be fatal: get() on a result that never came would block the test for good.
  ASSERT_EQ(status.wait_for(std::chrono::seconds(3)), std::future_status::ready);
  EXPECT_NE(status.get(), 0);
  // Read after the process has ended, when anything it had to report would already be in the log.
  EXPECT_EQ(s.log().find("done sound"), std::string::npos) << s.log();
}

}  // namespace
}  // namespace vantu::testing
