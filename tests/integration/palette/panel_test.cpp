// The palette panel on the whole application over the headless backend, with the loopback dev service and the
// test console in `main`: showing and hiding it, what its page is told, its shape, running its rows, and the file
// search over small fake tools.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <algorithm>
#include <chrono>

#include "platform/file_search.hpp"
#include "src/app/state.hpp"
#include "src/capture/call.hpp"
#include "src/console/console_state.hpp"
#include "src/palette/context.hpp"
#include "src/palette/panel.hpp"
#include "src/palette/palette.hpp"
#include "src/palette/palette_panel.hpp"
#include "tests/support/dev_service_fixture.hpp"
#include "tests/support/fake_palette_desktop.hpp"
#include "tests/support/recording_opener.hpp"

namespace vantu::testing {
namespace {

using namespace std::chrono_literals;
using framework::Json;
using framework::headless::CallResult;
namespace target = palette::target;

// The answer when a row id, or the id of a picked agent, no longer leads to anything usable. It is
// also what an unknown command row gives.
constexpr const char* kStale = "결과가 바뀌었어요. 다시 골라 주세요.";

// An executable shell script.
void script(const fs::path& path, const std::string& body) {
  // Written before the mode is set, since chmod needs an existing file. Callers end the body with
  // their own line break.
  write_file(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
}

// A signed-in application whose desktop side is made of recorders, so nothing real is opened,
// launched or previewed. The file search runs real processes, but they are scripts in a temporary
// folder that a test may rewrite at any time before it searches. The factory given to the
// application captures `this`, so the object has to stay where it was built.
class PanelApp {
 public:
  // before_start runs after the defaults below are in place and before the application starts, so
  // a test can still replace them.
  explicit PanelApp(std::function<void(StartupApp&)> before_start = {}) {
    dev.write_settings({{"onboardingCompleted", true}});
    dev.save_sign_in(*s.credentials);
    s.opener = opener;
    s.palette_desktop = [this](framework::App&) {
      palette::Desktop d;
      d.apps = apps;
      d.quick_look = previews;
      d.file_search =
          platform::linux_file_search({(tools.path() / "tracker3").string(), (tools.path() / "find").string()});
      return d;
    };
    // By default the index tool fails, which sends a search on to find. That one notes its
    // arguments and prints nothing, so a test can tell whether it ran at all.
    script(tools.path() / "tracker3", "exit 1\n");
    script(tools.path() / "find", "echo \"$@\" > " + (tools.path() / "find.args").string() + "\n");
    if (before_start) before_start(s);
    EXPECT_TRUE(s.start().ok()) << s.log();
    EXPECT_TRUE(s.backend->pump_until([&] { return !s.app->state<console::ConsoleState>().restoring.load(); }));
    s.settle();
    s.backend->load_page("palette", "vantu://localhost/__vantu/palette");
    // The constructor leaves the page listening, the normal state of a page that has finished
    // loading. The test about late listeners has to undo this first.
    for (const char* event : {"palette://shown", "palette://keys"}) {
      auto listened = s.backend->call("palette", "plugin:event|listen", {{"event", event}, {"handler", 1}});
      EXPECT_EQ(listened.state, CallResult::State::Resolved) << listened.error;
    }
  }

  framework::App& app() { return *s.app; }
  palette::Palette& palette() { return app().state<palette::Palette>(); }
  CallResult call(std::string_view command, Json args = Json::object()) {
    return s.backend->call("palette", command, std::move(args));
  }
  bool visible() { return s.backend->window("palette").state.visible; }

  // The console page in `main` listens for actions and is ready.
  void console_ready(std::vector<std::string> features = {"launch-task-agent"}) {
    // Listening comes before the ready call, so an action sent as soon as the console is ready has
    // someone to reach. A failed ASSERT here leaves only this helper, not the test that called it.
    auto listened = s.backend->call("main", "plugin:event|listen", {{"event", "host://action"}, {"handler", 1}});
    ASSERT_EQ(listened.state, CallResult::State::Resolved) << listened.error;
    auto ready = s.backend->call("main", "host_console_ready", {{"features", features}});
    ASSERT_EQ(ready.state, CallResult::State::Resolved) << ready.error;
  }
  // All actions since the start, oldest first. Tests look at the last one, or compare counts when
  // an earlier action could be mistaken for a new one.
  std::vector<Json> actions() {
    s.backend->pump();
    std::vector<Json> out;
    for (auto& [event, payload] : s.backend->emitted("main"))
      if (event == "host://action") out.push_back(payload);
    return out;
  }
  std::vector<Json> shown() {
    s.backend->pump();
    std::vector<Json> out;
    for (auto& [event, payload] : s.backend->emitted("palette"))
      if (event == "palette://shown") out.push_back(payload);
    return out;
  }
  // The number of the latest show, as "palette://keys" tells the page.
  std::uint64_t keys_seq() {
    s.backend->pump();
    // The last event wins, since the list keeps those of earlier shows too. Without any show the
    // answer is 0.
    std::uint64_t seq = 0;
    for (auto& [event, payload] : s.backend->emitted("palette"))
      if (event == "palette://keys") seq = payload.at("seq").get<std::uint64_t>();
    return seq;
  }
  // An index of one agent, fresh enough that showing the palette does not fetch the service's.
  void know_agent(std::string id, std::string name) {
    palette::store_index(
        palette(), palette::PaletteIndex{{{std::move(id), std::move(name), std::nullopt, std::nullopt}}, {}, {}, {}});
    // Storing the index alone would leave it without a load time, and the next show would fetch
    // the service's index over it. The time comes from the application's clock, the one its age is
    // measured by.
    std::lock_guard lock(palette().loaded_mu);
    palette().index_loaded_at = app().clock().mono();
  }
  // A row the next palette_run finds under this id.
  void row(const std::string& id, palette::PaletteTarget t) {
    // The page normally gets its ids from a query. Planting the target directly lets a test run a
    // row that no query would return, and an id already in use is replaced.
    std::lock_guard lock(palette().targets_mu);
    palette().targets.insert_or_assign(id, std::move(t));
  }

  // Declared before `dev`, which is built from this application's home folder. Members are
  // constructed in this order and destroyed in reverse, so moving `dev` up would hand it a home
  // that does not exist yet.
  StartupApp s{"vantu_desktop=debug"};
  DevServiceHome dev{s.home};
  TempDir tools{"vantu-tools"};
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
  std::shared_ptr<RecordingDesktopApps> apps = std::make_shared<RecordingDesktopApps>();
  std::shared_ptr<RecordingQuickLook> previews = std::make_shared<RecordingQuickLook>();
};

TEST(PalettePanelTest, OpensOverThePointersMonitorAndHidesWhenAnotherWindowTakesTheFocus) {
  PanelApp p;
  auto r = p.s.backend->call("main", "host_palette_open");
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_EQ(r.value, Json(nullptr));
  // Default settings and no window in front.
  ASSERT_EQ(p.shown().size(), 1u);
  // Only what applies is sent: query, context, surface, hidden and call are left out here and not
  // sent as null.
  EXPECT_EQ(p.shown().back().dump(), R"({"clipboard":true,"clipboardShortcut":"Control+Super+KeyV"})");
  auto window = p.s.backend->window("palette");
  EXPECT_TRUE(window.state.visible);
  EXPECT_TRUE(window.state.focused);
  EXPECT_EQ(window.state.outer_position, (framework::PhysicalPosition{580, 144}));  // (1920 - 760) / 2, 194.4 - 50
  EXPECT_TRUE(p.app().state<call::Calls>().palette_open.load());

  // A loss shorter than a chord's key grab is not the user's; a longer one hides it.
  p.s.backend->user_focus("palette", false);
  // At 150 ms the palette still stands; the next step brings the loss to 200 ms in all, and by
  // then it is gone. The limit lies between the two.
  p.s.advance(150ms);
  EXPECT_TRUE(p.visible());
  p.s.advance(50ms);
  EXPECT_FALSE(p.visible());
  EXPECT_FALSE(p.app().state<call::Calls>().palette_open.load());

  // The pointer on the second monitor brings it up there.
  p.s.backend->set_monitors({framework::Monitor{"A", {0, 0}, {1920, 1080}, 1.0, {0, 0}, {1920, 1080}},
                             framework::Monitor{"B", {1920, 0}, {2560, 1440}, 1.0, {1920, 0}, {2560, 1440}}});
  p.s.backend->set_cursor_position(framework::PhysicalPosition{2000, 500});
  ASSERT_EQ(p.s.backend->call("main", "host_palette_open").state, CallResult::State::Resolved);
  // Monitor B begins at 1920 and is 2560 wide, so x is 1920 + (2560 - 760) / 2 = 2820. The height
  // follows the same share as on the first monitor: 194.4 of 1080 is 0.18, and 0.18 of 1440 is
  // 259.2, less 50 gives 209.
  EXPECT_EQ(p.s.backend->window("palette").state.outer_position, (framework::PhysicalPosition{1920 + 900, 209}));
  ASSERT_EQ(p.call("palette_hide").state, CallResult::State::Resolved);
  EXPECT_FALSE(p.visible());
}

// A web view's page registers its listeners after its load has finished: a show made in between (the chord that
// started the page's load) reaches it once it listens, while that show's keys still wait for it; a show
// the page has taken in is not told again.
TEST(PalettePanelTest, AShowMadeBeforeThePageListensIsToldAgainOnceItDoes) {
  PanelApp p;
  // The name of the id field is passed in because the two commands differ: listening takes
  // `handler`, taking the listener away again takes `eventId`.
  const auto listeners = [&](const char* command, const char* id) {
    for (const char* event : {"palette://keys", "palette://shown"})  // in the page's order
      ASSERT_EQ(p.s.backend->call("palette", command, {{"event", event}, {id, 1}}).state, CallResult::State::Resolved);
  };
  const auto shows = [&] {
    p.s.backend->pump();
    const auto events = p.s.backend->emitted("palette");
    return std::count_if(events.begin(), events.end(), [](const auto& e) { return e.first == "palette://shown"; });
  };

  // Takes back the listeners registered by PanelApp, which leaves a page that is loaded but does
  // not hear anything yet.
  listeners("plugin:event|unlisten", "eventId");
  ASSERT_EQ(p.s.backend->call("main", "host_palette_open").state, CallResult::State::Resolved);
  // Counted after the show, so the checks below are about further tellings alone, whatever the
  // show itself recorded.
  const auto told = shows();
  listeners("plugin:event|listen", "handler");
  EXPECT_EQ(shows(), told + 1);
  p.s.backend->user_key("palette", "a");
  EXPECT_TRUE(p.s.backend->window("palette").page_keys.empty()) << "the keys still wait for the page";
  // Answering with the number of the current show does two things: it releases the waiting key,
  // and it marks the show as taken in. That mark is why registering the listeners once more adds
  // nothing to the count.
  ASSERT_EQ(p.call("palette_input_ready", {{"seq", p.keys_seq()}}).state, CallResult::State::Resolved);
  EXPECT_EQ(p.s.backend->window("palette").page_keys, std::vector<std::string>{"a"});

  listeners("plugin:event|listen", "handler");
  EXPECT_EQ(shows(), told + 1) << "taken in already";
}

// Keys that reach the palette before its page has taken in the show wait for it, in order; hiding drops them, and
// a page that never says it is ready gets them a while after its own show (an older show's wait does not count).
TEST(PalettePanelTest, KeysWaitForThePageToTakeInTheShowAndThenReachItInOrder) {
  PanelApp p;
  const auto page_keys = [&] { return p.s.backend->window("palette").page_keys; };
  const auto open = [&] {
    ASSERT_EQ(p.s.backend->call("main", "host_palette_open").state, CallResult::State::Resolved);
  };
  // One key event per character, because the order of arrival is what the test compares.
  const auto type = [&](std::string keys) {
    for (char k : keys) p.s.backend->user_key("palette", std::string(1, k));
  };
  using Keys = std::vector<std::string>;

  open();
  type("abc");
  EXPECT_EQ(page_keys(), Keys{});
  ASSERT_EQ(p.call("palette_input_ready", {{"seq", p.keys_seq()}}).state, CallResult::State::Resolved);
  EXPECT_EQ(page_keys(), (Keys{"a", "b", "c"}));
  type("d");
  EXPECT_EQ(page_keys(), (Keys{"a", "b", "c", "d"}));

  // Put away before the page was ready: those keys were the palette's, and go with it.
  ASSERT_EQ(p.call("palette_hide").state, CallResult::State::Resolved);
  open();
  // This key belongs to a show that ends before the page answered. If it survived the hiding, it
  // would turn up in front of the `1` typed into the next show.
  type("x");
  ASSERT_EQ(p.call("palette_hide").state, CallResult::State::Resolved);
  open();
  type("1");
  // A late answer to an earlier show hands nothing over: that page has not taken in this one yet.
  ASSERT_EQ(p.call("palette_input_ready", {{"seq", p.keys_seq() - 1}}).state, CallResult::State::Resolved);
  // The number was one too low, so the `1` is still held back; the next call with the right number
  // lets it through.
  EXPECT_EQ(page_keys(), (Keys{"a", "b", "c", "d"}));
  ASSERT_EQ(p.call("palette_input_ready", {{"seq", p.keys_seq()}}).state, CallResult::State::Resolved);
  EXPECT_EQ(page_keys(), (Keys{"a", "b", "c", "d", "1"}));

  // A page that does not answer: its keys go to it after a while, counted from the latest show.
  p.s.advance(2s);
  open();
  type("2");
  // The earlier show is now at least 3.5 seconds old but the latest just 1.5, and the key is still
  // held. After another 1.5 seconds it is handed over, so the wait is longer than 1.5 and at most
  // 3 seconds, measured from the latest show.
  p.s.advance(1500ms);
  EXPECT_EQ(page_keys().back(), "1");
  p.s.advance(1500ms);
  EXPECT_EQ(page_keys().back(), "2");
}

TEST(PalettePanelTest, TellsThePageItsQuerySurfaceSourcesContextAndLiveCall) {
  PanelApp p;
  p.s.frontmost->set(platform::FrontWindow{"Editor", "notes.txt", std::nullopt});
  const std::string long_query(2500, 'q');
  palette::show_palette(p.app(), "clipboard", long_query);
  Json first = p.shown().back();
  // The query of 2500 characters is cut to its first 2000 and still shown, not refused.
  EXPECT_EQ(first["query"].get<std::string>(), std::string(2000, 'q'));
  EXPECT_EQ(first["context"], "Editor — notes.txt");
  EXPECT_EQ(first["surface"], "clipboard");
  EXPECT_FALSE(first.contains("hidden"));
  EXPECT_FALSE(first.contains("call"));

  // Shown again while visible: no context is read and the stored one is dropped.
  palette::show_palette(p.app(), std::nullopt, std::nullopt);
  // The same window is still in front, so a missing context means that it was not read: while the
  // palette is up, the window in front may be the palette itself. Dropping the stored one keeps
  // page and application in agreement.
  EXPECT_FALSE(p.shown().back().contains("context"));
  EXPECT_FALSE(context::take(p.app().state<context::Contexts>(), context::Panel::Palette).has_value());
  palette::hide_palette(p.app());

  ASSERT_TRUE(state::update_settings(p.s.state(), [](state::Settings& settings) {
                auto& sources = settings.gadget.palette;
                sources.apps = sources.files = sources.clipboard = false;
              }).ok());
  {
    auto& calls = p.app().state<call::Calls>();
    std::lock_guard lock(calls.live_mu);
    // The phase is `ended`, so this call must not be told to the page although it is still stored.
    // Further down the same call with the phase `connecting` is told.
    calls.live = call::LiveCall{"call-0000000000000001",
                                "a1",
                                "Ada",
                                "https://x/a.png",
                                std::nullopt,
                                false,
                                "ended",
                                std::nullopt,
                                std::nullopt};
  }
  palette::show_palette(p.app(), std::nullopt, std::nullopt);
  // The sources that are switched off are named in `hidden`, apart from the clipboard, which has
  // its own flag; its shortcut is left out along with it. The context is back because the palette
  // was hidden before this show.
  EXPECT_EQ(p.shown().back().dump(), R"({"context":"Editor — notes.txt","hidden":["app","file"],"clipboard":false})");
  palette::hide_palette(p.app());

  {
    auto& calls = p.app().state<call::Calls>();
    std::lock_guard lock(calls.live_mu);
    calls.live->phase = "connecting";
  }
  p.s.frontmost->set(std::nullopt);
  palette::show_palette(p.app(), "call", std::nullopt);
  Json with_call = p.shown().back();
  EXPECT_EQ(with_call["surface"], "call");
  EXPECT_EQ(with_call["call"]["callId"], "call-0000000000000001");
  EXPECT_EQ(with_call["call"]["phase"], "connecting");
}

TEST(PalettePanelTest, RefreshesTheIslandOnceForEachRealChange) {
  PanelApp p;
  auto& calls = p.app().state<call::Calls>();
  // The count may have moved during start-up, so the test compares with this value and not with
  // zero. A show while visible and a hide while hidden change nothing and must leave it alone.
  const auto before = calls.generation.load();
  palette::show_palette(p.app(), std::nullopt, std::nullopt);
  EXPECT_EQ(calls.generation.load(), before + 1);
  palette::show_palette(p.app(), std::nullopt, std::nullopt);
  EXPECT_EQ(calls.generation.load(), before + 1);
  palette::hide_palette(p.app());
  EXPECT_EQ(calls.generation.load(), before + 2);
  palette::hide_palette(p.app());
  EXPECT_EQ(calls.generation.load(), before + 2);
}

TEST(PalettePanelTest, RefreshesTheIndexOnlyPastSixtySecondsAndScansApplications) {
  PanelApp p;
  // Copies the time under its lock, since the refresh may write it while the test is looking.
  auto loaded_at = [&] {
    std::lock_guard lock(p.palette().loaded_mu);
    return p.palette().index_loaded_at;
  };
  palette::show_palette(p.app(), std::nullopt, std::nullopt);
  ASSERT_TRUE(p.s.backend->pump_until([&] { return loaded_at().has_value(); }));
  ASSERT_TRUE(p.s.backend->pump_until([&] {
    std::lock_guard lock(p.palette().apps_indexed_mu);
    return p.palette().apps_indexed_at.has_value();
  }));
  EXPECT_TRUE(p.s.logged("palette app index"));
  const MonoTime first = *loaded_at();

  p.s.advance(60s);
  palette::show_palette(p.app(), std::nullopt, std::nullopt);
  // Gives a refresh that was wrongly started the time to finish; without this the unchanged value
  // would prove little.
  p.s.settle();
  EXPECT_EQ(loaded_at(), first) << "exactly sixty seconds is not past";

  // One millisecond more makes the index 60.001 seconds old, the first age that the test expects
  // to be fetched again.
  p.s.advance(1ms);
  palette::show_palette(p.app(), std::nullopt, std::nullopt);
  EXPECT_TRUE(p.s.backend->pump_until([&] { return loaded_at() != first; }));
}

TEST(PalettePanelTest, LayoutKeepsAtMostFourRectanglesAndOtherwiseThePreviousShape) {
  PanelApp p;
  // The object form of a rectangle. The array form used beside it has the same five numbers in the
  // order x, y, width, height, radius, and one list may mix the two.
  const Json pill = {{"x", 10}, {"y", 10}, {"w", 740}, {"h", 56}, {"radius", 28}};
  auto r =
      p.call("palette_layout", {{"rects", Json::array({pill, pill, pill, pill, Json::array({0, 80, 760, 400, 14})})}});
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  p.s.backend->pump();
  auto shape = p.s.backend->window("palette").shape;
  ASSERT_TRUE(shape.has_value());
  ASSERT_EQ(shape->size(), 4u);
  EXPECT_EQ(shape->front(), (framework::RoundedRect{10, 10, 740, 56, 28}));

  // A rectangle of width 0 does not count, which leaves none. An empty shape would make the whole
  // window vanish, so the call succeeds and the previous shape stays.
  r = p.call("palette_layout", {{"rects", Json::array({Json::array({0, 80, 0, 400, 14})})}});
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  p.s.backend->pump();
  EXPECT_EQ(p.s.backend->window("palette").shape, shape);

  // Three numbers instead of five are an error in the arguments, unlike the zero width above,
  // which is well formed.
  r = p.call("palette_layout", {{"rects", Json::array({Json::array({1, 2, 3})})}});
  EXPECT_EQ(r.state, CallResult::State::Rejected);
  EXPECT_TRUE(r.error.starts_with("invalid args `rects` for command `palette_layout`")) << r.error;
  // Sent as raw text because a Json object would keep just one of the two `x` keys and hide the
  // mistake.
  auto twice = p.s.backend->invoke_raw(
      "palette", R"({"id":9,"cmd":"palette_layout","args":{"rects":[{"x":1,"x":2,"y":0,"w":5,"h":5,"radius":0}]}})");
  ASSERT_TRUE(p.s.backend->pump_until([&] { return twice->done(); }));
  EXPECT_EQ(twice->result().error, "invalid args `rects` for command `palette_layout`: duplicate field `x`");
}

TEST(PaletteRunTest, CopiesTheCalculatorsAnswerAndHides) {
  PanelApp p;
  ASSERT_EQ(p.s.backend->call("main", "host_palette_open").state, CallResult::State::Resolved);
  auto rows = p.call("palette_query", {{"query", "1+2"}});
  ASSERT_EQ(rows.state, CallResult::State::Resolved) << rows.error;
  // Copied while the palette is still in front (a desktop may carry a copy over to its other programs only while
  // one of ours is active), hidden after.
  std::atomic<int> written_while_shown{-1};
  p.s.pasteboard->on_write([&] { written_while_shown = p.visible() ? 1 : 0; });
  auto r = p.call("palette_run", {{"id", "r0"}});
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_EQ(r.value, Json(nullptr));
  EXPECT_EQ(p.s.pasteboard->text(), "3");
  EXPECT_EQ(written_while_shown.load(), 1);
  EXPECT_FALSE(p.visible());
  // The callback refers to locals of this test. The flag is destroyed before `p`, so the callback
  // is removed while both still exist.
  p.s.pasteboard->on_write({});
  EXPECT_TRUE(p.s.logged("palette run"));

  // A clipboard that refuses: the writer's reason follows the text.
  p.s.pasteboard->refuse(true);
  // The row still resolves after the palette was hidden, as no newer query has taken its place.
  // Otherwise this would answer that the results had changed, not with the clipboard's reason.
  r = p.call("palette_run", {{"id", "r0"}});
  EXPECT_EQ(r.error, "클립보드에 쓰지 못했어요: the clipboard refused");
}

TEST(PaletteRunTest, AgentRowsOpenAConversationOrTakeTheTextAndTheWindowsContext) {
  PanelApp p;
  p.console_ready();
  p.know_agent("a1", "Ada");

  palette::show_palette(p.app(), std::nullopt, std::nullopt);
  // Text of nothing but spaces counts as no text, so the row opens a new conversation and does not
  // hand an empty task to the agent.
  auto r = p.call("palette_run", {{"id", "a:a1"}, {"text", "   "}});
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_EQ(r.value, Json(nullptr));
  EXPECT_FALSE(p.visible());
  EXPECT_EQ(p.actions().back().dump(), R"({"action":"navigate","path":"/agents/a1/conversations/new"})");

  p.s.frontmost->set(platform::FrontWindow{"Editor", "notes.txt", std::nullopt});
  palette::show_palette(p.app(), std::nullopt, std::nullopt);
  r = p.call("palette_run", {{"id", "a:a1"}, {"text", " hello "}, {"context", true}, {"mini", nullptr}});
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  // The answer is the agent's name, which the page can show in its confirmation. A null answer
  // goes with the cases where the palette hides itself.
  EXPECT_EQ(r.value, Json("Ada"));
  EXPECT_TRUE(p.visible()) << "the page confirms the hand-over itself";
  // The stored context was used up by this run, so it cannot be attached to a second text by
  // accident.
  EXPECT_FALSE(context::take(p.app().state<context::Contexts>(), context::Panel::Palette).has_value());

  // The text goes over with the window it was typed over.
  auto handed = [&] {
    for (const auto& a : p.actions())
      if (a["action"] == "launch-task") return a["text"].get<std::string>();
    return std::string();
  };
  ASSERT_TRUE(p.s.backend->pump_until([&] { return !handed().empty(); }));
  // The text arrives trimmed, followed by a blank line and a bracketed part that names the window.
  EXPECT_TRUE(handed().starts_with("hello\n\n[")) << handed();
  EXPECT_NE(handed().find("notes.txt"), std::string::npos) << handed();

  r = p.call("palette_run", {{"id", "a:a1"}, {"text", "hello"}, {"alt", true}});
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_FALSE(p.visible());
  // With `alt` the row opens the agent's own page, and the text does not turn it into a task.
  EXPECT_EQ(p.actions().back().dump(), R"({"action":"navigate","path":"/agents/a1"})");
}

TEST(PaletteRunTest, QuickActionsNeedAPickedAgentWhereTheyTakeText) {
  PanelApp p;
  p.console_ready();
  p.know_agent("a1", "Ada");
  struct Case {
    Json args;
    std::string error;   // empty: answered null
    std::string action;  // the last console action afterwards
    bool visible;        // the palette afterwards
  };
  // A missing agent and a stale row end differently: the first hides the palette with its error,
  // the second leaves it up so that the user can choose again. A pick is checked even for
  // new-agent, which does not use it, and a pick that is not an agent, such as new-chat itself,
  // counts as stale.
  const Case cases[] = {
      {{{"id", "q:new-chat"}}, "에이전트를 골라 주세요", "", false},
      {{{"id", "q:new-chat"}, {"pick", "a:a1"}, {"text", " "}},
       "",
       R"({"action":"navigate","path":"/agents/a1/conversations/new"})",
       false},
      {{{"id", "q:new-agent"}, {"pick", "a:a1"}}, "", R"({"action":"navigate","path":"/agents/new"})", false},
      {{{"id", "q:new-agent"}, {"pick", "a:gone"}}, kStale, "", true},
      {{{"id", "q:new-chat"}, {"pick", "q:new-chat"}}, kStale, "", true},
      {{{"id", "r99"}}, kStale, "", true},
  };
  for (const auto& c : cases) {
    palette::show_palette(p.app(), std::nullopt, std::nullopt);
    const auto before = p.actions().size();
    auto r = p.call("palette_run", c.args);
    if (c.error.empty()) {
      ASSERT_EQ(r.state, CallResult::State::Resolved) << c.args.dump() << ": " << r.error;
      // Without a new action the last one would still be that of an earlier case, and the
      // comparison below could pass for the wrong reason.
      ASSERT_GT(p.actions().size(), before) << c.args.dump();
      EXPECT_EQ(p.actions().back().dump(), c.action) << c.args.dump();
    } else {
      EXPECT_EQ(r.error, c.error) << c.args.dump();
      EXPECT_EQ(p.actions().size(), before) << c.args.dump();
    }
    EXPECT_EQ(p.visible(), c.visible) << c.args.dump();
    palette::hide_palette(p.app());
  }
}

TEST(PaletteRunTest, OpensFilesApplicationsAddressesAndSettingsPanes) {
  PanelApp p;
  const fs::path file = p.s.home.path() / "My Notes.txt";
  write_file(file, "x");
  // No such file is created. The recorders note the path without reading it, which is enough to
  // tell launching from revealing.
  const fs::path entry = p.s.home.path() / "apps/editor.desktop";
  const fs::path bin = p.tools.path() / "bin";
  script(bin / "gnome-control-center", "echo \"$@\" > " + (p.tools.path() / "panel").string() + "\n");
  ScopedEnv env{"PATH", "XDG_CURRENT_DESKTOP", "XDG_DATA_HOME", "XDG_DATA_DIRS"};
  // The search path holds nothing but the fake settings program. Its script still works, since the
  // shell is named by its full path and echo is built into it.
  ScopedEnv::set("PATH", bin.c_str());
  // GNOME with its keyboard panel installed, and no other.
  ScopedEnv::set("XDG_CURRENT_DESKTOP", "GNOME");
  ScopedEnv::set("XDG_DATA_HOME", (p.tools.path() / "data").c_str());
  ScopedEnv::set("XDG_DATA_DIRS", (p.tools.path() / "none").c_str());
  // The entry is marked NoDisplay, which keeps it out of menus, but it still has to count as an
  // installed panel.
  write_file(p.tools.path() / "data/applications/gnome-keyboard-panel.desktop",
             "[Desktop Entry]\nType=Application\nName=Keyboard\nExec=gnome-control-center keyboard\nNoDisplay=true\n");

  struct Case {
    palette::PaletteTarget target;
    bool alt;
    std::string error;  // empty: answered null
  };
  // Plain opening and `alt` differ for files and applications: `alt` reveals them in the file
  // manager. Of the settings panes just Keyboard has an entry above, so it alone opens, and a web
  // row with another scheme than http or https, here ftp, is refused.
  const Case cases[] = {
      {target::File{file.string()}, false, ""},
      {target::File{file.string()}, true, ""},
      {target::App{entry.string()}, false, ""},
      {target::App{entry.string()}, true, ""},
      {target::Web{"https://example.com/?q=a"}, false, ""},
      {target::Web{"ftp://example.com/"}, false, "열 수 없는 주소예요"},
      {target::Setting{"x-apple.systempreferences:com.apple.Keyboard-Settings.extension"}, false, ""},
      {target::Setting{"x-apple.systempreferences:com.apple.Siri-Settings.extension"}, false,
       "이 컴퓨터에서는 열 수 없는 설정 화면이에요"},
      {target::Setting{"x-apple.systempreferences:com.apple.Sound-Settings.extension"}, false,
       "이 컴퓨터에서는 열 수 없는 설정 화면이에요"},
      {target::Setting{"x-apple.systempreferences"}, true, "시스템 설정 주소가 아니에요"},
      {target::Command{"no-such-command"}, false, kStale},
      {target::Console{"https://not-a-console-path"}, true, ""},  // the mini window's own error, checked below
  };
  for (const auto& c : cases) {
    palette::show_palette(p.app(), std::nullopt, std::nullopt);
    p.row("r0", c.target);
    auto r = p.call("palette_run", {{"id", "r0"}, {"alt", c.alt}});
    // Many cases share the same texts, so a failure is named by the target's position in the
    // variant, with `alt` added where it applies.
    const std::string name = std::to_string(c.target.index()) + (c.alt ? " alt" : "");
    if (std::holds_alternative<target::Console>(c.target)) {
      EXPECT_EQ(r.state, CallResult::State::Rejected) << name;
    } else if (c.error.empty()) {
      EXPECT_EQ(r.state, CallResult::State::Resolved) << name << ": " << r.error;
    } else {
      EXPECT_EQ(r.error, c.error) << name;
    }
    // Holds for the failing cases as well: the row id itself was found, so the palette is put away
    // before the target is tried. Only an id that leads nowhere keeps it up, as in the test
    // before.
    EXPECT_FALSE(p.visible()) << name;
  }
  // The space in the file's name becomes %20 in its address. The refused ftp address and the
  // revealed file are missing from the list, so neither reached the opener.
  EXPECT_EQ(p.opener->opened(), (std::vector<std::string>{"file://" + p.s.home.path().string() + "/My%20Notes.txt",
                                                          "https://example.com/?q=a"}));
  EXPECT_EQ(p.s.files->calls(), (std::vector<std::string>{"reveal " + file.string(), "reveal " + entry.string()}));
  EXPECT_EQ(p.s.apps->launched(), std::vector<std::filesystem::path>{entry});
  // The settings program runs as a process of its own and writes its argument when it gets there,
  // so the test waits for the file and does not read it at once.
  ASSERT_TRUE(p.s.backend->pump_until([&] { return !read_file(p.tools.path() / "panel").empty(); }));
  EXPECT_EQ(read_file(p.tools.path() / "panel"), "keyboard\n");

  // No settings application on this computer.
  ScopedEnv::set("PATH", p.tools.path().c_str());
  // The same pane that opened a moment ago: its desktop entry is still there, but this search path
  // has no settings program, and the entry alone is not enough.
  p.row("r0", target::Setting{"x-apple.systempreferences:com.apple.Keyboard-Settings.extension"});
  EXPECT_EQ(p.call("palette_run", {{"id", "r0"}}).error, "이 컴퓨터에서는 열 수 없는 설정 화면이에요");
  auto gadget = p.s.backend->call("main", "host_gadget_open_settings", {{"pane", "Spotlight"}});
  EXPECT_EQ(gadget.error, "모르는 설정 화면이에요");
}

TEST(ClipboardWriteTest, TheConsolesTextGoesToTheClipboardOrSaysWhyNot) {
  PanelApp p;
  auto r = p.s.backend->call("main", "host_clipboard_write_text", {{"text", "복사할 글"}});
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_EQ(p.s.pasteboard->text(), "복사할 글");
  p.s.pasteboard->refuse(true);
  EXPECT_EQ(p.s.backend->call("main", "host_clipboard_write_text", {{"text", "x"}}).error,
            "클립보드에 쓰지 못했어요: the clipboard refused");
}

TEST(PalettePreviewTest, PreviewsFileRowsOnly) {
  // Three planted rows tell the refusals apart: a file that is there, a file row whose file is
  // gone, and an application, which is found but cannot be previewed. An id that was never planted
  // gives the stale answer.
  PanelApp p;
  const fs::path file = p.s.home.path() / "a.txt";
  write_file(file, "x");
  p.row("f0", target::File{file.string()});
  p.row("f1", target::File{(p.s.home.path() / "gone.txt").string()});
  p.row("r0", target::App{"/x.desktop"});
  EXPECT_EQ(p.call("palette_preview", {{"id", "f0"}}).value, Json(nullptr));
  EXPECT_EQ(p.call("palette_preview", {{"id", "f1"}}).error, "파일이 없어요");
  EXPECT_EQ(p.call("palette_preview", {{"id", "r0"}}).error, "훑어볼 수 있는 건 파일이에요");
  EXPECT_EQ(p.call("palette_preview", {{"id", "f9"}}).error, kStale);
  // The preview may be recorded after the command has answered. The single entry also proves that
  // the refused rows never reached the previewer.
  ASSERT_TRUE(p.s.backend->pump_until([&] { return !p.previews->previewed().empty(); }));
  EXPECT_EQ(p.previews->previewed(), std::vector<std::string>{file.string()});
}

// ---- the file search over fake tools ----

class FileSearchTest : public ::testing::Test {
 protected:
  // The same folder the application was given its tools from; a script written here is the one the
  // next search runs.
  fs::path tool(const char* name) { return p.tools.path() / name; }
  std::string home() { return p.s.home.path().string(); }
  CallResult files(const std::string& query) { return p.call("palette_files", {{"query", query}}); }
  // The find stand-in prints these lines, then ends (or sleeps, keeping its process id in find.pid).
  void find_prints(const std::vector<std::string>& lines, bool then_sleep = false) {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    write_file(tool("find.out"), text);
    // The lines go through a file and cat, so paths need no quoting inside the script. With
    // then_sleep the shell notes its own process id and then becomes the sleep through exec, which
    // keeps that id; a plain sleep would be a child with another one.
    script(tool("find"), "echo \"$@\" > " + tool("find.args").string() + "\ncat " + tool("find.out").string() + "\n" +
                             (then_sleep ? "echo $$ > " + tool("find.pid").string() + "\nexec sleep 30\n" : ""));
  }

  PanelApp p;
};

TEST_F(FileSearchTest, KeepsSixFilesOutsideHiddenLibraryAndPackageFolders) {
  // Eleven lines for six places: the first three lie in a hidden folder, in Library and in
  // node_modules, and .report.txt is hidden itself. That leaves report1 to report7, of which the
  // seventh is one too many.
  find_prints({home() + "/.cache/report.txt", home() + "/Library/report.txt", home() + "/web/node_modules/report.js",
               home() + "/report1.txt", home() + "/Documents/report2.txt", home() + "/.report.txt",
               home() + "/a/report3.txt", home() + "/a/report4.txt", home() + "/a/report5.txt",
               home() + "/a/report6.txt", home() + "/a/report7.txt"});
  // Quotes and the star are taken out of the query, so the tool is asked for `my report` and
  // cannot read them as a pattern.
  auto r = files("my \"report\"*");
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  ASSERT_EQ(r.value.size(), 6u);
  EXPECT_EQ(r.value[0].dump(),
            R"({"id":"f0","kind":"file","section":"files","title":"report1.txt","subtitle":"~/","icon":")" +
                palette::icon_url(home() + "/report1.txt") + R"(","alt":true})");
  EXPECT_EQ(r.value[1]["subtitle"], "~/Documents");
  EXPECT_EQ(r.value[5]["title"], "report6.txt");
  // The row ids run from f0 to f5 and are stored with the answer, so palette_run can find the
  // sixth file later by its id.
  EXPECT_EQ(palette::resolve_id(p.palette(), "f5"), palette::PaletteTarget(target::File{home() + "/a/report6.txt"}));
  // The tool was asked for the term, with the folders it need not walk left out.
  EXPECT_NE(read_file(tool("find.args")).find("-iname *my report* -print"), std::string::npos)
      << read_file(tool("find.args"));
  // The row's icon is served.
  std::lock_guard lock(p.palette().icons.paths_mu);
  EXPECT_TRUE(p.palette().icons.paths.contains(home() + "/report1.txt"));
}

TEST_F(FileSearchTest, TakesTheDesktopsIndexWhenItAnswers) {
  // The index prints a heading and then indented file addresses. The heading must be skipped, %20
  // read as a space, and the file under /srv dropped because it is outside the home folder.
  script(tool("tracker3"),
         "echo Files:\necho '  file://" + home() + "/My%20Report.pdf'\necho '  file:///srv/report.txt'\n");
  find_prints({home() + "/from-find.txt"});
  auto r = files("report");
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  ASSERT_EQ(r.value.size(), 1u);
  EXPECT_EQ(r.value[0]["title"], "My Report.pdf");
  EXPECT_TRUE(read_file(tool("find.args")).empty()) << "find is not needed";
}

TEST_F(FileSearchTest, AnswersWhatCameWithinItsTimeAndEndsTheTool) {
  find_prints({home() + "/one.txt", home() + "/two.txt"}, true);
  // Real time, not the test's clock: the tool is a real process that would sleep for 30 seconds.
  // An answer within five shows that the search stopped waiting for it and kept the two lines
  // already printed.
  const auto start = std::chrono::steady_clock::now();
  auto r = files("txt");
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_EQ(r.value.size(), 2u);
  EXPECT_LT(took, 5s);
  const pid_t pid = std::stoi(read_file(tool("find.pid")));
  // Signal 0 sends nothing and just asks whether the process exists. One that was killed but not
  // yet waited for would still be found, so ESRCH requires both.
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH) << "killed and reaped";
}

TEST_F(FileSearchTest, ANewerQueryDropsTheAnswer) {
  find_prints({home() + "/one.txt"}, true);
  auto pending = p.s.backend->invoke("palette", "palette_files", {{"query", "one"}});
  // The process id is written after the file's line was printed. Waiting for it makes sure that
  // the search is under way and has a result to lose when the newer query comes.
  ASSERT_TRUE(p.s.backend->pump_until([&] { return fs::exists(tool("find.pid")); }));
  ASSERT_EQ(p.call("palette_query", {{"query", "x"}}).state, CallResult::State::Resolved);
  ASSERT_TRUE(p.s.backend->pump_until([&] { return pending->done(); }));
  // The outdated search is answered with an empty list, not an error, and its row is not stored,
  // so f0 cannot lead to a file that the page never showed.
  EXPECT_EQ(pending->result().value, Json::array());
  EXPECT_FALSE(palette::resolve_id(p.palette(), "f0").has_value());
}

TEST_F(FileSearchTest, StartsNothingForShortTermsOrWithTheSourceOff) {
  find_prints({home() + "/one.txt"});
  // Without the spaces and the star one letter is left, too short to search for.
  EXPECT_EQ(files(" a* ").value, Json::array());
  ASSERT_TRUE(state::update_settings(p.s.state(), [](state::Settings& s) { s.gadget.palette.files = false; }).ok());
  EXPECT_EQ(files("one").value, Json::array());
  // Checked once for both searches: neither the short term nor the one with files switched off may
  // have started the tool, although it had a matching line ready.
  EXPECT_FALSE(fs::exists(tool("find.args")));
}

}  // namespace
}  // namespace vantu::testing
