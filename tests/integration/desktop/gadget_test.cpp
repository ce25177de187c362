// The gadget on the application over the headless backend: its status item following the settings with its live
// title, the window dropped down by a click on it and hidden again, the page's three commands, and the console's
// status and patch commands with the palette and clipboard chords, on a made-up computer's /proc and /sys.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "src/app/state.hpp"
#include "src/desktop/gadget.hpp"
#include "src/desktop/metrics.hpp"
#include "src/desktop/shortcuts.hpp"
#include "tests/integration/desktop/console_notify_app.hpp"
#include "tests/integration/startup/startup_fixture.hpp"
#include "tests/support/machine_tree.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using framework::headless::CallResult;
using framework::plugins::MouseButton;
using framework::plugins::MouseButtonState;
using framework::plugins::TrayIconEvent;
using namespace std::chrono_literals;

// The id under which the fake trays keep the gadget's item; each lookup and pointer event below
// goes by it.
constexpr std::string_view kItem = "vantu-gadget";

// The defaults describe the one event that toggles the window, a left click at its release, so a
// test changes just the field it is about. An empty rect stands for a desktop that does not tell
// where the item is.
TrayIconEvent click(std::optional<framework::PhysicalRect> rect, MouseButton button = MouseButton::Left,
                    MouseButtonState state = MouseButtonState::Up,
                    TrayIconEvent::Kind kind = TrayIconEvent::Kind::Click) {
  TrayIconEvent e;
  e.kind = kind;
  e.button = button;
  e.state = state;
  e.rect = rect;
  return e;
}

// The item's middle at x 1400 on a 1440 x 900 display, its bottom at 24.
const framework::PhysicalRect kFrame{{1390, 0}, {20, 24}};

// SetUp only prepares; a test calls start() itself, so it can first place files or mark chords as
// taken. start() holds fatal assertions, which return from the helper alone, so tests wrap it in
// ASSERT_NO_FATAL_FAILURE to stop as well.
class GadgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine.standard(4, 12);
    // As the program's tray does: a click in an item's menu goes to the application's menu handler.
    app.trays = std::make_shared<framework::plugins::FakeTrays>(
        [this](const framework::MenuEvent& e) { app.app->handle_menu_event(e); });
  }

  // Starts with these settings (the gadget's record given as `gadget`).
  void start(Json gadget = Json::object()) {
    // The record has to be on disk before start(), which loads it; later changes go through the
    // commands.
    fs::create_directories(app.home.config());
    std::ofstream(app.home.config() / "settings.json") << Json{{"gadget", gadget}}.dump();
    app.metrics = platform::linux_system_metrics(machine.root());
    ASSERT_TRUE(app.start().ok()) << app.log();
    // One display at scale 1 whose work area is the whole of it, so logical and physical pixels
    // agree and the positions below can be worked out by hand.
    app.backend->set_monitors({framework::Monitor{"M", {0, 0}, {1440, 900}, 1.0, {0, 0}, {1440, 900}}});
    app.settle();
    ASSERT_TRUE(app.backend->has_window("gadget"));
    // Listens for the three events that events() later looks for on this window.
    for (const char* event : {"gadget://shown", "gadget://hidden", "gadget://config"})
      ASSERT_EQ(page("plugin:event|listen", {{"event", event}, {"handler", 1}}).state, CallResult::State::Resolved);
  }

  // Calls as the gadget's page does, with its address given along with the call.
  CallResult page(std::string_view command, Json args = Json::object()) {
    framework::headless::InvokeOptions options;
    options.url = "vantu://localhost/__vantu/gadget";
    return app.backend->call("gadget", command, std::move(args), options);
  }
  // The console's calls come from a mini window's page.
  CallResult console(std::string_view command, Json args = Json::object()) {
    // Built at the first call and reused afterwards, so a test that never speaks as the console
    // has no extra window.
    if (!app.backend->has_window("mini")) {
      EXPECT_TRUE(
          framework::WindowBuilder(*app.app, "mini", framework::WebviewUrl::url("vantu://localhost/x")).build().ok());
    }
    app.backend->pump();
    return app.backend->call("mini", command, std::move(args));
  }

  // Returns whether the item was there to take the event, not whether the window reacted. The pump
  // runs the handlers, so visible() can be read straight afterwards.
  bool pointer(const TrayIconEvent& e) {
    const bool delivered = app.trays->pointer(kItem, e);
    app.backend->pump();
    return delivered;
  }
  bool visible() { return app.backend->window("gadget").state.visible; }
  // Text that does not parse as a chord counts as not bound.
  bool bound(std::string_view chord) {
    auto parsed = framework::plugins::parse_accelerator(chord);
    return parsed && app.shortcuts->is_registered(*parsed);
  }
  // The list grows from the start of the test and is not emptied by reading, so each expectation
  // names everything emitted so far: after one show and one hide it holds both.
  std::vector<std::string> events() {
    app.backend->pump();
    std::vector<std::string> out;
    for (const auto& [name, payload] : app.backend->emitted("gadget")) out.push_back(name);
    return out;
  }
  // Empty both when there is no item and when the item has no title; a test that must tell them
  // apart looks at the record.
  std::optional<std::string> title() {
    auto record = app.trays->record(kItem);
    return record ? record->options.title : std::nullopt;
  }

  MachineTree machine;
  StartupApp app;
};

TEST_F(GadgetTest, AClickDropsTheWindowBelowTheItemAndASecondHidesIt) {
  ASSERT_NO_FATAL_FAILURE(start({{"menuBar", true}}));
  ASSERT_TRUE(app.trays->record(kItem).has_value()) << app.log();
  EXPECT_TRUE(app.logged("gadget menu bar item ready"));

  // Only a primary click at its release counts.
  for (const auto& ignored : {click(kFrame, MouseButton::Right), click(kFrame, MouseButton::Middle),
                              click(kFrame, MouseButton::Left, MouseButtonState::Down),
                              click(kFrame, MouseButton::Left, MouseButtonState::Up, TrayIconEvent::Kind::DoubleClick),
                              click(kFrame, MouseButton::Left, MouseButtonState::Up, TrayIconEvent::Kind::Enter)}) {
    // Delivery is asserted first: an event that reached no item would leave the window hidden for
    // the wrong reason.
    ASSERT_TRUE(pointer(ignored));
    EXPECT_FALSE(visible());
  }
  // Also rules out a window shown and hidden again between two checks.
  EXPECT_TRUE(events().empty());

  ASSERT_TRUE(pointer(click(kFrame)));
  EXPECT_TRUE(visible());
  const auto shown = app.backend->window("gadget").state.outer_position;
  // The window is 340 wide. Centred on x 1400 it would span 1230 to 1570, past the display's edge
  // at 1440, so it is moved left: 1092 + 340 = 1432 leaves 8 free. Vertically, 28 is 4 below the
  // item's bottom at 24.
  EXPECT_EQ(shown, (framework::PhysicalPosition{1092, 28}));
  EXPECT_EQ(events(), std::vector<std::string>{"gadget://shown"});
  EXPECT_GE(app.backend->window("gadget").focus_count, 1) << "brought to the front with the keyboard";

  ASSERT_TRUE(pointer(click(kFrame)));
  EXPECT_FALSE(visible());
  EXPECT_EQ(events(), (std::vector<std::string>{"gadget://shown", "gadget://hidden"}));
}

// Pressing the item can itself take the focus from the window and hide it, so the release that
// follows must not open it again. The steps bracket how long that holds: with a frame it ends
// between 250 and 400 ms, without one between 2 and 3 s.
TEST_F(GadgetTest, AClickSoonAfterTheWindowHidItselfLeavesItHidden) {
  ASSERT_NO_FATAL_FAILURE(start({{"menuBar", true}}));
  struct Step {
    const char* name;
    std::optional<framework::PhysicalRect> frame;
    std::chrono::milliseconds after_hide;
    bool shows;
  };
  const Step steps[] = {
      {"250 ms after the focus went", kFrame, 250ms, false},
      {"400 ms after", kFrame, 400ms, true},
      {"2 s after, without a frame", std::nullopt, 2000ms, false},
      {"3 s after, without a frame", std::nullopt, 3000ms, true},
  };
  for (const Step& s : steps) {
    // Each step begins with the window hidden and the last hide well in the past, so this click
    // has to show it.
    ASSERT_TRUE(pointer(click(kFrame)));
    ASSERT_TRUE(visible()) << s.name;
    app.backend->user_focus("gadget", false);  // the focus loss hides it
    app.backend->pump();
    ASSERT_FALSE(visible()) << s.name;
    // Only the application's clock moves, so the limits are tested without waiting and without
    // depending on the machine's speed.
    app.clock.advance(s.after_hide);
    ASSERT_TRUE(pointer(click(s.frame)));
    EXPECT_EQ(visible(), s.shows) << s.name;
    // With no frame to go by, the display's corner is used: 1088 + 340 = 1428, which is 12 short
    // of the right edge at 1440, and 32 from the top.
    if (s.shows && !s.frame) {
      EXPECT_EQ(app.backend->window("gadget").state.outer_position, (framework::PhysicalPosition{1088, 32}))
          << "under the top-right corner of the primary display";
    }
    // A step whose click showed the window has to hide it again, or the next step's first click
    // would close it instead of opening it.
    if (visible()) {
      ASSERT_EQ(page("gadget_hide").state, CallResult::State::Resolved);
    }
    // Longer than both limits, so this step's hide cannot swallow the next step's first click.
    app.clock.advance(10s);
  }
}

TEST_F(GadgetTest, TheItemFollowsTheSettingsAndItsTitleTheReadings) {
  ASSERT_NO_FATAL_FAILURE(start({{"menuBar", true}, {"title", "cpu"}}));
  ASSERT_TRUE(app.backend->pump_until([&] { return title().has_value(); })) << app.log();
  // The cpu share depends on the samples taken, so only its form is checked: digits and a percent
  // sign.
  EXPECT_TRUE(std::regex_match(*title(), std::regex(R"(^\d+%$)"))) << *title();

  // The memory reading's used share of the made-up computer.
  const auto memory = gadget::metrics::memory(*app.metrics);
  ASSERT_TRUE(memory.has_value());
  // Built from the same reading and the same formatter the title uses, so the test does not fix a
  // rounding rule of its own.
  const std::string want = gadget::percent_text(double(memory->used) * 100 / double(memory->total));
  ASSERT_EQ(console("host_gadget_set", {{"config", {{"title", "memory"}}}}).state, CallResult::State::Resolved);
  ASSERT_TRUE(app.backend->pump_until([&] { return title() == want; })) << title().value_or("none") << " " << want;

  // "icon" clears the title at once, and the memory updater stops at its next turn.
  machine.file("proc/meminfo", "MemTotal: 1000 kB\nMemAvailable: 250 kB\n");
  // The changed file now gives 750 of 1000 kB used, or 75 percent: a fresh value that a memory
  // updater still running would put in the title.
  ASSERT_EQ(console("host_gadget_set", {{"config", {{"title", "icon"}}}}).state, CallResult::State::Resolved);
  app.settle();
  EXPECT_EQ(title(), std::nullopt);
  // Two separate steps give an updater that failed to stop more than one turn to bring the title
  // back.
  app.advance(3s);
  app.advance(3s);
  EXPECT_EQ(title(), std::nullopt);

  // Off while shown: the item goes and the window hides.
  ASSERT_TRUE(pointer(click(kFrame)));
  ASSERT_TRUE(visible());
  ASSERT_EQ(console("host_gadget_set", {{"config", {{"menuBar", false}}}}).state, CallResult::State::Resolved);
  // Checked without waiting: the item must be gone and the window hidden by the time the command
  // has answered.
  EXPECT_FALSE(app.trays->record(kItem).has_value());
  EXPECT_FALSE(visible());
  EXPECT_TRUE(app.logged("gadget menu bar item removed"));
}

TEST_F(GadgetTest, AnItemThatCannotBeMadeIsTriedAgainByTheNextPatch) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Only the next creation fails, so the later patch can succeed with nothing else changed.
  app.trays->fail_next(framework::plugins::FakeTrays::Op::Create, "no room");
  // The patch resolves although no item appears: the setting is saved, and the failure is only
  // logged.
  ASSERT_EQ(console("host_gadget_set", {{"config", {{"menuBar", true}, {"title", "cpu"}}}}).state,
            CallResult::State::Resolved);
  EXPECT_TRUE(app.logged("gadget menu bar item unavailable: no room"));
  EXPECT_FALSE(app.trays->record(kItem).has_value());
  auto r = console("host_gadget_get");
  // The field has three states: null without an item, true with one that the desktop shows, and
  // false with one that has no host to show it.
  EXPECT_EQ(r.value["menuBarShown"], nullptr) << "no item";
  // An empty patch is enough. The saved menuBar is already true, and applying the settings again
  // finds the item missing and makes it.
  ASSERT_EQ(console("host_gadget_set", {{"config", Json::object()}}).state, CallResult::State::Resolved);
  EXPECT_TRUE(app.trays->record(kItem).has_value());
  EXPECT_EQ(console("host_gadget_get").value["menuBarShown"], true);
  app.trays->set_host(false);
  EXPECT_EQ(console("host_gadget_get").value["menuBarShown"], false);
}

TEST_F(GadgetTest, TheItemsHideEntrySavesTheSettingAndTakesTheItemAway) {
  ASSERT_NO_FATAL_FAILURE(start({{"menuBar", true}}));
  // The click travels through the application's menu handler wired up in SetUp, as a click in the
  // real item's menu would.
  ASSERT_TRUE(app.trays->click(kItem, "gadget:hide"));
  ASSERT_TRUE(app.backend->pump_until([&] { return !app.trays->record(kItem).has_value(); })) << app.log();
  // The setting is checked both in memory and in the file, since either alone would bring the item
  // back, now or at the next start.
  EXPECT_FALSE(state::settings_snapshot(app.state()).gadget.menu_bar);
  std::ifstream in(app.home.config() / "settings.json");
  EXPECT_FALSE(Json::parse(in)["gadget"]["menuBar"].get<bool>());
  // The announcement may come after the item has gone, so it is waited for. The list can hold
  // other events, hence the search instead of an exact comparison.
  EXPECT_TRUE(app.backend->pump_until([&] {
    const auto e = events();
    return std::find(e.begin(), e.end(), "gadget://config") != e.end();
  }));
}

TEST_F(GadgetTest, LayoutKeepsTheWindowWithinTheDisplay) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Height asked for and height given: 50 is raised to the least, 120; 5000 is cut to 840, which
  // is 60 less than the display's 900; 333.2 is rounded to 333. The width stays 340 whatever is
  // asked.
  for (const auto& [asked, want] :
       std::vector<std::pair<double, std::uint32_t>>{{50, 120}, {5000, 840}, {333.2, 333}}) {
    ASSERT_EQ(page("gadget_layout", {{"height", asked}}).state, CallResult::State::Resolved);
    const auto size = app.backend->window("gadget").state.inner_size;
    EXPECT_EQ(size.width, 340u);
    EXPECT_EQ(size.height, want) << asked;
  }
  // A height that is not a number is refused and not replaced by a default.
  EXPECT_EQ(page("gadget_layout", {{"height", "tall"}}).state, CallResult::State::Rejected);
}

TEST_F(GadgetTest, OpeningAUtilityHidesTheWindowFirst) {
  const fs::path apps = app.home.path() / ".local/share/applications";
  fs::create_directories(apps);
  // The one utility installed on this computer; disk-utility stays a known target with nothing
  // behind it.
  std::ofstream(apps / "org.gnome.Terminal.desktop") << "[Desktop Entry]\nType=Application\nName=Terminal\nExec=t\n";
  ASSERT_NO_FATAL_FAILURE(start({{"menuBar", true}}));

  struct Case {
    const char* target;
    std::optional<std::string> failure;  // the launcher's
    std::optional<std::string> error;    // the command's
    bool hides;
  };
  // Targets are matched by exact id, so `Terminal` is as unknown as `calculator`. The window hides
  // once there is something to launch, even if the launch then fails; an unknown target or a
  // missing utility is found out earlier and leaves it up.
  const Case cases[] = {
      {"Terminal", std::nullopt, "모르는 바로가기예요", false},
      {"calculator", std::nullopt, "모르는 바로가기예요", false},
      {"terminal", "no such program", "열지 못했어요: no such program", true},
      // A missing utility leaves the gadget up, so the person sees why nothing opened.
      {"disk-utility", std::nullopt, "열지 못했어요: 이 컴퓨터에 설치된 앱이 없어요", false},
      {"terminal", std::nullopt, std::nullopt, true},
  };
  for (const Case& c : cases) {
    // Only the cases that hid the window need the item clicked again; a click while it is up would
    // close it.
    if (!visible()) {
      ASSERT_TRUE(pointer(click(kFrame)));
    }
    app.clock.advance(1s);
    ASSERT_TRUE(visible()) << c.target;
    // Set for every case, also to nothing, so a failure meant for one case does not carry over to
    // the next.
    app.apps->fail_with(c.failure);
    auto r = page("gadget_open", {{"target", c.target}});
    if (c.error) {
      EXPECT_EQ(r.state, CallResult::State::Rejected) << c.target;
      EXPECT_EQ(r.error, *c.error) << c.target;
    } else {
      EXPECT_EQ(r.state, CallResult::State::Resolved) << r.error;
      EXPECT_EQ(r.value, nullptr);
    }
    // Checked for refused and successful calls alike, since whether it hides does not follow from
    // the outcome.
    EXPECT_EQ(visible(), !c.hides) << c.target;
    // Keeps the next opening click clear of the short time after a hide in which clicks on the
    // item are ignored.
    app.clock.advance(1s);
  }
  // Two launches: the one that failed is recorded as an attempt as well, and the three other
  // targets never reached the launcher.
  EXPECT_EQ(app.apps->launched(),
            (std::vector<fs::path>{apps / "org.gnome.Terminal.desktop", apps / "org.gnome.Terminal.desktop"}));
}

// Uses the console application instead of GadgetTest, as the target ends in an action sent to a
// console that has reported ready and whose actions are recorded.
TEST(GadgetSettingsTargetTest, TheSettingsTargetHidesTheWindowAndOpensTheConsolesPanel) {
  ConsoleNotifyApp c({});
  c.console_ready();
  auto& app = c.s;
  ASSERT_TRUE(app.backend->has_window("gadget"));
  // Shown directly, because this application was not given settings that put the item in the menu
  // bar, so there is nothing to click.
  ASSERT_TRUE(app.app->get_window("gadget")->show().ok());
  framework::headless::InvokeOptions options;
  options.url = "vantu://localhost/__vantu/gadget";
  auto r = app.backend->call("gadget", "gadget_open", {{"target", "gadget-settings"}}, options);
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_FALSE(app.backend->window("gadget").state.visible);
  const auto actions = c.actions();
  ASSERT_FALSE(actions.empty());
  // Only the last action is compared, so actions sent earlier during start-up do not matter here.
  EXPECT_EQ(actions.back(), (Json{{"action", "navigate"}, {"path", "/gadget/panel"}}));
}

// ---- the console's status and patch ----

TEST_F(GadgetTest, StatusIsTheConsolesRecordInItsOrder) {
  // One application is found by its folder and the other by its desktop entry; both have to appear
  // in ctrlSpaceApps.
  fs::create_directories(app.home.path() / "Applications/Cursor.app");
  const fs::path apps = app.home.path() / ".local/share/applications";
  fs::create_directories(apps);
  std::ofstream(apps / "zed.desktop") << "[Desktop Entry]\nType=Application\nName=Zed\nExec=zed\n";
  // Two values are put right on the way: 12 processes are reported as 8, and a module list naming
  // only gpu keeps it first and gains the six others after it, switched on.
  ASSERT_NO_FATAL_FAILURE(start({{"topProcesses", 12}, {"modules", {{{"id", "gpu"}, {"on", false}}}}}));
  auto r = console("host_gadget_get");
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  // Compares the text and not the values, so a field that moves, disappears or changes between
  // null and an empty string fails the test.
  EXPECT_EQ(r.value.dump(),
            R"({"menuBar":false,"title":"icon","modules":[{"id":"gpu","on":false},{"id":"cpu","on":true},)"
            R"({"id":"memory","on":true},{"id":"network","on":true},{"id":"disk","on":true},)"
            R"({"id":"battery","on":true},{"id":"system","on":true}],"topProcesses":8,)"
            R"("palette":{"apps":true,"files":true,"settings":true,"calculator":true,"web":true,"clipboard":true},)"
            R"("paletteSavedShortcut":null,)"
            R"("available":{"battery":false,"cpu":true,"disk":true,"gpu":false,"memory":true,"network":true,)"
            R"("system":true},"spotlightShortcut":null,"launcher":{"on":true,"shortcut":"Control+Space"},)"
            R"("ctrlSpaceApps":["Cursor","Zed"],"accessibility":true,"menuBarShown":null,)"
            R"("clipboard":{"on":true,"shortcut":"Control+Super+KeyV","items":0}})");
}

TEST_F(GadgetTest, CtrlSpaceAppsOnlyWhileThePaletteChordIsControlSpace) {
  fs::create_directories(app.home.path() / "Applications/Cursor.app");
  fs::create_directories(app.home.config());
  // Written here and not through start(), which only fills the gadget's own record, while this
  // preference stands at the top level.
  std::ofstream(app.home.config() / "settings.json") << R"({"paletteShortcut": "control+space"})";
  app.metrics = platform::linux_system_metrics(machine.root());
  ASSERT_TRUE(app.start().ok());
  auto r = console("host_gadget_get");
  EXPECT_EQ(r.value["ctrlSpaceApps"], Json({"Cursor"})) << "the same chord in lower case";
  // Moving the palette to another chord ends the conflict, so the list empties although the
  // application is still installed.
  ASSERT_EQ(console("host_preferences_set", {{"preferences", {{"paletteShortcut", "Control+Alt+KeyP"}}}}).state,
            CallResult::State::Resolved);
  EXPECT_EQ(console("host_gadget_get").value["ctrlSpaceApps"], Json::array());
}

TEST_F(GadgetTest, TheLauncherSwitchKeepsThePaletteChordAside) {
  ASSERT_NO_FATAL_FAILURE(start());
  // Turning the launcher off empties the palette's chord and keeps the old one as
  // paletteSavedShortcut, which is what turning it on again restores.
  auto r = console("host_gadget_set", {{"config", {{"menuBar", true}, {"title", "cpu"}, {"launcher", false}}}});
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_EQ(r.value["launcher"], (Json{{"on", false}, {"shortcut", ""}}));
  EXPECT_EQ(r.value["paletteSavedShortcut"], "Control+Space");
  EXPECT_FALSE(bound("Control+Space"));
  ASSERT_TRUE(app.backend->pump_until([&] { return title().has_value(); })) << app.log();
  EXPECT_TRUE(std::regex_match(*title(), std::regex(R"(^\d+%$)"))) << *title();
  // Three settings changed in one patch, yet the page is told once.
  EXPECT_EQ(events(), std::vector<std::string>{"gadget://config"});

  r = console("host_gadget_set", {{"config", {{"launcher", true}}}});
  EXPECT_EQ(r.value["launcher"], (Json{{"on", true}, {"shortcut", "Control+Space"}}));
  EXPECT_EQ(r.value["paletteSavedShortcut"], "Control+Space");
  EXPECT_TRUE(bound("Control+Space"));

  // On while already set: no rebind, still saved and announced.
  ASSERT_TRUE(app.shortcuts->unregister_shortcut("Control+Space").ok());
  r = console("host_gadget_set", {{"config", {{"launcher", true}, {"topProcesses", 3}}}});
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_FALSE(bound("Control+Space")) << "left alone";
  EXPECT_EQ(state::settings_snapshot(app.state()).gadget.top_processes, 3);
  // One event for each of the three patches so far, the last included although its launcher value
  // changed nothing.
  EXPECT_EQ(events().size(), 3u);

  // A chord another action holds ends the call before anything is saved.
  ASSERT_EQ(console("host_gadget_set", {{"config", {{"launcher", false}}}}).state, CallResult::State::Resolved);
  // The palette's chord has to be released first, so that another action can take it. The
  // palette's saved chord is then the one it can no longer have.
  ASSERT_EQ(console("host_preferences_set", {{"preferences", {{"launcherShortcut", "Control+Space"}}}}).state,
            CallResult::State::Resolved);
  // topProcesses travels in the same patch to show that a refusal drops the whole of it: the value
  // stays 3 and does not become 1.
  r = console("host_gadget_set", {{"config", {{"launcher", true}, {"topProcesses", 1}}}});
  EXPECT_EQ(r.state, CallResult::State::Rejected);
  EXPECT_EQ(r.error, "Ctrl+Space 는 이미 다른 동작에 쓰고 있어요");
  EXPECT_EQ(state::settings_snapshot(app.state()).gadget.top_processes, 3);
}

TEST_F(GadgetTest, TheClipboardSwitchBindsItsChordAndReportsItsErrorOnlyWhileOn) {
  // Has to be set before start(), and makes the desktop refuse this chord, whoever asks for it.
  app.taken_chords = {"Control+Alt+KeyC"};
  ASSERT_NO_FATAL_FAILURE(start());
  ASSERT_TRUE(bound("Control+Super+KeyV"));
  // The patch replaces the palette's sources as a whole, so those it does not name, such as web,
  // go back to on and do not keep an earlier value.
  auto off = Json{{"apps", true}, {"clipboard", false}};
  auto r = console("host_gadget_set", {{"config", {{"palette", off}}}});
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_FALSE(bound("Control+Super+KeyV"));
  EXPECT_EQ(r.value["palette"]["web"], true) << "a source left out reads as on";
  // The chord is still reported while the switch is off, so the console can show what turning it
  // on will bind.
  EXPECT_EQ(r.value["clipboard"], (Json{{"on", false}, {"shortcut", "Control+Super+KeyV"}, {"items", 0}}));

  r = console("host_gadget_set", {{"config", {{"palette", {{"clipboard", true}}}}}});
  EXPECT_TRUE(bound("Control+Super+KeyV"));
  EXPECT_FALSE(r.value["clipboard"].contains("error"));

  // A chord the desktop refuses: still saved, reported while on, and not while off.
  ASSERT_EQ(console("host_gadget_set", {{"config", {{"palette", off}}}}).state, CallResult::State::Resolved);
  ASSERT_EQ(console("host_preferences_set", {{"preferences", {{"clipboardShortcut", "Control+Alt+KeyC"}}}}).state,
            CallResult::State::Resolved);
  r = console("host_gadget_set", {{"config", {{"palette", {{"clipboard", true}}}}}});
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  // A refused chord does not undo the choice: the switch is saved as on, and the answer carries
  // the error beside it.
  EXPECT_TRUE(state::settings_snapshot(app.state()).gadget.palette.clipboard);
  EXPECT_NE(r.value["clipboard"].value("error", "").find("단축키 Ctrl+Alt+C 를 쓸 수 없어요"), std::string::npos)
      << r.value.dump();
  EXPECT_TRUE(app.logged("clipboard shortcut unavailable: "));
  r = console("host_gadget_set", {{"config", {{"palette", off}}}});
  EXPECT_FALSE(r.value["clipboard"].contains("error"));
}

TEST_F(GadgetTest, ASaveThatFailsKeepsTheChordsAsSaved) {
  // Starts with the defaults, where both chords are bound, so the patch below has two bindings to
  // take away and give back.
  ASSERT_NO_FATAL_FAILURE(start());
  const fs::path settings = app.home.config() / "settings.json";
  std::ifstream in(settings);
  // The whole file is kept as text, so even a rewrite with the same meaning would be noticed.
  const std::string before((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The writer's temporary file cannot be made (a folder stands in its place), whoever runs the test.
  fs::create_directory(state::settings_temp_path(settings));
  // Both switches are turned off in one patch, so a failed save has to put back two chords and not
  // merely the last one touched.
  auto r = console("host_gadget_set", {{"config", {{"launcher", false}, {"palette", {{"clipboard", false}}}}}});
  EXPECT_EQ(r.state, CallResult::State::Rejected);
  EXPECT_FALSE(r.error.empty());
  std::ifstream again(settings);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), before);
  EXPECT_TRUE(bound("Control+Space")) << "the palette chord is bound again";
  EXPECT_TRUE(bound("Control+Super+KeyV")) << "and the clipboard chord";
  // The settings in memory must agree with the file and the bindings; otherwise the next
  // successful save would write out the change that failed here.
  EXPECT_EQ(state::shortcut_for(shortcuts::ShortcutAction::Palette, state::settings_snapshot(app.state())),
            "Control+Space");
  EXPECT_TRUE(events().empty()) << "nothing announced";
}

}  // namespace
}  // namespace vantu::testing
