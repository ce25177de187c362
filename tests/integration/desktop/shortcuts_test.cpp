// Global shortcuts on the whole application over the headless backend with the fake shortcut facility: what start-up
// binds, changing one chord, every chord's action, the mini drop-down, the console's check and the preferences
// commands, and that a failing change leaves every binding as the saved settings say.
#include <gtest/gtest.h>

#include <fstream>

#include "src/capture/computer.hpp"
#include "src/capture/work_island.hpp"
#include "src/console/console_state.hpp"
#include "src/console/mini.hpp"
#include "src/desktop/shortcuts.hpp"
#include "src/startup/run_events.hpp"
#include "tests/integration/startup/startup_fixture.hpp"
#include "tests/support/fake_searchable_index.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/fake_system_hotkeys.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using framework::headless::CallResult;
using framework::plugins::KeyState;
using shortcuts::ShortcutAction;

// The parse result is dereferenced unchecked, so pass only text that parses. Both "Alt+Shift+S"
// and "Alt+Shift+KeyS" are accepted spellings.
framework::plugins::Accelerator chord(std::string_view text) { return *shortcuts::parse_accelerator(text); }

// What is bound when no setting names a chord, in the sorted order and canonical spelling in which
// the facility lists its bindings; the tests compare whole vectors, so order matters. The mini
// action has no default, which is why there are six entries and giving it a chord makes seven.
const std::vector<std::string> kDefaultBindings = {"Alt+Shift+KeyA", "Alt+Shift+KeyS", "Alt+Shift+KeyV",
                                                   "Alt+Space",      "Control+Space",  "Control+Super+KeyV"};

// One application per test. Nothing starts in SetUp here, because a test first fills in the fakes
// on `app` (taken chords, held chords, services) that start-up reads, and then calls start()
// itself.
class ShortcutsTest : public ::testing::Test {
 protected:
  // Starts with settings.json holding `settings` (none: no file).
  void start(std::optional<std::string> settings = std::nullopt) {
    // The file has to be there before app.start(), since the first binding of chords follows what
    // it says. No file at all is a different case from "{}": it stands for a first start.
    if (settings) {
      fs::create_directories(app.home.config());
      std::ofstream(app.home.config() / "settings.json") << *settings;
    }
    ASSERT_TRUE(app.start().ok()) << app.log();
    // An ASSERT inside a helper ends just that helper, so the wrapper is what stops here when
    // restoring fails.
    ASSERT_NO_FATAL_FAILURE(app.settle_restore());
    // A console page for the commands.
    ASSERT_TRUE(framework::WindowBuilder(*app.app, "mini", framework::WebviewUrl::url("vantu://localhost/x"))
                    .visible(false)
                    .build()
                    .ok());
    app.backend->pump();
  }

  // Returned by value: a test can hand this copy to set_shortcut and see it change while the
  // application's own settings stay as saved. The bindings, however, do change with such a call.
  state::Settings settings() { return state::settings_snapshot(app.state()); }
  // The chords bound right now as the shortcut facility reports them, independent of what the
  // settings record says.
  std::vector<std::string> bound() const { return app.shortcuts->registered(); }
  std::string file() const { return read_file(app.home.config() / "settings.json"); }

  // Calls as the "mini" window, so that window must exist: start() builds it, and a test that
  // destroys it or bypasses start() has to build one before using this.
  CallResult console(std::string_view command, Json args) {
    return app.backend->call("mini", command, std::move(args));
  }
  // The command takes one argument named `preferences`, so the fields are wrapped once more;
  // argument errors quote that name.
  CallResult set_preferences(Json preferences) {
    return console("host_preferences_set", Json{{"preferences", std::move(preferences)}});
  }

  // The log lines since the last call.
  std::vector<std::string> new_lines() {
    auto lines = app.lines();
    // seen_ counts the lines already handed out. This relies on the log only growing during a
    // test; the cast is there because iterator arithmetic is signed.
    std::vector<std::string> out(lines.begin() + static_cast<std::ptrdiff_t>(seen_), lines.end());
    seen_ = lines.size();
    return out;
  }
  // Uses up all new lines, matching or not, so a second call looks just at what was logged after
  // the first. To look for several texts in the same stretch of log, keep the result of
  // new_lines() and search that.
  bool logged_since(std::string_view part) {
    for (const auto& line : new_lines())
      if (line.find(part) != std::string::npos) return true;
    return false;
  }

  StartupApp app{"vantu_desktop=debug"};
  std::size_t seen_ = 0;
};

TEST_F(ShortcutsTest, StartUpBindsTheStoredChordsAndRecordsWhatItCannot) {
  // Another program's grab is simulated before start-up. The refused chord is missing from the
  // bindings below while the other five are bound, so one refusal does not end the binding run.
  app.taken_chords = {"Alt+Shift+A"};
  start("{}");
  EXPECT_EQ(bound(), (std::vector<std::string>{"Alt+Shift+KeyS", "Alt+Shift+KeyV", "Alt+Space", "Control+Space",
                                               "Control+Super+KeyV"}));
  // Messages show a chord in readable form, "Alt+Shift+A", where the binding list has
  // "Alt+Shift+KeyA".
  EXPECT_EQ(shortcuts::last_error(ShortcutAction::Selection),
            "단축키 Alt+Shift+A 를 쓸 수 없어요: 다른 프로그램이 이미 쓰고 있어요");
  EXPECT_EQ(shortcuts::last_error(ShortcutAction::Launcher), std::nullopt);
  EXPECT_TRUE(app.logged("shortcut unavailable: 단축키 Alt+Shift+A 를 쓸 수 없어요"));
  EXPECT_TRUE(app.logged("action=\"Selection\"")) << app.log();
  // At start-up a binding is logged as a change from no chord, hence the empty previous value.
  EXPECT_TRUE(app.logged("previous=\"\" next=\"Alt+Space\"")) << app.log();
}

TEST_F(ShortcutsTest, TheClipboardChordWaitsForItsSource) {
  start(R"({"gadget": {"palette": {"clipboard": false}}})");
  EXPECT_EQ(bound(), (std::vector<std::string>{"Alt+Shift+KeyA", "Alt+Shift+KeyS", "Alt+Shift+KeyV", "Alt+Space",
                                               "Control+Space"}));
  // Stored and checked against the others, never bound while the source is off.
  state::Settings s = settings();
  // Alt+Space is the launcher's default, so the conflict check covers an action whose chord is not
  // bound at the moment.
  EXPECT_EQ(shortcuts::set_shortcut(*app.app, s, ShortcutAction::Clipboard, "Alt+Space").error().text(),
            "Alt+Space 는 이미 다른 동작에 쓰고 있어요");
  ASSERT_TRUE(shortcuts::set_shortcut(*app.app, s, ShortcutAction::Clipboard, "Control+Alt+KeyC"));
  EXPECT_EQ(s.clipboard_shortcut, "Control+Alt+KeyC");
  // Still the five from above: the new chord went into the record and not to the facility.
  EXPECT_EQ(bound().size(), 5u);
  // And its chord is no action while the source is off.
  new_lines();
  // Handled directly instead of pressed through the facility, because the chord is not bound and a
  // press would not arrive.
  shortcuts::handle_shortcut(*app.app, chord("Control+Super+KeyV"), KeyState::Pressed);
  EXPECT_TRUE(logged_since("unbound shortcut shortcut=\"Control+Super+KeyV\""));
}

TEST_F(ShortcutsTest, SettingOneChordChangesTheRecordAndTheBindingTogether) {
  app.taken_chords = {"Control+Alt+KeyJ"};
  start();
  // An empty `error` means the change is accepted. `bound` is the full binding list right after
  // the call, before the loop puts the old chord back.
  struct Case {
    ShortcutAction action;
    const char* text;
    std::optional<std::string> error;
    std::optional<std::string> stored;  // the action's chord in the record afterwards
    std::vector<std::string> bound;
  };
  // The first two are refused for different reasons: the palette holds Control+Space in the
  // settings, and Control+Alt+KeyJ is grabbed outside. Text is trimmed first, so "  " counts as
  // empty and unbinds the capture action, leaving no stored chord. Accepted text is stored as
  // typed after trimming ("alt+space" stays lower case), while the binding keeps its canonical
  // spelling "Alt+Space".
  const Case cases[] = {
      {ShortcutAction::Launcher, " Control+Space ", "Ctrl+Space 는 이미 다른 동작에 쓰고 있어요", "Alt+Space",
       kDefaultBindings},
      {ShortcutAction::Voice, "Control+Alt+KeyJ", "단축키 Ctrl+Alt+J 를 쓸 수 없어요: 다른 프로그램이 이미 쓰고 있어요",
       "Alt+Shift+V", kDefaultBindings},
      {ShortcutAction::Capture,
       "  ",
       std::nullopt,
       std::nullopt,
       {"Alt+Shift+KeyA", "Alt+Shift+KeyV", "Alt+Space", "Control+Space", "Control+Super+KeyV"}},
      {ShortcutAction::Mini,
       " Control+Alt+KeyM\t",
       std::nullopt,
       "Control+Alt+KeyM",
       {"Alt+Shift+KeyA", "Alt+Shift+KeyS", "Alt+Shift+KeyV", "Alt+Space", "Control+Alt+KeyM", "Control+Space",
        "Control+Super+KeyV"}},
      // The same chord written another way is the action's own.
      {ShortcutAction::Launcher, "alt+space", std::nullopt, "alt+space", kDefaultBindings},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh copy per case: the calls below alter the copy and the live bindings, not the
    // application's settings.
    state::Settings s = settings();
    const state::Settings before = s;
    const auto st = shortcuts::set_shortcut(*app.app, s, c.action, c.text);
    // Turns the outcome into an optional text, so success and the exact refusal are checked by one
    // comparison.
    EXPECT_EQ(st ? std::nullopt : std::optional<std::string>(st.error().text()), c.error);
    EXPECT_EQ(state::shortcut_for(c.action, s), c.stored);
    if (c.error) {
      EXPECT_EQ(s, before) << "a refused chord changes nothing";
    }
    EXPECT_EQ(bound(), c.bound);
    // Put the binding back for the next case: the saved settings never changed.
    if (!c.error) {
      // An action that had no chord, as mini here, is put back with the empty text, which unbinds
      // it. Without this step the next case would start from this case's bindings and its expected
      // list would be wrong.
      ASSERT_TRUE(shortcuts::set_shortcut(*app.app, s, c.action, state::shortcut_for(c.action, before).value_or("")));
    }
  }
}

TEST_F(ShortcutsTest, ASuccessfulSetClearsTheActionsRegistrationError) {
  app.taken_chords = {"Alt+Shift+A"};
  start("{}");
  // Makes sure there is an error to clear; otherwise the last check would hold even if
  // set_shortcut cleared nothing.
  ASSERT_TRUE(shortcuts::last_error(ShortcutAction::Selection));
  state::Settings s = settings();
  ASSERT_TRUE(shortcuts::set_shortcut(*app.app, s, ShortcutAction::Selection, "Control+Alt+KeyA"));
  EXPECT_EQ(shortcuts::last_error(ShortcutAction::Selection), std::nullopt);
}

TEST_F(ShortcutsTest, EveryChordDoesItsAction) {
  // The mini action gets a chord here because it has none by default and could not be pressed
  // otherwise.
  start(R"({"miniShortcut": "Control+Alt+KeyM"})");
  auto launcher = app.app->get_window("launcher");
  auto palette = app.app->get_window("palette");
  ASSERT_TRUE(launcher && palette);
  // Drops the earlier log lines, so a later logged_since() sees what this press caused. The
  // facility's answer also proves the chord is bound, and pumping lets the queued window work
  // happen before the checks.
  const auto press = [&](std::string_view text, KeyState state = KeyState::Pressed) {
    new_lines();
    EXPECT_TRUE(app.shortcuts->press(chord(text), state)) << text;
    app.backend->pump();
  };

  press("Alt+Space");
  // The fallback is the failing value: a visibility query that errors counts as visible here, and
  // as hidden where the test expects a visible window, so it cannot pass by accident.
  EXPECT_FALSE(launcher->is_visible().value_or(true)) << "no console window yet: the set-up window instead";
  EXPECT_TRUE(app.backend->window("setup").state.focused);
  ASSERT_TRUE(launcher->show());
  press("Alt+Space");
  EXPECT_FALSE(launcher->is_visible().value_or(true)) << "visible: hidden";
  press("Alt+Space", KeyState::Released);
  EXPECT_FALSE(launcher->is_visible().value_or(true)) << "a release does nothing";

  press("Control+Space");
  EXPECT_TRUE(logged_since("palette shown surface=\"\""));
  EXPECT_TRUE(palette->is_visible().value_or(false));
  // The clipboard chord acts on the palette's visibility, so the palette is put into each state by
  // hand: hidden here to have it opened, shown below to have it step to the next clip.
  ASSERT_TRUE(palette->hide());
  press("Control+Super+KeyV");
  EXPECT_TRUE(logged_since("palette shown surface=\"clipboard\"")) << "hidden palette: opened on the clips";
  ASSERT_TRUE(palette->show());
  // The palette page listens for the step to the next clip.
  ASSERT_EQ(app.backend->call("palette", "plugin:event|listen", {{"event", "palette://clipboard-next"}, {"handler", 1}})
                .state,
            CallResult::State::Resolved);
  press("Control+Super+KeyV");
  const auto events = app.backend->emitted("palette");
  ASSERT_FALSE(events.empty());
  // The step is an event without data; the page gets null as its payload.
  EXPECT_EQ(events.back(), (std::pair<std::string, Json>{"palette://clipboard-next", nullptr}));
  press("Control+Space");
  EXPECT_TRUE(logged_since("palette hidden"));

  press("Alt+Shift+S");
  // The capture does not finish within the press, so the test waits for it to be recorded.
  ASSERT_TRUE(eventually([&] { return app.screen->taken().size() == 1; })) << "an interactive capture";
  EXPECT_FALSE(app.screen->taken().at(0).whole_screen);
  press("Alt+Shift+A");
  // This too arrives later than the press, so the log is polled instead of being read once.
  EXPECT_TRUE(eventually([&] { return app.logged("selection requested"); }));
  press("Alt+Shift+V");
  EXPECT_TRUE(logged_since("voice press"));
  press("Alt+Shift+V", KeyState::Released);
  EXPECT_TRUE(logged_since("voice release")) << "only voice hears the release";

  // No mini window, no main page and no recent task: the drop-down asks for "/home".
  ASSERT_TRUE(app.app->get_window("mini")->destroy());
  app.backend->pump();
  press("Control+Alt+KeyM");
  auto mini = app.app->get_window("mini");
  ASSERT_TRUE(mini) << "the drop-down opens the mini window";
  auto url = mini->url();
  ASSERT_TRUE(url);
  EXPECT_TRUE(url->ends_with("/home")) << *url;
}

TEST_F(ShortcutsTest, ControlAltEscapeStopsComputerUseWhateverIsStored) {
  // The mini action is given the very chord that stops computer use, to show which of the two
  // wins.
  start(R"({"miniShortcut": "Control+Alt+Escape"})");
  {
    auto& use = app.app->state<computer::ComputerUse>();
    // The session is written under its mutex, and the block ends before any chord is handled, so
    // the handler does not run while this thread holds the lock.
    std::lock_guard lock(use.mu);
    use.session = computer::Session{"agent", "Notes", std::nullopt, 42};
  }
  new_lines();
  // Goes straight to the handler, so the outcome does not depend on who has the chord bound. The
  // release comes first, while there is still a session it could wrongly end.
  shortcuts::handle_shortcut(*app.app, chord("Control+Alt+Escape"), KeyState::Released);
  app.settle();
  EXPECT_NE(app.app->state<computer::ComputerUse>().session, std::nullopt) << "the release does nothing";
  shortcuts::handle_shortcut(*app.app, chord("Control+Alt+Escape"), KeyState::Pressed);
  app.settle();
  EXPECT_EQ(app.app->state<computer::ComputerUse>().session, std::nullopt);
  // Kept in a variable because two searches follow and new_lines() hands lines out once.
  const auto lines = new_lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("computer use stopped") != l.npos; }));
  EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.find("mini") != l.npos; }))
      << "the stored mini action never runs";
}

// Positions are in points: the monitor's size is divided by its own scale and the window's by the
// window's scale, and the window is centred in what remains.
TEST(MiniDropdownTest, CentredAtTheTopOfTheMonitorHalvesAwayFromZero) {
  struct Case {
    framework::Monitor monitor;
    framework::PhysicalSize window;
    double window_scale;
    framework::LogicalPosition want;
  };
  const auto monitor = [](std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h, double scale) {
    // The work area equals the whole monitor here, meaning no panels.
    return framework::Monitor{"", {x, y}, {w, h}, scale, {x, y}, {w, h}};
  };
  // Moves the top of the work area down and shortens it by as much, so its bottom edge stays: 900
  // high with a panel of 32 leaves 868 starting at 32.
  const auto with_top_panel = [](framework::Monitor m, std::int32_t panel) {
    m.work_position.y += panel;
    m.work_size.height -= static_cast<std::uint32_t>(panel);
    return m;
  };
  // First: 2880 / 2 = 1440 and 840 / 2 = 420, so x is (1440 - 420) / 2 = 510. Second: the monitor
  // has scale 1 and the window scale 2, so 2880 + (1920 - 420) / 2 = 3630. Third: (1441 - 420) / 2
  // = 510.5 becomes 511. Fourth: -1441 + 510.5 = -930.5 becomes -931, where rounding halves
  // upwards would give -930. Last: 640 does not fit into 600 - 32 = 568, so y stays at the panel's
  // edge, 32.
  const Case cases[] = {
      {monitor(0, 0, 2880, 1800, 2), {840, 1280}, 2, {510, 0}},
      {monitor(2880, 0, 1920, 1080, 1), {840, 1280}, 2, {3630, 0}},
      {monitor(0, 0, 1441, 900, 1), {420, 640}, 1, {511, 0}},
      {monitor(-1441, -900, 1441, 900, 1), {420, 640}, 1, {-931, -900}},
      // Below a top panel of 32 points, and a window taller than what the panels leave starts at its top.
      {with_top_panel(monitor(0, 0, 1440, 900, 1), 32), {420, 640}, 1, {510, 32}},
      {with_top_panel(monitor(0, 0, 1024, 600, 1), 32), {420, 640}, 1, {302, 32}},
  };
  for (const auto& c : cases) EXPECT_EQ(mini::dropdown_position(c.monitor, c.window, c.window_scale), c.want);
}

TEST_F(ShortcutsTest, TheMiniChordDropsTheWindowDownUnderThePointerAndPutsItAway) {
  const framework::Monitor left{"L", {0, 0}, {2880, 1800}, 2.0, {0, 0}, {2880, 1800}};
  const framework::Monitor right{"R", {2880, 0}, {1920, 1080}, 1.0, {2880, 0}, {1920, 1080}};
  // Set before start-up; index 0 makes the left monitor the primary one, which the last part of
  // the test falls back to.
  app.backend->set_monitors({left, right}, 0);
  start(R"({"miniShortcut": "Control+Alt+KeyM"})");
  // A mini window at its usual size on the scale-2 monitor, hidden.
  ASSERT_TRUE(app.app->get_window("mini")->destroy());
  // The start-up page is replaced by one of 420 by 640 points, which at scale 2 is 840 by 1280
  // pixels and gives the numbers below.
  auto window = framework::WindowBuilder(*app.app, "mini", framework::WebviewUrl::url("vantu://localhost/home"))
                    .size(420, 640)
                    .visible(false)
                    .focused(false)
                    .build();
  ASSERT_TRUE(window);
  // Inside the left monitor, which covers x from 0 to 2880. The later pointer at x 3000 lies on
  // the right one, from 2880 to 4800.
  app.backend->set_cursor_position(framework::PhysicalPosition{100, 100});

  ASSERT_TRUE(app.shortcuts->press(chord("Control+Alt+KeyM")));
  app.backend->pump();
  auto state = (*window)->state();
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->visible);
  EXPECT_TRUE(state->focused);
  EXPECT_EQ(state->outer_position, (framework::PhysicalPosition{1020, 0})) << "(1440 - 420) / 2 points at scale 2";

  ASSERT_TRUE(app.shortcuts->press(chord("Control+Alt+KeyM")));
  app.backend->pump();
  EXPECT_FALSE((*window)->is_visible().value_or(true)) << "in front and focused: put away";

  // From the other monitor, or with no pointer (the primary one), it comes down there.
  app.backend->set_cursor_position(framework::PhysicalPosition{3000, 500});
  ASSERT_TRUE(app.shortcuts->press(chord("Control+Alt+KeyM")));
  app.backend->pump();
  EXPECT_EQ((*window)->outer_position().value_or({}), (framework::PhysicalPosition{7260, 0}))
      << "x 3630 points, as the window's scale 2 writes it";
  // Hidden by hand first: a press while the window is in front and focused would put it away
  // instead of placing it.
  ASSERT_TRUE((*window)->hide());
  app.backend->set_cursor_position(std::nullopt);
  ASSERT_TRUE(app.shortcuts->press(chord("Control+Alt+KeyM")));
  app.backend->pump();
  EXPECT_EQ((*window)->outer_position().value_or({}), (framework::PhysicalPosition{1020, 0}));
}

TEST_F(ShortcutsTest, TheConsoleChecksAChord) {
  auto hotkeys = std::make_shared<FakeSystemHotkeys>();
  // The desktop's own spelling, "Control+space", differs from the console's "Control+Space"; the
  // check has to match the two.
  hotkeys->set_held_chords({{"Control+space", "입력 소스 전환"}});
  app.hotkeys = hotkeys;
  // With its default the palette would hold Control+Space and the check would name it as the
  // conflict. Set to null, the desktop's hold is what is left to find.
  start(R"({"paletteShortcut": null})");
  struct Case {
    // No reply means the call is rejected with `error`. A chord that is no use, such as KeyA
    // without a modifier, is still an answered call with valid false; an unknown settings key or a
    // missing argument is a rejection.
    Json args;
    std::optional<Json> reply;
    std::string error = {};
  };
  const Case cases[] = {
      {{{"key", "voiceShortcut"}, {"shortcut", "Alt+Shift+S"}},
       Json{{"valid", true}, {"conflict", {{"kind", "vantu"}, {"name", "화면 캡처해 맡기기"}}}}},
      {{{"key", "launcherShortcut"}, {"shortcut", "Control+Space"}},
       Json{{"valid", true}, {"conflict", {{"kind", "system"}, {"name", "입력 소스 전환"}}}}},
      {{{"key", "launcherShortcut"}, {"shortcut", "KeyA"}}, Json{{"valid", false}, {"conflict", nullptr}}},
      {{{"key", "shortcut"}, {"shortcut", "KeyA"}}, std::nullopt, "모르는 단축키 항목이에요"},
      {{{"key", "launcherShortcut"}},
       std::nullopt,
       "invalid args `shortcut` for command `host_shortcut_check`: command host_shortcut_check missing required key "
       "shortcut"},
  };
  for (const auto& c : cases) {
    CallResult r = console("host_shortcut_check", c.args);
    if (c.reply) {
      ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
      EXPECT_EQ(r.value.dump(), c.reply->dump()) << c.args.dump();
    } else {
      ASSERT_EQ(r.state, CallResult::State::Rejected) << c.args.dump();
      EXPECT_EQ(r.error, c.error);
    }
  }
}

// The desktop's own chords and what the user hears of them: a notification per refused chord and run, the
// preferences view's lines, and a default the desktop holds replaced while the user never chose another.
class DesktopChordsTest : public ShortcutsTest {
 protected:
  // The fakes go into `app` before start(), as start-up already asks for held chords and may
  // already notify. The service is fetched from the plugin afterwards, since the plugin creates it
  // through this factory.
  void start_with(std::optional<std::string> settings, std::vector<platform::HeldChord> held) {
    auto hotkeys = std::make_shared<FakeSystemHotkeys>();
    hotkeys->set_held_chords(std::move(held));
    app.hotkeys = hotkeys;
    app.notifications =
        [](framework::plugins::MainDispatcher dispatch) -> Result<std::unique_ptr<framework::plugins::Notifications>> {
      return std::unique_ptr<framework::plugins::Notifications>(
          std::make_unique<framework::plugins::FakeNotifications>(std::move(dispatch)));
    };
    start(std::move(settings));
    auto service = app.app->plugin<framework::plugins::NotificationPlugin>()->notifications();
    ASSERT_TRUE(service) << service.error().text();
    // A borrowed pointer: the service belongs to the plugin, so it is good while the application
    // runs.
    notifications = dynamic_cast<framework::plugins::FakeNotifications*>(*service);
  }
  // Settles first so notifications still on their way are counted. The order is that of showing,
  // and tests compare the whole list, which also catches a repeated one.
  std::vector<std::string> bodies() {
    app.settle();
    std::vector<std::string> out;
    for (const auto& shown : notifications->shown()) out.push_back(shown.notification.body);
    return out;
  }
  Json preferences() {
    CallResult r = console("host_preferences_get", Json::object());
    EXPECT_EQ(r.state, CallResult::State::Resolved) << r.error;
    return r.value;
  }

  framework::plugins::FakeNotifications* notifications = nullptr;
};

// The launcher's held default gives way at the first start and whenever it is still the default: a profile
// written before the first start (as the demo's is) has no launcher chord of the user's.
struct HeldDefaultCase {
  // Becomes part of the test's name, for which googletest accepts letters and digits and needs
  // each value to be different.
  const char* name;
  std::optional<std::string> settings;
};

// Found by googletest through the argument's namespace; without it a failure would print the
// struct as raw bytes.
void PrintTo(const HeldDefaultCase& c, std::ostream* os) { *os << c.name; }

class HeldLauncherDefaultTest : public DesktopChordsTest, public ::testing::WithParamInterface<HeldDefaultCase> {};

TEST_P(HeldLauncherDefaultTest, GivesWayToTheFirstFreeChordAndSaysSoOnce) {
  app.taken_chords = {"Control+Alt+Space"};  // another program's grab: the list goes on
  // The desktop holds the default Alt+Space and another program has Control+Alt+Space, so the
  // choice falls on Alt+Shift+Space.
  start_with(GetParam().settings, {{"Alt+space", "Activate the window menu"}});
  EXPECT_EQ(settings().launcher_shortcut, "Alt+Shift+Space");
  // The replacement is saved as well, so the next start finds a launcher chord other than the
  // default.
  EXPECT_NE(file().find(R"("launcherShortcut": "Alt+Shift+Space")"), std::string::npos) << file();
  EXPECT_EQ(shortcuts::last_error(ShortcutAction::Launcher), std::nullopt);
  const auto b = bound();
  EXPECT_NE(std::find(b.begin(), b.end(), "Alt+Shift+Space"), b.end());
  EXPECT_EQ(std::find(b.begin(), b.end(), "Alt+Space"), b.end());
  // Exactly one message: it tells of the replacement, and the candidate that was taken on the way
  // is not reported.
  EXPECT_EQ(bodies(),
            std::vector<std::string>{
                "빠른 실행 단축키를 Alt+Space 대신 Alt+Shift+Space 로 정했어요. Alt+Space 는 이 데스크톱이 쓰고 "
                "있어요."});
  // The launcher opens on its new chord.
  ASSERT_TRUE(app.shortcuts->press(chord("Alt+Shift+Space")));
  app.backend->pump();
  EXPECT_TRUE(app.logged("shortcut pressed action=\"Launcher\"")) << app.log();
}

// Both profiles must end alike: no settings file at all, and a file that spells out the launcher's
// default, which is not treated as a choice of the user's.
INSTANTIATE_TEST_SUITE_P(
    Profiles, HeldLauncherDefaultTest,
    ::testing::Values(HeldDefaultCase{"FirstStart", std::nullopt},
                      HeldDefaultCase{"ProfileWrittenBeforeTheFirstStart",
                                      R"({"creditAlertBelow": 10, "launcherShortcut": "Alt+Space"})"}),
    [](const ::testing::TestParamInfo<HeldDefaultCase>& info) { return std::string(info.param.name); });

TEST_F(DesktopChordsTest, AChordTheUserKeepsIsRefusedInTheDesktopsWordsAndToldOnce) {
  // The stored chord equals the palette's default, yet it is kept and refused: giving way is not
  // done for this action here.
  start_with(R"({"paletteShortcut": "Control+Space"})", {{"Control+space", "fcitx5 입력기 전환"}});
  const std::string refusal =
      "단축키 Ctrl+Space 를 쓸 수 없어요: 이 데스크톱의 “fcitx5 입력기 전환”에 이미 쓰이고 있어요";
  EXPECT_EQ(settings().palette_shortcut, "Control+Space") << "not the first start: the user's chord stays";
  EXPECT_EQ(shortcuts::last_error(ShortcutAction::Palette), refusal);
  EXPECT_EQ(preferences()["shortcutErrors"], refusal);
  EXPECT_FALSE(preferences().contains("shortcutNote")) << "the fake reports releases";
  // Choosing it again is refused the same way, without a second notification.
  state::Settings s = settings();
  EXPECT_EQ(shortcuts::set_shortcut(*app.app, s, ShortcutAction::Palette, "Control+Space").error().text(), refusal);
  // Two refusals, at start-up and from set_shortcut, with the same text and one notification
  // between them.
  EXPECT_EQ(bodies(), std::vector<std::string>{refusal});
  // A free chord clears the line.
  ASSERT_TRUE(shortcuts::set_shortcut(*app.app, s, ShortcutAction::Palette, "Control+Alt+KeyO"));
  EXPECT_FALSE(preferences().contains("shortcutErrors"));
}

TEST_F(DesktopChordsTest, ALaunchCarryingAnActionRunsItAndPressOnlyServicesAreExplained) {
  app.shortcuts_presses_only = true;
  // Started directly because start() passes no arguments. No "mini" page exists until the test
  // builds one further down, just before it reads the preferences.
  ASSERT_TRUE(app.start({"vantu", "--shortcut", "palette"}).ok()) << app.log();
  app.settle_restore();
  auto palette = app.app->get_window("palette");
  ASSERT_TRUE(palette);
  EXPECT_TRUE(palette->is_visible().value_or(false)) << "started by the keybinding: the action runs once bound";
  // A later launch hands its action to this one; the palette, with the keyboard, toggles as its chord does.
  app.backend->user_focus("palette", true);
  // A visible palette without the keyboard is not the state under test, so focus is given first.
  app.backend->pump();
  main::on_second_instance(*app.app, {"vantu", "--shortcut", "palette"}, "/");
  app.backend->pump();
  EXPECT_FALSE(palette->is_visible().value_or(true));
  main::on_second_instance(*app.app, {"vantu", "--shortcut", "nothing"}, "/");
  EXPECT_TRUE(app.logged("unknown shortcut action action=\"nothing\""));
  // What the launch is told before it ends: an action, or a chord a page bound (its launch id made of the chord),
  // is pressed; anything else is named back. Before an instance runs, no chord is bound.
  auto* plugin = app.app->plugin<framework::plugins::GlobalShortcutPlugin>();
  // Bound by hand as a page would do it. Its launch id is the chord in lower case joined by
  // dashes: "control-alt-escape".
  ASSERT_TRUE(plugin->register_shortcut("Control+Alt+Escape").ok());
  // An empty refusal means the launch is accepted. With `running` false no application is passed,
  // so the same chord id that is accepted in one row is unknown in the next. Arguments without
  // "--shortcut", such as a link, are not refused.
  const struct {
    std::vector<std::string> args;
    bool running;
    std::string refusal;
  } kLaunches[] = {
      {{"vantu", "--shortcut", "mini"}, true, ""},
      {{"vantu", "--shortcut", "control-alt-escape"}, true, ""},
      {{"vantu", "--shortcut", "control-alt-escape"}, false, "unknown shortcut action: control-alt-escape"},
      {{"vantu", "--shortcut", "nothing"}, true, "unknown shortcut action: nothing"},
      {{"vantu", "--shortcut"}, true, "--shortcut needs an action"},
      {{"vantu", "vantu://palette"}, true, ""},
  };
  for (const auto& l : kLaunches)
    EXPECT_EQ(shortcuts::launch_shortcut_refusal(l.running ? app.app.get() : nullptr, l.args), l.refusal)
        << l.args.back();
  ASSERT_TRUE(framework::WindowBuilder(*app.app, "mini", framework::WebviewUrl::url("vantu://localhost/x"))
                  .visible(false)
                  .build()
                  .ok());
  EXPECT_EQ(preferences()["shortcutNote"],
            "이 데스크톱은 키를 뗀 순간을 알려 주지 않아요. 누르고 말하기는 한 번 눌러 시작하고 다시 눌러 끝내요.");
}

}  // namespace
}  // namespace vantu::testing

namespace vantu::testing {
namespace {

// Starts the application for each test with a done sound already set, and with one chord,
// Control+Alt+KeyP, taken outside so a change to it can fail halfway through a call.
class PreferencesTest : public ShortcutsTest {
 protected:
  void SetUp() override {
    app.taken_chords = {"Control+Alt+KeyP"};
    // The application shares this index with the test, which counts the deletes on it.
    app.searchable = [this](framework::App&) { return search_index; };
    start(R"({"doneSound": "Ping"})");
    // The answer before any change, against which later replies are compared. The start-up log is
    // then dropped, so new_lines() begins with what the test itself causes.
    get_reply = console("host_preferences_get", Json::object());
    ASSERT_EQ(get_reply.state, CallResult::State::Resolved) << get_reply.error;
    new_lines();
  }

  std::shared_ptr<FakeSearchableIndex> search_index = std::make_shared<FakeSearchableIndex>();

  // A call that must fail: its error, with the bindings, the settings and settings.json as they were.
  std::string refused(Json preferences) {
    // Taken before the call and compared after it. The bindings are compared with the defaults, so
    // use this only while no earlier call has moved a chord for good.
    const std::string before = file();
    const state::Settings in_memory = settings();
    CallResult r = set_preferences(std::move(preferences));
    // EXPECT, not ASSERT: an ASSERT returns without a value and does not compile in a function
    // that returns one.
    EXPECT_EQ(r.state, CallResult::State::Rejected);
    EXPECT_EQ(bound(), kDefaultBindings) << "every chord bound as the saved settings say";
    EXPECT_EQ(settings(), in_memory);
    EXPECT_EQ(file(), before);
    return r.error;
  }

  bool island_shown() {
    // The island's window may not exist yet, so its presence is checked before its state is read.
    return app.backend->has_window(work_island::kLabel) && app.backend->window(work_island::kLabel).state.visible;
  }

  CallResult get_reply;
};

TEST_F(PreferencesTest, AnEmptyObjectSavesAndAnswersAsGetDoes) {
  // With the file gone, finding it again afterwards proves that a call changing nothing still
  // saves.
  fs::remove(app.home.config() / "settings.json");
  CallResult r = set_preferences(Json::object());
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_EQ(r.value.dump(), get_reply.value.dump());
  // The number of fields in the reply; adding or removing a preference changes it.
  EXPECT_EQ(r.value.size(), 22u);
  EXPECT_TRUE(fs::exists(app.home.config() / "settings.json")) << "the unchanged settings are saved";
  app.settle();
  for (const char* follow_up : {"work island", "calendar", "done sound", "spotlight", "palette refresh"})
    EXPECT_FALSE(logged_since(follow_up)) << follow_up;
  EXPECT_TRUE(app.sounds->played().empty());
  EXPECT_EQ(bound(), kDefaultBindings);
}

TEST_F(PreferencesTest, ValuesFollowTheirRules) {
  struct Case {
    Json given;
    const char* key;  // in the reply
    Json shown;
  };
  // Spaces around text are trimmed, a tag with a line break becomes empty, and a negative limit
  // becomes 0. Empty text and null both unbind a chord and read back as "". A download folder
  // given here is ignored, so the reply keeps the earlier one, and the unknown field "nothing"
  // does not fail the call.
  const Case cases[] = {
      {{{"downloadTag", "  Work  "}}, "downloadTag", "Work"},
      {{{"downloadTag", "a\nb"}}, "downloadTag", ""},
      {{{"creditAlertBelow", 12.5}}, "creditAlertBelow", 12.5},
      {{{"creditAlertBelow", -1}}, "creditAlertBelow", 0.0},
      {{{"paletteShortcut", ""}}, "paletteShortcut", ""},
      {{{"paletteShortcut", nullptr}}, "paletteShortcut", ""},
      {{{"launcherShortcut", " Control+Alt+KeyL "}}, "launcherShortcut", "Control+Alt+KeyL"},
      {{{"downloadDir", "/tmp"}}, "downloadDir", get_reply.value["downloadDir"]},
      {{{"closeToTray", false}, {"nothing", 1}}, "closeToTray", false},
  };
  for (const auto& c : cases) {
    CallResult r = set_preferences(c.given);
    ASSERT_EQ(r.state, CallResult::State::Resolved) << c.given.dump() << ": " << r.error;
    EXPECT_EQ(r.value[c.key], c.shown) << c.given.dump();
  }
  // The cases build on one another without a reset, so this is their sum: six defaults less the
  // palette's chord, with the launcher on its new one.
  EXPECT_EQ(bound(), (std::vector<std::string>{"Alt+Shift+KeyA", "Alt+Shift+KeyS", "Alt+Shift+KeyV", "Control+Alt+KeyL",
                                               "Control+Super+KeyV"}))
      << "the palette chord unbound, the launcher's moved";
  EXPECT_EQ(settings().palette_shortcut, std::nullopt);
  EXPECT_NE(file().find(R"("launcherShortcut": "Control+Alt+KeyL")"), std::string::npos);
}

TEST_F(PreferencesTest, FollowUpsRunAfterTheSaveInOrder) {
  // Something to count while the island is switched off: it shows once the setting turns it on.
  work_island::update(*app.app, {1, 0, {}});
  app.settle();
  ASSERT_FALSE(island_shown());
  // The start value was "Ping", so " glass " is a real change; it is trimmed and takes the sound's
  // own spelling, "Glass". That change is what makes it play once.
  CallResult r = set_preferences(
      {{"workIsland", true}, {"meetingBriefing", true}, {"doneSound", " glass "}, {"spotlightIndex", false}});
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_EQ(r.value["doneSound"], "Glass");
  app.settle();
  // Read after settling, because follow-ups may still be running when the call has been answered.
  const auto lines = new_lines();
  std::vector<std::string> follow_ups;
  for (const auto& line : lines)
    for (const char* what : {"calendar access requested", "spotlight clear ok"})
      if (line.find(what) != std::string::npos) follow_ups.emplace_back(what);
  EXPECT_EQ(follow_ups.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_TRUE(island_shown());
  EXPECT_EQ(app.sounds->played(), std::vector<std::string>{"Glass"}) << "the new sound, once";

  // The same sound again, a sound switched off or unknown, and the index on: nothing plays; the index refreshes
  // (with no agents known it is cleared again).
  const int deletes = search_index->deletes();
  // In turn: unchanged, unknown, and switched off. The unknown name is not an error, and after the
  // last one no sound is stored.
  for (const Json& sound : {Json("Glass"), Json("xyz"), Json("")}) {
    CallResult again = set_preferences({{"doneSound", sound}, {"spotlightIndex", true}});
    ASSERT_EQ(again.state, CallResult::State::Resolved) << again.error;
  }
  app.settle();
  EXPECT_EQ(settings().done_sound, std::nullopt);
  EXPECT_EQ(app.sounds->played(), std::vector<std::string>{"Glass"}) << "nothing more played";
  EXPECT_GT(search_index->deletes(), deletes);
}

TEST_F(PreferencesTest, LaunchAtLoginGoesFirst) {
  CallResult on = set_preferences({{"launchAtLogin", true}});
  ASSERT_EQ(on.state, CallResult::State::Resolved) << on.error;
  EXPECT_EQ(on.value["launchAtLogin"], true);
  // In this set-up the autostart entry is a plain file directly in the test's home.
  EXPECT_TRUE(fs::exists(app.home.path() / "autostart.desktop"));

  // A folder where the entry goes: the switch fails and nothing else of the call is done.
  CallResult off = set_preferences({{"launchAtLogin", false}});
  ASSERT_EQ(off.state, CallResult::State::Resolved) << off.error;
  // Possible because the switch was turned off just before and the entry is gone; a folder cannot
  // be made where a file stands. The "x" inside keeps it from being removed as an empty folder.
  fs::create_directories(app.home.path() / "autostart.desktop" / "x");
  // The other two fields would be accepted by themselves; refused() shows that neither was applied
  // once the switch had failed.
  const std::string error = refused({{"launchAtLogin", true}, {"closeToTray", false}, {"launcherShortcut", ""}});
  EXPECT_TRUE(error.starts_with("로그인 시 자동 실행을 바꾸지 못했어요: ")) << error;
}

TEST_F(PreferencesTest, AFailingCallLeavesEveryChordAsSaved) {
  // A chord another action stores: refused before anything is bound.
  EXPECT_EQ(refused({{"launcherShortcut", "Control+Space"}}), "Ctrl+Space 는 이미 다른 동작에 쓰고 있어요");
  // Swapping two chords in one call fails at the first, which meets the other's chord as it still stands.
  EXPECT_EQ(refused({{"launcherShortcut", "Control+Space"}, {"paletteShortcut", "Alt+Space"}}),
            "Ctrl+Space 는 이미 다른 동작에 쓰고 있어요");
  // The launcher moves, then the palette's new chord is taken: the launcher's move is undone.
  EXPECT_EQ(
      refused(
          {{"launcherShortcut", "Control+Alt+KeyL"}, {"paletteShortcut", "Control+Alt+KeyP"}, {"closeToTray", false}}),
      "단축키 Ctrl+Alt+P 를 쓸 수 없어요: 다른 프로그램이 이미 쓰고 있어요");
  // Every chord moves and unbinds, then the save fails: all of them come back.
  work_island::update(*app.app, {1, 0, {}});
  app.settle();
  // The settings are written to a temporary path first. A folder at that path makes opening it
  // fail after the chords have been rebound, which is the state the call has to undo.
  fs::create_directory(state::settings_temp_path(app.home.config() / "settings.json"));
  const std::string error = refused({{"launcherShortcut", "Control+Alt+KeyL"},
                                     {"captureShortcut", ""},
                                     {"clipboardShortcut", "Control+Alt+KeyC"},
                                     {"workIsland", true}});
  EXPECT_NE(error.find("Is a directory"), std::string::npos) << "the writer's text alone: " << error;
  app.settle();
  EXPECT_FALSE(island_shown()) << "no follow-up after a failed save";
}

TEST_F(PreferencesTest, AnArgumentGivenTwiceIsRefusedWhole) {
  const std::string before = file();
  // Sent as raw text because a Json object cannot hold the same key twice, so the duplicate would
  // be lost before the call.
  auto pending = app.backend->invoke_raw(
      "mini", R"({"id":7,"cmd":"host_preferences_set","args":{"preferences":{"launcherShortcut":"Control+Alt+KeyL",)"
              R"("closeToTray":false,"closeToTray":true}}})");
  ASSERT_TRUE(app.backend->pump_until([&] { return pending->done(); }));
  const auto r = pending->result();
  ASSERT_EQ(r.state, CallResult::State::Rejected);
  EXPECT_EQ(r.error, "invalid args `preferences` for command `host_preferences_set`: duplicate field `closeToTray`");
  // The launcher chord in the same call was valid by itself and came before the duplicate, yet it
  // is not bound: the argument is read in full before anything is applied.
  EXPECT_EQ(bound(), kDefaultBindings);
  EXPECT_EQ(file(), before);
  // A value of the wrong type is refused at the same stage, with the same beginning of the
  // message.
  CallResult wrong = set_preferences({{"closeToTray", "yes"}});
  ASSERT_EQ(wrong.state, CallResult::State::Rejected);
  EXPECT_TRUE(wrong.error.starts_with("invalid args `preferences` for command `host_preferences_set`: "))
      << wrong.error;
}

}  // namespace
}  // namespace vantu::testing
