// The window-event handler, the run-event handler and the second-launch callback on a started application.

#include "src/capture/call.hpp"
#include "src/capture/files.hpp"
#include "src/console/console_state.hpp"
#include "src/console/screens.hpp"
#include "src/console/windows.hpp"
#include "src/palette/palette_panel.hpp"
#include "src/app/panels.hpp"
#include "src/startup/window_events.hpp"
#include "startup_fixture.hpp"

namespace vantu::testing {
namespace {

using namespace std::chrono_literals;
using framework::PhysicalPosition;
using framework::PhysicalSize;

// These tests act on a started application through the headless backend as a user or the desktop
// would, then look at windows, exit code, recorded frames and log. start() puts settings and a
// console in place before the application runs and waits out the session restore; tests that need
// another set-up build their own StartupApp. pump() runs what an action posted to the main thread,
// while delayed work also needs advance() to move the manual clock. The tests without the fixture,
// at the end, call the frame, label and panel functions directly.
class WindowEventsTest : public ::testing::Test {
 protected:
  void start(const std::string& settings = "{}") {
    write_file(s.home.config() / "settings.json", settings);
    s.home.install_console();
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(s.start().ok());
    // No saved sign-in: the start-up restore returns to set-up. Let it finish before the test builds its windows.
    ASSERT_NO_FATAL_FAILURE(s.settle_restore());
  }
  // A failed build is reported without stopping the test, and the caller then gets null.
  framework::WindowPtr main_window() {
    auto w = windows::build_main_window(*s.app);
    EXPECT_TRUE(w.ok());
    s.backend->pump();
    return w.ok() ? *w : nullptr;
  }
  // Builds a bare window under the given label, without the set-up that the application's own
  // window builders do; the label is what the handlers have to go by.
  framework::WindowPtr open(const std::string& label) {
    auto w = framework::WindowBuilder(*s.app, label, framework::WebviewUrl::url("vantu://localhost/")).build();
    EXPECT_TRUE(w.ok());
    s.backend->pump();
    return w.ok() ? *w : nullptr;
  }
  std::filesystem::path frames_file() { return screens::frames_path(s.home.data()); }
  screens::Screens& screens() { return s.app->state<screens::Screens>(); }
  // Looks only in the layout of the fixture's one monitor, whose key is name@WIDTHxHEIGHT+X+Y. A
  // test that changes the monitors has to look up its own key. The frame is copied out under the
  // lock, and a missing layout and a missing frame both give nullopt.
  std::optional<screens::Frame> saved(const std::string& label) {
    auto& sc = screens();
    std::lock_guard lock(sc.layouts_mu);
    auto l = sc.layouts.find("HDMI-1@1920x1080+0+0");
    if (l == sc.layouts.end()) return std::nullopt;
    auto f = l->second.frames.find(label);
    if (f == l->second.frames.end()) return std::nullopt;
    return f->second;
  }

  // Also constructed, though never started, in tests that make their own StartupApp. Theirs comes
  // later, so its HOME is the one in force while it lives.
  StartupApp s;
};

TEST_F(WindowEventsTest, ClosingMainHidesItWithCloseToTrayAndATrayIconShownAndExitsWithZeroOtherwise) {
  struct Case {
    bool close_to_tray;
    bool tray_host;
    const char* logged;
  };
  for (const Case& c : {Case{true, true, "hidden to the tray"}, Case{false, true, "main window closed — exiting"},
                        Case{true, false, "no tray icon shown — exiting"}}) {
    SCOPED_TRACE(c.logged);
    // Hiding needs both the setting and a tray host. With the setting on but no host, the user
    // would have no icon to bring the window back with, so the close exits.
    const bool close_to_tray = c.close_to_tray && c.tray_host;
    // Each case has its own application, since an exit code or a settings file from one case would
    // spoil the next.
    StartupApp t;
    t.home.install_console();
    t.trays->set_host(c.tray_host);
    // An empty object leaves closeToTray at its default, which is on.
    write_file(t.home.config() / "settings.json", c.close_to_tray ? "{}" : "{\"closeToTray\": false}");
    ASSERT_TRUE(t.start().ok());
    // No saved sign-in: the start-up restore returns to set-up; let it finish before main is built.
    ASSERT_NO_FATAL_FAILURE(t.settle_restore());
    ASSERT_TRUE(windows::build_main_window(*t.app).ok());
    t.backend->pump();
    t.backend->user_close("main");
    t.backend->pump();
    EXPECT_TRUE(t.backend->has_window("main")) << "the close is refused either way";
    if (close_to_tray) {
      EXPECT_FALSE(t.backend->window("main").state.visible);
      EXPECT_FALSE(t.backend->exit_code().has_value());
    } else {
      // An empty optional is not equal to 0, so this also fails when no exit was asked for.
      EXPECT_EQ(t.backend->exit_code(), 0);
    }
    EXPECT_TRUE(t.logged(c.logged)) << t.log();
  }
}

TEST_F(WindowEventsTest, ClosingAMiniWindowJustClosesIt) {
  start();
  open("mini");
  s.backend->user_close("mini");
  s.backend->pump();
  EXPECT_FALSE(s.backend->has_window("mini"));
  EXPECT_FALSE(s.backend->exit_code().has_value());
}

TEST_F(WindowEventsTest, FramesAreRecordedInLogicalUnitsAndSavedASecondAfterTheLastChange) {
  start();
  main_window();
  // At scale 3 a logical unit is three pixels: 3000x2400 becomes 1000x800, and the position is
  // rounded to whole units, giving 101, 50.
  s.backend->change_scale_factor("main", 3.0);
  s.backend->user_resize("main", PhysicalSize{3000, 2400});
  s.backend->user_move("main", PhysicalPosition{302, 151});  // 100.67, 50.33
  EXPECT_EQ(saved("main"), (screens::Frame{101, 50, 1000, 800}));
  // Read after the first frame is recorded, so that the two moves below can be counted: the first
  // changes y from 50 to 51 and adds one, the second rounds to the same frame and adds nothing.
  const auto generation = screens().save_generation.load();

  // A move by less than a point that rounds to the same frame records nothing.
  s.backend->user_move("main", PhysicalPosition{303, 152});  // 101, 50.67 -> 101, 51: differs
  s.backend->user_move("main", PhysicalPosition{304, 152});  // 101.33 -> 101, 51: same frame
  EXPECT_EQ(screens().save_generation.load(), generation + 1);

  // Written one second after the last change, not before.
  s.advance(999ms);
  EXPECT_FALSE(std::filesystem::exists(frames_file()));
  s.advance(1ms);
  // The timer is due now, but the write runs on the pool, so the test waits for the file instead
  // of expecting it at once.
  ASSERT_TRUE(s.backend->pump_until([&] { return std::filesystem::exists(frames_file()); }));
  auto layouts = screens::read_layouts(read_file(frames_file()));
  ASSERT_TRUE(layouts.ok()) << layouts.error().text();
  EXPECT_EQ(layouts->at("HDMI-1@1920x1080+0+0").frames.at("main"), (screens::Frame{101, 51, 1000, 800}));
  // The write falls a second after the change, so a stamp taken when writing would be one higher.
  EXPECT_EQ(layouts->at("HDMI-1@1920x1080+0+0").used, 1'700'000'000u) << "the time of the change, in seconds";
}

TEST_F(WindowEventsTest, AChangeOfMonitorsSwitchesTheLayoutFramesAreRecordedFor) {
  start();
  main_window();
  // The name, size and position all go into the layout key, so this monitor gives
  // DP-2@2560x1440+0+0.
  s.backend->set_monitors({framework::Monitor{"DP-2", {0, 0}, {2560, 1440}, 1.0, {0, 0}, {2560, 1440}}});
  {
    auto& sc = screens();
    // The block releases the lock before the next window event is sent.
    std::lock_guard lock(sc.current_key_mu);
    EXPECT_EQ(sc.current_key, "DP-2@2560x1440+0+0");
  }
  EXPECT_TRUE(s.logged("screen layout changed"));
  // Passes the quiet period that follows a report of monitors; a move inside it would not be
  // recorded.
  s.clock.advance(2s);
  s.backend->user_move("main", PhysicalPosition{70, 80});
  auto& sc = screens();
  std::lock_guard lock(sc.layouts_mu);
  EXPECT_EQ(sc.layouts.at("DP-2@2560x1440+0+0").frames.at("main").x, 70);
}

TEST_F(WindowEventsTest, FramesAreNotRecordedInTheQuietPeriodOrForWindowsThatAreNotNormal) {
  start();
  main_window();
  open("mini-2");
  s.backend->user_move("main", PhysicalPosition{10, 10});
  // The scale factor is 1 here, so pixels and logical units agree; 1280 by 820 is the size the
  // main window was built with.
  ASSERT_EQ(saved("main"), (screens::Frame{10, 10, 1280, 820}));

  // The platform reports the monitors anew (here the same set): a quiet period follows.
  s.backend->set_monitors({framework::Monitor{"HDMI-1", {0, 0}, {1920, 1080}, 1.0, {0, 0}, {1920, 1080}}});
  s.backend->user_move("main", PhysicalPosition{20, 20});
  EXPECT_EQ(saved("main")->x, 10) << "inside the quiet period";
  s.clock.advance(2s);
  s.backend->user_move("main", PhysicalPosition{30, 30});
  EXPECT_EQ(saved("main")->x, 30) << "after the quiet period";

  // Each state is undone before the next is tried, so that one reason alone can keep a move from
  // being recorded. Each move also has a new position, so a frame recorded by mistake would show
  // as an x other than 30.
  s.backend->user_minimize("main", true);
  s.backend->user_move("main", PhysicalPosition{40, 40});
  EXPECT_EQ(saved("main")->x, 30) << "minimised";
  s.backend->user_minimize("main", false);
  ASSERT_TRUE(s.app->get_window("main")->set_fullscreen(true).ok());
  s.backend->pump();
  s.backend->user_move("main", PhysicalPosition{50, 50});
  EXPECT_EQ(saved("main")->x, 30) << "full screen";
  ASSERT_TRUE(s.app->get_window("main")->set_fullscreen(false).ok());
  ASSERT_TRUE(s.app->get_window("main")->hide().ok());
  s.backend->pump();
  s.backend->user_move("main", PhysicalPosition{60, 60});
  EXPECT_EQ(saved("main")->x, 30) << "hidden";
  ASSERT_TRUE(s.app->get_window("main")->show().ok());
  s.backend->pump();
  // Pixels cannot be divided by a scale of zero, so the frame is left as it was.
  s.backend->change_scale_factor("main", 0.0);
  s.backend->user_move("main", PhysicalPosition{80, 80});
  EXPECT_EQ(saved("main")->x, 30) << "no usable scale factor";

  // A numbered mini window gets no frame, even after the quiet period.
  s.backend->user_move("mini-2", PhysicalPosition{70, 70});
  EXPECT_FALSE(saved("mini-2").has_value());
}

TEST_F(WindowEventsTest, CallIslandDragEndsOnce300msAfterTheLastMove) {
  start();
  open("call");
  auto& calls = s.app->state<call::Calls>();

  // Moves while no drag is in progress do nothing.
  s.backend->user_move("call", PhysicalPosition{1, 1});
  EXPECT_EQ(calls.drag_generation.load(), 0u);

  // Set by hand, in place of the page starting a drag.
  calls.dragging = true;
  // The moves come at 0, 100 and 200 ms, and the loop ends at 300 ms. The first move's own 300 ms
  // are over by then, yet the drag must go on until 500 ms, counted from the last move.
  for (int i = 0; i < 3; ++i) {
    s.backend->user_move("call", PhysicalPosition{10 * i, 0});
    s.advance(100ms);
  }
  // Each move raises the generation by one, which sets the newest move apart from those before it.
  EXPECT_EQ(calls.drag_generation.load(), 3u);
  s.advance(199ms);  // 299 ms after the last move
  EXPECT_TRUE(calls.dragging.load());
  s.advance(1ms);
  EXPECT_TRUE(s.backend->pump_until([&] { return !calls.dragging.load(); }));
}

TEST_F(WindowEventsTest, PaletteLosingTheKeyboardHidesItUnlessItComesBackAtOnce) {
  StartupApp t("vantu_desktop=debug");
  ASSERT_TRUE(t.start().ok());
  auto& calls = t.app->state<call::Calls>();
  const auto visible = [&] { return t.backend->window("palette").state.visible; };
  // Both rounds must hide the palette; they differ only in whether the island has to be refreshed
  // for it.
  for (bool palette_open : {false, true}) {
    SCOPED_TRACE(palette_open);
    // The checks below need the palette on screen, and in the second round the first has just
    // hidden it.
    ASSERT_TRUE(t.app->get_window("palette")->set_focus().ok());
    t.backend->pump();
    calls.palette_open = palette_open;
    const auto refreshes = calls.generation.load();

    // One of our chords is pressed: its key grab holds the keyboard until the keys are let go.
    t.backend->user_focus("palette", false);
    t.backend->pump();
    EXPECT_TRUE(palette::palette_has_keyboard(*t.app)) << "the palette chord that took the keyboard puts it away";
    // The keyboard is back after 150 ms, inside the 200 ms allowed. The next 100 ms take the time
    // to 250 ms after the loss, so a hide still pending from it would have shown.
    t.advance(150ms);
    t.backend->user_focus("palette", true);
    t.advance(100ms);
    EXPECT_TRUE(visible());

    // Another window takes it for good.
    t.backend->user_focus("palette", false);
    t.advance(199ms);
    EXPECT_TRUE(visible());
    t.advance(1ms);
    ASSERT_TRUE(t.backend->pump_until([&] { return !visible(); }));
    EXPECT_FALSE(palette::palette_has_keyboard(*t.app));
    EXPECT_FALSE(calls.palette_open.load());
    // The generation must change when palette_open was set and stay the same when it was not, so
    // the comparison itself is compared with the flag.
    EXPECT_EQ(calls.generation.load() != refreshes, palette_open) << "the island is refreshed";
  }
}

TEST_F(WindowEventsTest, APaletteShownAgainRightAfterItsChordPutItAwayStaysUntilItHasTheKeyboard) {
  StartupApp t("vantu_desktop=debug");
  ASSERT_TRUE(t.start().ok());
  t.settle();  // the start's own window shown first, so that it takes no keyboard from the palette
  const auto visible = [&] { return t.backend->window("palette").state.visible; };
  palette::show_palette(*t.app, std::nullopt, std::nullopt);
  ASSERT_TRUE(t.backend->pump_until([&] { return visible() && t.backend->window("palette").state.focused; }));
  // As a window manager does: the keyboard comes a moment after the window is on screen.
  t.backend->focus_later(true);

  // The chord puts the palette away (its key grab took the keyboard first) and, pressed again at once, brings
  // it back: the first loss is not this show's, which has not been given the keyboard yet.
  t.backend->user_focus("palette", false);
  palette::hide_palette(*t.app);
  // The second show comes 150 ms after the loss, and the 100 ms after it reach 250 ms. A hide left
  // over from the first show would fall due at 200 ms and take the new one away.
  t.advance(150ms);
  palette::show_palette(*t.app, std::nullopt, std::nullopt);
  t.backend->pump();
  ASSERT_TRUE(visible());
  t.advance(100ms);
  EXPECT_TRUE(visible()) << "hidden for the loss before it was shown";
  t.backend->user_focus("palette", true);
  // Longer than the 200 ms delay, so nothing from before the keyboard arrived is still waiting to
  // hide the palette.
  t.advance(300ms);
  EXPECT_TRUE(visible());

  // This show losing the keyboard still puts it away.
  t.backend->user_focus("palette", false);
  t.advance(200ms);
  EXPECT_TRUE(t.backend->pump_until([&] { return !visible(); }));
}

TEST_F(WindowEventsTest, DropsReachTheLauncherOnly) {
  StartupApp t("vantu_desktop=debug");
  ASSERT_TRUE(t.start().ok());
  const fs::path a = t.home.path() / "a.txt", b = t.home.path() / "b.txt";
  write_file(a, "a");
  write_file(b, "bb");
  // The launcher's page listens for the files it is handed.
  t.backend->load_page("launcher", "vantu://localhost/__vantu/launcher");
  // The call has to resolve before any drop, so that the page is already listening when the event
  // is sent.
  ASSERT_EQ(t.backend->call("launcher", "plugin:event|listen", {{"event", "launcher://files"}, {"handler", 1}}).state,
            framework::headless::CallResult::State::Resolved);
  // Counts the entries under their lock, for the application as a whole and not for one window.
  const auto registered = [&] {
    auto& files = t.app->state<files::DroppedFiles>();
    std::lock_guard lock(files.mu);
    return files.entries.size();
  };
  // The set-up window gets a file that exists, so only the window it lands on can be the reason it
  // is not registered.
  t.backend->drop_files("setup", {a.string()});
  t.backend->pump();
  EXPECT_EQ(registered(), 0u);
  t.backend->drop_files("launcher", {a.string(), b.string()});
  t.backend->pump();
  EXPECT_EQ(registered(), 2u);
  const auto events = t.backend->emitted("launcher");
  // Files dropped together arrive as one event with an entry for each, not as one event per file.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].second.size(), 2u);
}

TEST_F(WindowEventsTest, WebContentTerminationReloads) {
  start();
  s.backend->terminate_web_content("setup");
  s.backend->pump();
  // Exactly one reload is expected for one termination.
  EXPECT_EQ(s.backend->window("setup").reload_count, 1);
  EXPECT_TRUE(s.logged("WARN vantu_desktop: web content process terminated — reloading label=\"setup\""));
}

TEST_F(WindowEventsTest, RunEventsAndSecondLaunch) {
  start();
  // The last window going away asks to exit without a code: refused.
  s.app->request_exit();
  s.backend->pump();
  EXPECT_FALSE(s.backend->exit_code().has_value());

  // A reopen or a second launch brings the set-up window back, building it when it is gone.
  ASSERT_TRUE(s.app->get_window("setup")->hide().ok());
  s.backend->reopen();
  s.backend->pump();
  EXPECT_TRUE(s.backend->window("setup").state.visible);
  // Destroyed this time, not hidden, so the second launch cannot just show the window but has to
  // build it.
  ASSERT_TRUE(s.app->get_window("setup")->destroy().ok());
  s.backend->pump();
  // The flag and the folder of the second launch make no difference to which window comes back;
  // the later call passes neither a flag nor the same folder.
  main::on_second_instance(*s.app, {"--flag"}, "/elsewhere");
  s.backend->pump();
  EXPECT_TRUE(s.backend->has_window("setup"));
  // With the console window open, it is the one shown.
  main_window();
  EXPECT_FALSE(s.backend->has_window("setup"));
  ASSERT_TRUE(s.app->get_window("main")->hide().ok());
  main::on_second_instance(*s.app, {}, "/");
  s.backend->pump();
  EXPECT_TRUE(s.backend->window("main").state.visible);
  EXPECT_FALSE(s.backend->has_window("setup"));
}

TEST(ScreenFramesTest, FileRules) {
  struct Case {
    const char* text;
    bool valid;
    std::optional<screens::Frame> main_frame;
  };
  // A frame may be an object or an array in the order x, y, width, height. Unknown fields such as
  // z are ignored, and of two frames under one label the last wins, but a field given twice within
  // a frame is an error. A missing field, a number written as text, a layout without "used" or a
  // top level that is not an object makes the whole text invalid.
  const Case cases[] = {
      {R"({"k": {"used": 5, "frames": {"main": {"x": 1, "y": 2.5, "width": 3, "height": 4, "z": 0}}}})", true,
       screens::Frame{1, 2.5, 3, 4}},
      {R"({"k": {"used": 5, "frames": {"main": [1, 2, 3, 4]}}})", true, screens::Frame{1, 2, 3, 4}},
      {R"({"k": {"used": 5, "frames": {"main": [1, 2, 3, 4], "main": [5, 6, 7, 8]}}})", true,
       screens::Frame{5, 6, 7, 8}},
      {R"({"k": {"used": 5, "frames": {"main": [1, 2, 3]}}})", false, std::nullopt},
      {R"({"k": {"used": 5, "frames": {"main": {"x": 1, "x": 1, "y": 2, "width": 3, "height": 4}}}})", false,
       std::nullopt},
      {R"({"k": {"used": 5, "frames": {"main": {"x": 1, "y": 2, "width": 3}}}})", false, std::nullopt},
      {R"({"k": {"used": 5, "frames": {"main": [1, 2, 3, "4"]}}})", false, std::nullopt},
      {R"({"k": {"frames": {}}})", false, std::nullopt},
      {R"([])", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = screens::read_layouts(c.text);
    EXPECT_EQ(r.ok(), c.valid) << c.text;
    if (r.ok() && c.main_frame) {
      EXPECT_EQ(r->at("k").frames.at("main"), *c.main_frame) << c.text;
    }
  }

  // A round trip through the writer's form.
  screens::Layouts layouts{{"a@1x1+0+0", screens::Layout{7, {{"main", {1, 2, 3, 4}}, {"mini", {-5, 6, 7, 8}}}}}};
  // Covers a negative position and a layout with more than one window, which the cases above leave
  // out.
  auto back = screens::read_layouts(json::dump_pretty(screens::to_json(layouts)));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, layouts);
}

TEST(ScreenFramesTest, AtMostTwelveLayoutsTheLeastRecentlyUsedGoFirst) {
  screens::Layouts layouts;
  // Use times fall as the number rises: k0 has 100, k12 has 88 and k13 has 87. Of the 14 layouts,
  // two have to go, and those are k12 and k13. The map's own order differs, since k10 sorts before
  // k2, so pruning by key would drop others.
  for (std::uint64_t i = 0; i < 14; ++i) layouts["k" + std::to_string(i)] = screens::Layout{100 - i, {}};
  screens::prune_layouts(layouts);
  EXPECT_EQ(layouts.size(), 12u);
  EXPECT_FALSE(layouts.contains("k13"));
  EXPECT_FALSE(layouts.contains("k12"));
  EXPECT_TRUE(layouts.contains("k0"));
}

TEST(WindowStateFilterTest, LabelsKeptAndDenied) {
  struct Case {
    const char* label;
    bool keep;
  };
  // The closing dash is part of the prefix: with it a label is dropped even when nothing follows,
  // without it the label is kept.
  for (const auto& c : {Case{"computer-border-1", false}, Case{"computer-border-", false},
                        Case{"computer-border", true}, Case{"main", true}, Case{"mini-2", true}}) {
    EXPECT_EQ(main::keep_window_state(c.label), c.keep) << c.label;
  }
  auto deny = main::window_state_denylist();
  // The whole set is compared, so a label added to or taken from the denylist has to be changed
  // here too.
  EXPECT_EQ(deny, (std::set<std::string, std::less<>>{"setup", "launcher", "palette", "recording", "gadget", "call"}));
}

TEST(PanelStyleTest, EachKindTakesFocusAsItShould) {
  // The recording panel must let clicks through to what lies beneath and never take the keyboard,
  // while the palette and the call island need both.
  auto recording = panels::style(panels::PanelKind::Recording);
  EXPECT_FALSE(recording.accept_focus);
  EXPECT_TRUE(recording.click_through);
  for (auto kind : {panels::PanelKind::Palette, panels::PanelKind::Call}) {
    auto s = panels::style(kind);
    EXPECT_TRUE(s.accept_focus);
    EXPECT_FALSE(s.click_through);
    EXPECT_TRUE(s.keep_above);
  }
  // On macOS the two differ: a left click gives the call island the keyboard, but not the palette.
  EXPECT_TRUE(panels::mac_data(panels::PanelKind::Call).key_on_left_click);
  EXPECT_FALSE(panels::mac_data(panels::PanelKind::Palette).key_on_left_click);
}

TEST(ConsoleLabelTest, ConsoleWindowLabels) {
  // After "mini-" comes an unsigned 64-bit number, with a plus sign allowed. 18446744073709551615
  // is the largest that fits.
  for (const char* yes : {"main", "mini", "mini-0", "mini-+7", "mini-18446744073709551615"})
    EXPECT_TRUE(windows::is_console_window_label(yes)) << yes;
  // One above the largest value overflows and is refused, as are an empty number, trailing
  // letters, a minus sign and a capital letter.
  for (const char* no : {"mini-", "mini-1a", "mini-18446744073709551616", "Mini", "minis", "mini--1", "setup"})
    EXPECT_FALSE(windows::is_console_window_label(no)) << no;
}

}  // namespace
}  // namespace vantu::testing
