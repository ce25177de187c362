// Mini windows, the title bar and saved frames on the application over the headless backend: started onboarded
// with a saved sign-in and a console installed, so that `main` shows vantu://localhost/home.
#include <gtest/gtest.h>

#include <limits>

#include "base/atomic_file.hpp"
#include "src/app/state.hpp"
#include "src/console/console_state.hpp"
#include "src/console/mini.hpp"
#include "src/console/screens.hpp"
#include "src/console/titlebar.hpp"
#include "src/desktop/tray.hpp"
#include "tests/integration/startup/startup_fixture.hpp"

namespace vantu::testing {
namespace {

using namespace std::chrono_literals;
using framework::Json;
using framework::LogicalRect;
using framework::Monitor;
using framework::PhysicalPosition;
using framework::PhysicalSize;
using framework::headless::CallResult;

// Follows windows through the headless backend: opening, reusing and placing mini windows,
// agreeing on the height of the title row with the page, and bringing saved frames back when the
// monitors change. A test first calls start() with the files it needs on disk, then acts as the
// page through backend calls, or as a menu or tray handler through on_main. Pumping the backend
// runs the queued main-thread work, and the window records and log lines are read after it. Timed
// behaviour runs on the test's clock, so seconds pass without waiting.
constexpr const char* kNotAConsolePath = "콘솔 안 경로가 아니에요";

// The monitor's top is at 0 and its second rectangle repeats the first, so no edge is reserved.
// With a scale of 1, points and pixels are the same number.
Monitor monitor(std::string name, std::int32_t x, std::uint32_t w, std::uint32_t h) {
  return Monitor{std::move(name), {x, 0}, {w, h}, 1.0, {x, 0}, {w, h}};
}

// There is no SetUp here: settings and frames are read by the starting application, so each test
// passes its own to start().
class MiniWindowsTest : public ::testing::Test {
 protected:
  // Starts the application; `settings` go into settings.json, `frames` into screen-frames.json when given.
  void start(Json settings = Json::object(), std::optional<std::string> frames = std::nullopt) {
    // Added to whatever the test passes, since without it the application would not come up as an
    // onboarded one.
    settings["onboardingCompleted"] = true;
    write_file(s.home.config() / "settings.json", settings.dump());
    // Without `frames` the file does not exist at all, which differs from a file with an empty
    // object in it.
    if (frames) write_file(screens::frames_path(s.home.data()), *frames);
    s.home.install_console();
    ASSERT_TRUE(s.credentials->set("io.vantu.desktop", "refresh-token:dev", "t").ok());
    ASSERT_TRUE(s.start().ok()) << s.log();
    s.backend->pump();
    ASSERT_TRUE(s.backend->has_window("main"));
  }
  framework::App& app() { return *s.app; }
  framework::headless::WindowRecord window(std::string_view label) { return s.backend->window(label); }
  std::string url(std::string_view label) { return window(label).state.url; }
  PhysicalPosition position(std::string_view label) { return window(label).state.outer_position; }
  std::vector<std::string> minis() {
    std::vector<std::string> out;
    for (const auto& label : s.backend->labels())
      if (mini::is_mini_label(label)) out.push_back(label);
    return out;
  }
  // Runs on the main thread, as the menu, tray and shortcut handlers do.
  void on_main(const std::function<void(framework::App&)>& fn) {
    // The test's thread is the headless main thread, so the function is called directly; the pump
    // then runs what it queued.
    fn(app());
    s.backend->pump();
  }
  std::size_t count(const std::string& part) {
    std::size_t n = 0;
    // Counts lines, not occurrences: a line that holds the text twice adds one.
    for (const auto& line : s.lines()) n += line.find(part) != std::string::npos;
    return n;
  }
  std::optional<double> remembered_height() { return state::settings_snapshot(s.state()).titlebar_inline_height; }

  StartupApp s{"vantu_desktop=debug"};
};

TEST_F(MiniWindowsTest, HostMiniOpenTakesConsolePathsOnlyAndReusesTheWindow) {
  start();
  // "agents" has no leading slash. "//x" and "/\x" do start with one, but URL parsing can read
  // them as another host, with the backslash taken as a slash. A full address and an empty path
  // are refused too.
  for (const char* path : {"agents", "//x", "/\\x", "https://example.com/x", ""}) {
    auto r = s.backend->call("main", "host_mini_open", {{"path", path}});
    EXPECT_EQ(r.state, CallResult::State::Rejected) << path;
    EXPECT_EQ(r.error, kNotAConsolePath) << path;
  }
  EXPECT_TRUE(minis().empty());

  auto opened = s.backend->call("main", "host_mini_open", {{"path", "/"}});
  ASSERT_EQ(opened.state, CallResult::State::Resolved) << opened.error;
  EXPECT_TRUE(opened.value.is_null());
  s.backend->pump();
  auto mini = window("mini");
  EXPECT_EQ(mini.loaded_urls, (std::vector<std::string>{"vantu://localhost/"})) << "the console's root";
  EXPECT_EQ(mini.recipe.options.size, (framework::LogicalSize{420, 640}));
  EXPECT_EQ(mini.recipe.options.min_size, (framework::LogicalSize{360, 420}));
  EXPECT_TRUE(mini.swipe_navigation);
  EXPECT_EQ(mini.recipe.options.share_process_with, "main") << "one web process for the console's origin";
  EXPECT_TRUE(mini.state.focused);
  EXPECT_TRUE(mini.state.window_buttons.has_value()) << "drawn without the system's title bar";
  // The title bar script comes last in the recipe. A null here keeps a mini window's page from
  // laying out the inline row, which belongs to main.
  EXPECT_NE(mini.recipe.scripts.back().find("var INLINE = null;"), std::string::npos) << "no inline row outside main";
  EXPECT_TRUE(s.logged("mini window opened"));

  // A second call navigates the same window and brings it back.
  ASSERT_TRUE(app().get_window("mini")->minimize().ok());
  // The count is taken after minimising, so the rise by one below comes from the second call.
  const int focused_before = window("mini").focus_count;
  auto again = s.backend->call("mini", "host_mini_open", {{"path", "/agents/7?tab=files"}});
  ASSERT_EQ(again.state, CallResult::State::Resolved) << again.error;
  s.backend->pump();
  EXPECT_EQ(minis(), (std::vector<std::string>{"mini"}));
  EXPECT_EQ(url("mini"), "vantu://localhost/agents/7?tab=files");
  EXPECT_FALSE(window("mini").state.minimized);
  EXPECT_EQ(window("mini").focus_count, focused_before + 1);
  // The log line marks a new window; reusing the old one adds none.
  EXPECT_EQ(count("mini window opened"), 1u);
}

TEST_F(MiniWindowsTest, PopOutKeepsWhatMainShowsElseHome) {
  start();
  s.backend->load_page("main", "vantu://localhost/agents/7?tab=files#pinned");
  // The path and the query are kept, and the fragment "#pinned" is dropped.
  EXPECT_EQ(mini::main_window_path(app()), "/agents/7?tab=files");
  on_main([](framework::App& a) { mini::pop_out_main(a); });
  EXPECT_EQ(url("mini"), "vantu://localhost/agents/7?tab=files");

  // With `mini` gone, the next call has to build a window and cannot just navigate. With main gone
  // there is no page to copy, so it falls back to /home.
  ASSERT_TRUE(app().get_window("mini")->destroy().ok());
  ASSERT_TRUE(app().get_window("main")->destroy().ok());
  EXPECT_FALSE(mini::main_window_path(app()).has_value());
  on_main([](framework::App& a) { mini::pop_out_main(a); });
  EXPECT_EQ(url("mini"), "vantu://localhost/home");
}

TEST_F(MiniWindowsTest, FurtherMiniWindowsCascadeFromMiniAndStopAtFive) {
  start();
  // Without `mini`, the first call opens `mini` itself.
  on_main([](framework::App& a) { mini::open_another(a); });
  EXPECT_EQ(minis(), (std::vector<std::string>{"mini"}));
  // The backend takes pixels. At a scale of 2, (200, 400) is the point (100, 200) from which the
  // further windows are laid out.
  s.backend->user_move("mini", PhysicalPosition{200, 400});
  s.backend->change_scale_factor("mini", 2.0);  // `mini` at (100, 200) in points

  for (int i = 0; i < 4; ++i) on_main([](framework::App& a) { mini::open_another(a); });
  EXPECT_EQ(minis(), (std::vector<std::string>{"mini", "mini-2", "mini-3", "mini-4", "mini-5"}));
  // Each window stands 28 points further right and down per mini window already open: with one
  // open, 100 + 28 = 128; with four open, 100 + 4 * 28 = 212 across and 200 + 112 = 312 down.
  EXPECT_EQ(position("mini-2"), (PhysicalPosition{128, 228}));
  EXPECT_EQ(position("mini-3"), (PhysicalPosition{156, 256}));
  EXPECT_EQ(position("mini-4"), (PhysicalPosition{184, 284}));
  EXPECT_EQ(position("mini-5"), (PhysicalPosition{212, 312}));
  EXPECT_EQ(url("mini-5"), "vantu://localhost/home");
  EXPECT_TRUE(window("mini-5").swipe_navigation);
  EXPECT_TRUE(window("mini-5").state.focused);
  EXPECT_TRUE(s.logged("extra mini window opened label=\"mini-5\"")) << s.log();

  // The sixth request has no caller to answer, so the refusal goes to the log and no window is
  // added.
  on_main([](framework::App& a) { mini::open_another(a); });
  EXPECT_EQ(minis().size(), 5u);
  EXPECT_TRUE(s.logged("extra mini window: 작은 창은 5개까지 열 수 있어요"));

  // With `mini` and mini-3 left, the next is mini-2, two steps from `mini`.
  for (const char* label : {"mini-2", "mini-4", "mini-5"}) ASSERT_TRUE(app().get_window(label)->destroy().ok());
  s.backend->load_page("main", "vantu://localhost/tasks/9");
  on_main([](framework::App& a) { mini::open_another(a); });
  // The free label is the lowest one, but the distance comes from the number of open windows. Two
  // are open, so the offset is 2 * 28 = 56 even though the label ends in 2. It lands where mini-3
  // was first put.
  EXPECT_EQ(position("mini-2"), (PhysicalPosition{156, 256}));
  EXPECT_EQ(url("mini-2"), "vantu://localhost/tasks/9");

  // `mini` closed while further ones stay: the next call opens `mini` again.
  ASSERT_TRUE(app().get_window("mini")->destroy().ok());
  // mini-2 and mini-3 are still open here, which does not stop `mini` from being the label that is
  // filled first.
  on_main([](framework::App& a) { mini::open_another(a); });
  EXPECT_TRUE(s.backend->has_window("mini"));
}

TEST_F(MiniWindowsTest, FromTheTrayAtTheFirstRecentTaskUnderTheIcon) {
  start();
  {
    auto& tray = app().state<tray::Tray>();
    // The feed is guarded by the tray's mutex. The block releases it before open_from_tray, which
    // has to read the same list.
    std::lock_guard lock(tray.mu);
    tray.feed.recent = {{"작업", "/tasks/3"}, {"다른 작업", "/tasks/4"}};
  }
  s.trays->set_rect(framework::PhysicalRect{{1900, 0}, {24, 24}});
  on_main([](framework::App& a) { mini::open_from_tray(a); });
  EXPECT_EQ(url("mini"), "vantu://localhost/tasks/3");
  // A window 420 wide placed at an icon at 1900 would run past 1920, so it is pulled back to 1920
  // - 420 - 8 = 1492. Down, it is the icon's lower edge at 24 plus a gap of 4.
  EXPECT_EQ(position("mini"), (PhysicalPosition{1920 - 420 - 8, 28})) << "8 points inside the right edge";

  // A tray host that keeps the icon's place to itself: the window stays.
  s.trays->set_rect(std::nullopt);
  // The window is moved away from its spot under the icon first; otherwise staying and being
  // placed again would look the same.
  s.backend->user_move("mini", PhysicalPosition{300, 300});
  on_main([](framework::App& a) { mini::open_from_tray(a); });
  EXPECT_EQ(position("mini"), (PhysicalPosition{300, 300}));

  {
    auto& tray = app().state<tray::Tray>();
    std::lock_guard lock(tray.mu);
    tray.feed.recent = {{"x", "tasks/5"}};
  }
  // A path from the tray's feed passes the same check as one from a page. "tasks/5" lacks its
  // slash, so the error is logged and the window keeps its page.
  on_main([](framework::App& a) { mini::open_from_tray(a); });
  EXPECT_TRUE(s.logged(std::string("mini window (tray): ") + kNotAConsolePath));
  EXPECT_EQ(url("mini"), "vantu://localhost/tasks/3");
}

TEST_F(MiniWindowsTest, InlineOptInChecksTheWindowAndTheHeightAndSavesOnlyAChange) {
  start();
  int saves = 0;
  // Counts the changes that reach the settings' observers, which is how the test tells a real
  // change from a repeated value.
  state::observe_settings(s.state(), [&](const state::Settings&) { ++saves; });
  auto& console = app().state<console::ConsoleState>();

  struct Refused {
    const char* label;
    double height;
    const char* error;
  };
  // Built directly, without host_mini_open, to have a caller with another label. Its request
  // carries a valid height, so the window alone is the reason for the refusal.
  ASSERT_TRUE(framework::WindowBuilder(app(), "mini", framework::WebviewUrl::url("vantu://localhost/x")).build().ok());
  s.backend->pump();
  for (const Refused& r :
       {Refused{"main", 27.9, "맨 위 줄 높이가 올바르지 않아요"},
        Refused{"main", 80.1, "맨 위 줄 높이가 올바르지 않아요"}, Refused{"mini", 48, "콘솔 창에서만 쓸 수 있어요"}}) {
    auto call = s.backend->call(r.label, "host_titlebar_inline", {{"height", r.height}});
    EXPECT_EQ(call.state, CallResult::State::Rejected) << r.height;
    EXPECT_EQ(call.error, r.error) << r.height;
  }
  // JSON has no NaN, so this one skips the command and calls opt_in itself. NaN compares false
  // with both limits, and a check that looks only for values below 28 or above 80 would let it
  // through.
  auto nan = titlebar::opt_in(app(), "main", std::numeric_limits<double>::quiet_NaN());
  ASSERT_FALSE(nan.ok());
  EXPECT_EQ(nan.error().text(), "맨 위 줄 높이가 올바르지 않아요");
  // A refused request leaves no trace: the flag, the saved height and the observers are as before.
  EXPECT_FALSE(console.titlebar_inline.load());
  EXPECT_EQ(saves, 0);
  EXPECT_FALSE(remembered_height().has_value());

  struct Accepted {
    double height;
    const char* reply;
  };
  // The height is rounded to a whole number first, so 28.5 becomes 29. The 14 point buttons are
  // then centred and rounded down: (29 - 14) / 2 = 7.5 gives 7, (44 - 14) / 2 gives 15 and (48 -
  // 14) / 2 gives 17.
  for (const Accepted& a :
       {Accepted{28.5, R"({"railWidth":64.0,"height":29.0,"lights":{"x":20.0,"y":7.0,"width":54.0,"height":14.0}})"},
        Accepted{44.4, R"({"railWidth":64.0,"height":44.0,"lights":{"x":20.0,"y":15.0,"width":54.0,"height":14.0}})"},
        Accepted{48, R"({"railWidth":64.0,"height":48.0,"lights":{"x":20.0,"y":17.0,"width":54.0,"height":14.0}})"},
        Accepted{47.6,
                 R"({"railWidth":64.0,"height":48.0,"lights":{"x":20.0,"y":17.0,"width":54.0,"height":14.0}})"}}) {
    auto call = s.backend->call("main", "host_titlebar_inline", {{"height", a.height}});
    ASSERT_EQ(call.state, CallResult::State::Resolved) << call.error;
    EXPECT_EQ(json::dump_compact(call.value), a.reply) << a.height;
  }
  EXPECT_TRUE(console.titlebar_inline.load());
  EXPECT_EQ(remembered_height(), 48);
  EXPECT_EQ(saves, 3) << "48 twice (47.6 rounds to it) saves once";

  // The buttons sit in the top 48 points of main.
  auto buttons = window("main").state.window_buttons;
  ASSERT_TRUE(buttons.has_value());
  // The container's y is counted from the bottom of the 820 high window, so a row of 48 at the top
  // begins at 772. The third button starts at 60 and ends at 74, which is the 20 + 54 of the
  // reply.
  EXPECT_EQ(buttons->container, (LogicalRect{0, 820 - 48, 1280, 48}));
  EXPECT_EQ(buttons->buttons[2], (LogicalRect{60, 17, 14, 14}));
}

TEST_F(MiniWindowsTest, TheRevertCheckActsOnlyForTheNewestLoadThatDidNotOptIn) {
  start({{"titlebarInlineHeight", 48}});
  // The remembered height is already in the script when main is built, so the first page can lay
  // out its row before it has asked for one.
  EXPECT_NE(window("main").recipe.scripts.back().find("var INLINE = 48;"), std::string::npos);
  const auto overlay = [&] { return window("main").state.window_buttons->container; };
  EXPECT_EQ(overlay(), (LogicalRect{0, 820 - 48, 1280, 48})) << "built with the remembered row";

  // The revert runs on the pool and finishes on the main thread: wait for all of it.
  const auto reverted = [&](std::size_t times) {
    // The log line, the forgotten height and the script do not arrive together, so all three are
    // awaited. The empty check must come before back(), which needs at least one element.
    return s.backend->pump_until([&] {
      auto evaluated = s.backend->evaluated("main");
      return count("console did not opt into the inline title bar — reverting") == times && !remembered_height() &&
             !evaluated.empty() &&
             evaluated.back() == "document.documentElement.setAttribute('data-vantu-titlebar','overlay')";
    });
  };

  // The first page never opts in: 6 s after its load the height is forgotten and the overlay form is back.
  s.advance(5s);
  // At 5 s the check is not due yet; the next second brings it to 6.
  EXPECT_EQ(remembered_height(), 48);
  s.advance(1s);
  ASSERT_TRUE(reverted(1)) << s.log();
  EXPECT_EQ(overlay(), (LogicalRect{0, 820 - 28, 1280, 28}));

  // A page that opts in after its load keeps its row.
  ASSERT_EQ(s.backend->call("main", "host_titlebar_inline", {{"height", 48}}).state, CallResult::State::Resolved);
  s.backend->load_page("main", "vantu://localhost/home");
  // This second request comes after the load. The one before it belongs to the earlier page and
  // does not speak for this one.
  ASSERT_EQ(s.backend->call("main", "host_titlebar_inline", {{"height", 48}}).state, CallResult::State::Resolved);
  s.advance(6s);
  EXPECT_EQ(remembered_height(), 48);
  EXPECT_EQ(count("reverting"), 1u);

  // Two loads 3 s apart that never opt in: only the second one's check acts, 6 s after it.
  s.backend->load_page("main", "vantu://localhost/home");
  // Counted from the first load, the checks fall due at 6 s and 9 s. At 6 s the first finds that a
  // newer page has loaded and does nothing; at 9 s the second finds its own page still the newest
  // and reverts.
  s.advance(3s);
  s.backend->load_page("main", "vantu://localhost/tasks/1");
  s.advance(3s);
  EXPECT_EQ(remembered_height(), 48) << "the first load's check saw a newer load";
  EXPECT_EQ(count("reverting"), 1u);
  s.advance(3s);
  ASSERT_TRUE(reverted(2)) << s.log();

  // Without a remembered height a load starts no check.
  s.backend->load_page("main", "vantu://localhost/home");
  // The second revert left no height to give up. 7 s is past the point where a check would have
  // acted, so the count stays at 2.
  s.advance(7s);
  EXPECT_EQ(count("reverting"), 2u);
}

TEST_F(MiniWindowsTest, DoubleClickAndFullScreenFollowTheWindow) {
  start();
  auto main = app().get_window("main");
  struct Case {
    titlebar::DoubleClick action;
    bool maximized_before;
    bool maximized_after;
    bool minimized_after;
  };
  using titlebar::DoubleClick;
  for (const Case& c : {Case{DoubleClick::None, false, false, false}, Case{DoubleClick::Zoom, false, true, false},
                        Case{DoubleClick::Zoom, true, false, false}, Case{DoubleClick::Minimize, false, false, true}}) {
    // The case before may have left the window minimised or maximised, so both states are set
    // again before the double click.
    ASSERT_TRUE(main->unminimize().ok());
    ASSERT_TRUE((c.maximized_before ? main->maximize() : main->unmaximize()).ok());
    titlebar::double_click(*main, c.action);
    EXPECT_EQ(window("main").state.maximized, c.maximized_after);
    EXPECT_EQ(window("main").state.minimized, c.minimized_after);
  }
  ASSERT_TRUE(main->unminimize().ok());
  ASSERT_TRUE(main->unmaximize().ok());
  // The command reads the desktop's setting; unset or "toggle-maximize" (its default) both toggle.
  auto call = s.backend->call("main", "host_titlebar_double_click");
  ASSERT_EQ(call.state, CallResult::State::Resolved) << call.error;
  EXPECT_TRUE(window("main").state.maximized);
  s.backend->pump();

  ASSERT_TRUE(main->set_fullscreen(true).ok());
  s.backend->pump();
  // The page learns of full screen through an attribute on its root element, set on entering and
  // removed on leaving. The pump lets the window's change reach the page first.
  EXPECT_EQ(s.backend->evaluated("main").back(), "document.documentElement.setAttribute('data-vantu-fullscreen','')");
  ASSERT_TRUE(main->set_fullscreen(false).ok());
  s.backend->pump();
  EXPECT_EQ(s.backend->evaluated("main").back(), "document.documentElement.removeAttribute('data-vantu-fullscreen')");
}

TEST_F(MiniWindowsTest, WorkIslandOpenWithoutATaskBringsMainForward) {
  start();
  // Main starts out visible, so it is hidden first to show that the command brings it back.
  ASSERT_TRUE(app().get_window("main")->hide().ok());
  // The command is called from this window, so a window with this label has to exist before the
  // call.
  ASSERT_TRUE(framework::WindowBuilder(app(), "work-island",
                                       framework::WebviewUrl::url("vantu://localhost/__vantu/work-island"))
                  .build()
                  .ok());
  s.backend->pump();
  auto call = s.backend->call("work-island", "work_island_open");
  ASSERT_EQ(call.state, CallResult::State::Resolved) << call.error;
  EXPECT_TRUE(window("main").state.visible);
  EXPECT_TRUE(window("main").state.focused);
}

// ---- saved frames ----

constexpr const char* kOne = "HDMI-1@1920x1080+0+0";

TEST_F(MiniWindowsTest, AChangeOfMonitorsPutsTheWindowsWhereThatLayoutHadThem) {
  // Sorted by bytes "DP-2@…" comes before "HDMI-1@…".
  const std::string two = "DP-2@2560x1440-2560+0|HDMI-1@1920x1080+0+0";
  // A layout's key joins its monitors with "|", each as name@width x height followed by the signed
  // position: "-2560+0" is x -2560, y 0. The saved frames lie on the left monitor, hence their
  // negative x.
  start(Json::object(), R"({")" + two +
                            R"(":{"used":5,"frames":{"main":{"x":-2000.0,"y":100.0,"width":1000.0,"height":700.0},)"
                            R"("mini":{"x":-600.0,"y":50.0,"width":400.0,"height":600.0}}}})");
  // Recorded under the single-monitor layout, and looked for again when the second monitor is
  // taken away.
  s.backend->user_move("main", PhysicalPosition{10, 10});
  ASSERT_TRUE(framework::WindowBuilder(app(), "mini", framework::WebviewUrl::url("vantu://localhost/x")).build().ok());

  s.backend->set_monitors({monitor("HDMI-1", 0, 1920, 1080), monitor("DP-2", -2560, 2560, 1440)});
  EXPECT_TRUE(s.logged("screen layout changed monitors=2")) << s.log();
  EXPECT_EQ(position("main"), (PhysicalPosition{-2000, 100}));
  EXPECT_EQ(window("main").state.inner_size, (PhysicalSize{1000, 700}));
  EXPECT_EQ(position("mini"), (PhysicalPosition{-600, 50}));

  // The moves that follow within 2 s are the system's and the restore's: not recorded.
  s.backend->user_move("main", PhysicalPosition{-1900, 100});
  // 1999 ms after the change is still inside the 2 s, so the next move is ignored as well.
  s.clock.advance(1999ms);
  s.backend->user_move("main", PhysicalPosition{-1800, 100});
  {
    auto& sc = app().state<screens::Screens>();
    std::lock_guard lock(sc.layouts_mu);
    EXPECT_EQ(sc.layouts.at(two).frames.at("main").x, -2000);
  }

  // The same monitors reported again: a quiet period, no log, no restore.
  s.clock.advance(2s);
  // The quiet time is over, so this counts as a move by the user. It also takes main away from its
  // saved x of -2000, which makes an unwanted restore visible.
  s.backend->user_move("main", PhysicalPosition{-1700, 100});
  // The monitors come in the other order. The key is sorted, so it is the same layout.
  s.backend->set_monitors({monitor("DP-2", -2560, 2560, 1440), monitor("HDMI-1", 0, 1920, 1080)});
  EXPECT_EQ(count("screen layout changed"), 1u);
  EXPECT_EQ(position("main"), (PhysicalPosition{-1700, 100}));

  // Back to one monitor: where main was recorded for it. A maximised window is then left where it is.
  s.backend->set_monitors({monitor("HDMI-1", 0, 1920, 1080)});
  EXPECT_EQ(position("main"), (PhysicalPosition{10, 10}));
  ASSERT_TRUE(app().get_window("main")->maximize().ok());
  // This layout has a place for main, but the window is maximised and stays at (10, 10). The
  // change is still logged, as the third after going to two monitors and back to one.
  s.backend->set_monitors({monitor("HDMI-1", 0, 1920, 1080), monitor("DP-2", -2560, 2560, 1440)});
  EXPECT_EQ(count("screen layout changed"), 3u);
  EXPECT_EQ(position("main"), (PhysicalPosition{10, 10}));
}

TEST_F(MiniWindowsTest, TheFileIsCompactWithFloatsAndAThirteenthLayoutPushesOutTheOldest) {
  std::string frames = "{";
  // Twelve layouts fill the file, with `used` from 1 to 12. Main's move adds one for the real
  // monitor, and k1 with the lowest `used` has to make room.
  for (int i = 1; i <= 12; ++i) {
    if (i > 1) frames += ",";
    frames += R"("k)" + std::to_string(i) + R"(@1x1+0+0":{"used":)" + std::to_string(i) + R"(,"frames":{}})";
  }
  frames += "}";
  start(Json::object(), frames);
  s.backend->user_move("main", PhysicalPosition{120, 30});
  // Both moves come before the clock advances, and the saved file is expected to hold the later
  // one, x 121.
  s.backend->user_move("main", PhysicalPosition{121, 30});
  s.advance(1s);
  // The clock's advance makes the save due, but the write may finish later, so the test waits
  // until the new key can be read from the file.
  ASSERT_TRUE(s.backend->pump_until(
      [&] { return read_file(screens::frames_path(s.home.data())).find(kOne) != std::string::npos; }));
  const std::string text = read_file(screens::frames_path(s.home.data()));
  auto layouts = screens::read_layouts(text);
  ASSERT_TRUE(layouts.ok()) << text;
  EXPECT_EQ(layouts->size(), 12u);
  EXPECT_FALSE(layouts->contains("k1@1x1+0+0")) << "the least recently used went";
  EXPECT_TRUE(layouts->contains("k2@1x1+0+0"));
  // Whole numbers are written with ".0", `used` is the time on the test's clock, and the size is
  // the one main was built with.
  EXPECT_NE(text.find(std::string(R"(")") + kOne +
                      R"(":{"used":1700000000,"frames":{"main":{"x":121.0,"y":30.0,"width":1280.0,"height":820.0}}})"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find(' '), std::string::npos) << "compact";
}

TEST_F(MiniWindowsTest, AFileWithALayoutMissingUsedIsIgnoredWhole) {
  // The first layout is complete on its own, and yet it is dropped along with the second, which
  // lacks `used`.
  start(Json::object(), std::string(R"({"a@1x1+0+0":{"used":1,"frames":{}},")") + kOne +
                            R"(":{"frames":{"main":{"x":5.0,"y":5.0,"width":900.0,"height":700.0}}}})");
  auto& sc = app().state<screens::Screens>();
  std::lock_guard lock(sc.layouts_mu);
  EXPECT_TRUE(sc.layouts.empty());
  // The file asked for 900 by 700. The built-in size shows that nothing from it was applied.
  EXPECT_EQ(window("main").state.inner_size, (PhysicalSize{1280, 820}));
}

TEST_F(MiniWindowsTest, MiniTakesItsSavedFrameFurtherMiniWindowsDoNot) {
  start(Json::object(), std::string(R"({")") + kOne +
                            R"(":{"used":1,"frames":{"mini":{"x":700.0,"y":80.0,"width":380.0,"height":500.0},)"
                            R"("mini-2":{"x":1.0,"y":1.0,"width":400.0,"height":500.0}}}})");
  on_main([](framework::App& a) { mini::open_another(a); });
  EXPECT_EQ(position("mini"), (PhysicalPosition{700, 80}));
  EXPECT_EQ(window("mini").state.inner_size, (PhysicalSize{380, 500}));
  on_main([](framework::App& a) { mini::open_another(a); });
  // mini-2 stands one step from where `mini` was restored: 700 + 28 and 80 + 28. Its own saved
  // frame at (1, 1) is passed over, and it takes the standard 420 by 640 instead of the restored
  // 380 by 500.
  EXPECT_EQ(position("mini-2"), (PhysicalPosition{728, 108}));
  EXPECT_EQ(window("mini-2").state.inner_size, (PhysicalSize{420, 640}));
}

}  // namespace
}  // namespace vantu::testing
