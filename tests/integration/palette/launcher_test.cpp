// The quick launcher on the whole application over the headless backend: showing it at its place with the window
// the user was in, the blur guard, files and fills handed to its page before it shows, and its commands as the
// page and the console call them.
#include <gtest/gtest.h>

#include <thread>

#include "src/console/console_state.hpp"
#include "src/console/windows.hpp"
#include "src/palette/context.hpp"
#include "src/palette/launcher.hpp"
#include "tests/integration/startup/startup_fixture.hpp"

namespace vantu::testing {
namespace {

using namespace std::chrono_literals;
using framework::Json;
using framework::headless::CallResult;

// SetUp registers the page for these names with handler numbers counting up from 1. The tests
// below compare what the launcher window was sent by position and by count, so one more event sent
// on a show would shift their expectations.
constexpr const char* kEvents[] = {"launcher://context", "launcher://files", "launcher://fill", "launcher://voice",
                                   "launcher://voice-error"};

// Each test starts the application with the console installed but without a `main` window. Tests
// that need it call build_main themselves, because the shortcut behaves differently while that
// window is missing. The helpers read window state, sent events and the stored context, so a test
// can check the three against each other after one step.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.home.install_console();
    // With a single monitor of 1440 by 900 at scale 1.0, the launcher's place is the same 380, 225
    // whether a pointer is on it or no pointer is known, and the first test relies on both.
    s.backend->set_monitors({framework::Monitor{"DP-1", {0, 0}, {1440, 900}, 1.0, {0, 0}, {1440, 900}}});
    ASSERT_TRUE(s.start().ok()) << s.log();
    // No saved sign-in: the start-up restore returns to set-up. Let it finish before the test builds its windows.
    ASSERT_TRUE(s.backend->pump_until([&] { return !s.app->state<console::ConsoleState>().restoring.load(); }));
    s.settle();
    // The launcher's page is loaded and listens.
    s.backend->load_page("launcher", "vantu://localhost/__vantu/launcher");
    int handler = 1;
    for (const char* event : kEvents)
      ASSERT_EQ(call("plugin:event|listen", {{"event", event}, {"handler", handler++}}).state,
                CallResult::State::Resolved);
  }
  // The page is loaded but never reports host_console_ready, so the console counts as not ready.
  // That is why opening a path below shows up as a new load of `main` and not as an action sent to
  // a page.
  void build_main() {
    ASSERT_TRUE(windows::build_main_window(*s.app).ok());
    s.backend->pump();
    s.backend->load_page("main", "vantu://localhost/");
  }

  framework::App& app() { return *s.app; }
  // Pumps first so that posted window work has taken effect, then returns the record by value. It
  // is a snapshot: after a further show, hide or move a test has to ask again.
  framework::headless::WindowRecord launcher() {
    s.backend->pump();
    return s.backend->window("launcher");
  }
  bool shown() { return launcher().state.visible; }
  // The list grows over the whole test and is not cleared here. Tests therefore index it from the
  // front, look at its end, or compare its size before and after a step.
  std::vector<std::pair<std::string, Json>> events() {
    s.backend->pump();
    return s.backend->emitted("launcher");
  }
  // The label is the window the call comes from. It defaults to the launcher; the host_ commands
  // below are sent as `main`, the console's own window.
  CallResult call(std::string_view command, Json args = Json::object(), std::string_view label = "launcher") {
    return s.backend->call(label, command, std::move(args));
  }
  // Copies the stored context under its lock and leaves it in place, so a check does not use up
  // what a later submit would take.
  std::optional<context::FrontmostContext> launcher_context() {
    auto& slot = s.app->state<context::Contexts>().launcher;
    std::lock_guard lock(slot.mu);
    return slot.value;
  }

  StartupApp s;
};

TEST_F(LauncherTest, ShowsOnThePointersMonitorWithTheWindowTheUserWasIn) {
  build_main();
  s.frontmost->set(platform::FrontWindow{"Files", "보고서.pdf", std::nullopt});
  s.backend->set_cursor_position(framework::PhysicalPosition{700, 400});
  launcher::show_launcher(app());
  const auto w = launcher();
  EXPECT_TRUE(w.state.visible);
  EXPECT_TRUE(w.state.focused);
  EXPECT_EQ(w.state.outer_position, (framework::PhysicalPosition{380, 225}));
  // The label joins the application's name and the window's title with a dash. Comparing the whole
  // list also proves that the first show sent nothing else.
  EXPECT_EQ(events(),
            (std::vector<std::pair<std::string, Json>>{{"launcher://context", Json{{"label", "Files — 보고서.pdf"}}}}));
  ASSERT_TRUE(launcher_context());
  EXPECT_EQ(launcher_context()->app_name, "Files");

  // Up already: refocused where it is, with the same context and no new chip.
  s.frontmost->set(platform::FrontWindow{"Mail", std::nullopt, std::nullopt});
  // Moved away from 380, 225 so that a second show which placed the window afresh would be
  // noticed. The front window is Mail by now too, so reading the context again would change the
  // stored name.
  s.backend->user_move("launcher", {10, 10});
  s.backend->pump();
  const int focused_before = launcher().focus_count;
  launcher::show_launcher(app());
  EXPECT_EQ(launcher().focus_count, focused_before + 1);
  EXPECT_EQ(launcher().state.outer_position, (framework::PhysicalPosition{10, 10}));
  EXPECT_EQ(events().size(), 1u);
  EXPECT_EQ(launcher_context()->app_name, "Files");

  // Hidden and shown again with nothing in front (the program itself): the chip goes.
  launcher::hide_launcher(app());
  s.frontmost->set(std::nullopt);
  s.backend->set_cursor_position(std::nullopt);  // no pointer: the primary monitor
  launcher::show_launcher(app());
  // A null label is sent, not silence: the page still holds the label of the earlier show and has
  // to be told to drop it.
  EXPECT_EQ(events().back(), (std::pair<std::string, Json>{"launcher://context", Json{{"label", nullptr}}}));
  EXPECT_EQ(launcher_context(), std::nullopt);
  EXPECT_EQ(launcher().state.outer_position, (framework::PhysicalPosition{380, 225}));
}

TEST_F(LauncherTest, BeforeTheConsoleWindowExistsTheShortcutBringsUpSetUpInstead) {
  ASSERT_FALSE(s.backend->has_window("main"));
  // Set-up gives up the focus first, so finding it focused afterwards can only come from the
  // shortcut.
  s.backend->user_focus("setup", false);
  ASSERT_TRUE(s.shortcuts->press(*framework::plugins::parse_accelerator("Alt+Space")));
  s.backend->pump();
  EXPECT_FALSE(shown());
  EXPECT_TRUE(s.backend->window("setup").state.focused);
  EXPECT_TRUE(events().empty());

  // With the console up, the same chord shows the launcher, and hides it again.
  build_main();
  ASSERT_TRUE(s.shortcuts->press(*framework::plugins::parse_accelerator("Alt+Space")));
  EXPECT_TRUE(shown());
  ASSERT_TRUE(s.shortcuts->press(*framework::plugins::parse_accelerator("Alt+Space")));
  EXPECT_FALSE(shown());
}

TEST_F(LauncherTest, AFocusLossJustAfterAShowIsTakenBackALaterOneHides) {
  build_main();
  struct Case {
    std::chrono::milliseconds after;
    bool stays;
  };
  // The two middle cases pin the limit: a loss at 699 ms is taken back, one at exactly 700 ms
  // hides the launcher.
  for (const Case c : {Case{300ms, true}, Case{699ms, true}, Case{700ms, false}, Case{2s, false}}) {
    SCOPED_TRACE(c.after.count());
    launcher::show_launcher(app());
    ASSERT_TRUE(shown());
    const int focused = launcher().focus_count;
    s.clock.advance(c.after);
    s.backend->user_focus("launcher", false);
    EXPECT_EQ(shown(), c.stays);
    // Staying is not passive: the guard answers the loss by focusing the window once more, so the
    // count goes up by one. When the launcher hides, the count must not move.
    EXPECT_EQ(launcher().focus_count, focused + (c.stays ? 1 : 0));
    // Hidden after every case so that the next show_launcher is a real show and not a refocus of a
    // window that is still up.
    launcher::hide_launcher(app());
  }

  // Hidden on purpose right after a show (a quick submit): the focus loss that follows leaves it hidden.
  launcher::show_launcher(app());
  // 100 ms lies well within the 700 ms of the guard, so what keeps the launcher down here is that
  // it was already hidden, not that the guard had run out.
  s.clock.advance(100ms);
  ASSERT_EQ(call("launcher_hide").state, CallResult::State::Resolved);
  const int focused = launcher().focus_count;
  s.backend->user_focus("launcher", false);
  EXPECT_FALSE(shown());
  EXPECT_EQ(launcher().focus_count, focused) << "focusing a hidden window would show it again";
}

TEST_F(LauncherTest, FilesAndFillsReachThePageBeforeTheWindowShows) {
  build_main();
  // The second file has a size of 0 and a name with a space and no extension; it must reach the
  // page like the first one, in the given order.
  const std::vector<files::DroppedFile> files = {{std::string(32, 'a'), "a.png", 3},
                                                 {std::string(32, 'b'), "빈 파일", 0}};
  launcher::open_launcher(app(), files);
  auto w = launcher();
  ASSERT_TRUE(w.state.visible);
  ASSERT_EQ(w.ipc_messages.size(), 2u);  // the files, then the context
  // ipc_while_visible runs parallel to ipc_messages: entry 0 tells whether the window was up when
  // message 0 went out. Sending after the show would let the user see the page without its files
  // for a moment.
  EXPECT_FALSE(w.ipc_while_visible[0]) << "the files go out first";
  EXPECT_EQ(events()[0], (std::pair<std::string, Json>{
                             "launcher://files",
                             Json::parse(R"([{"token":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","name":"a.png","size":3},
                                                               {"token":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb","name":"빈 파일","size":0}])")}));

  launcher::hide_launcher(app());
  launcher::fill_launcher(app(), "{대상} 에게 보내기");
  w = launcher();
  EXPECT_TRUE(w.state.visible);
  // Index 2 because the list goes on from the first show: 0 is the files, 1 that show's context, 2
  // the fill. The context of this second show comes after it.
  EXPECT_EQ(events()[2], (std::pair<std::string, Json>{"launcher://fill", "{대상} 에게 보내기"}));
  EXPECT_FALSE(w.ipc_while_visible[2]) << "the text goes out before the show";

  // No files: only shown; the voice events as voice input sends them.
  launcher::hide_launcher(app());
  const auto before = events().size();
  launcher::open_launcher(app(), {});
  EXPECT_TRUE(shown());
  EXPECT_EQ(events().size(), before + 1);  // the context alone
  ASSERT_TRUE(launcher::emit_voice_state(app(), "start").ok());
  ASSERT_TRUE(launcher::emit_voice_error(app(), "no-speech").ok());
  const auto all = events();
  // Counted from the end, since the contexts of three shows are already in the list and only the
  // last two entries matter.
  EXPECT_EQ(all[all.size() - 2], (std::pair<std::string, Json>{"launcher://voice", "start"}));
  EXPECT_EQ(all.back(), (std::pair<std::string, Json>{"launcher://voice-error", Json{{"kind", "no-speech"}}}));
}

TEST_F(LauncherTest, DropsThatRegisterNothingSendNothing) {
  build_main();
  launcher::show_launcher(app());
  const auto before = events().size();
  // A folder that exists and a file that does not: neither can be registered as a dropped file, so
  // the page must not even get an empty list.
  const fs::path folder = s.home.path() / "folder";
  fs::create_directories(folder);
  s.backend->drop_files("launcher", {folder.string(), (s.home.path() / "gone.txt").string()});
  s.settle();
  EXPECT_EQ(events().size(), before);
}

TEST_F(LauncherTest, RunsOpenCommandsAndCopiesLinks) {
  build_main();
  // Each case runs on a freshly shown launcher, and shown_after tells how far the command got. A
  // path or argument that is refused leaves the launcher up for another try, while an unknown or
  // vanished command fails after it was hidden.
  struct Case {
    const char* name;
    Json run;
    std::string error;  // empty: answered null
    bool shown_after;
    std::optional<std::string> loaded;  // what main loaded (the console is not ready: a navigation)
  };
  const Case cases[] = {
      {"no leading slash", {{"kind", "open"}, {"path", "agents/1"}}, "열 수 없는 경로예요", true, std::nullopt},
      {"two slashes", {{"kind", "open"}, {"path", "//x"}}, "열 수 없는 경로예요", true, std::nullopt},
      {"empty", {{"kind", "copy-link"}, {"path", ""}}, "열 수 없는 경로예요", true, std::nullopt},
      {"the root", {{"kind", "open"}, {"path", "/"}}, "", false, "vantu://localhost/"},
      {"this computer",
       {{"kind", "command"}, {"id", "this-computer"}},
       "",
       false,
       "vantu://localhost/me/settings?tab=computer"},
      {"another letter case",
       {{"kind", "command"}, {"id", "New-Task"}},
       "모르는 명령이에요: New-Task",
       false,
       std::nullopt},
      {"a saved command that is gone",
       {{"kind", "command"}, {"id", "saved:nope"}},
       "없는 명령이에요",
       false,
       std::nullopt},
      {"no path",
       {{"kind", "open"}},
       "invalid args `run` for command `launcher_run`: missing field `path`",
       true,
       std::nullopt},
      {"a key twice", Json::object(), "invalid args `run` for command `launcher_run`: duplicate field `path`", true,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    launcher::show_launcher(app());
    // `main` has loaded pages before, so its last address alone proves nothing. Only a list that
    // grew past this count means that the case caused a load.
    const auto loads = s.backend->window("main").loaded_urls.size();
    CallResult r;
    // A Json object cannot hold the same key twice, so this case ignores its `run` value and sends
    // the message as raw text, with `path` first as /a and then as /b.
    if (std::string(c.name) == "a key twice") {
      auto pending = s.backend->invoke_raw(
          "launcher", R"({"id":7,"cmd":"launcher_run","args":{"run":{"kind":"open","path":"/a","path":"/b"}}})");
      ASSERT_TRUE(s.backend->pump_until([&] { return pending->done(); }));
      r = pending->result();
    } else {
      r = call("launcher_run", {{"run", c.run}});
    }
    if (c.error.empty()) {
      EXPECT_EQ(r.state, CallResult::State::Resolved) << r.error;
      EXPECT_EQ(r.value, nullptr);
    } else {
      EXPECT_EQ(r.state, CallResult::State::Rejected);
      EXPECT_EQ(r.error, c.error);
    }
    EXPECT_EQ(shown(), c.shown_after);
    const auto urls = s.backend->window("main").loaded_urls;
    EXPECT_EQ(urls.size() > loads ? std::optional<std::string>(urls.back()) : std::nullopt, c.loaded);
    launcher::hide_launcher(app());
  }

  launcher::show_launcher(app());
  CallResult r = call("launcher_run", {{"run", {{"kind", "copy-link"}, {"path", "/spaces/7"}}}});
  EXPECT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_EQ(s.pasteboard->text(), "vantu://spaces/7");
  EXPECT_TRUE(shown());
  s.pasteboard->refuse(true);
  r = call("launcher_run", {{"run", {{"kind", "copy-link"}, {"path", "/spaces/8"}}}});
  EXPECT_EQ(r.error, "클립보드에 쓰지 못했어요: the clipboard refused");
  EXPECT_TRUE(shown());
}

TEST_F(LauncherTest, SearchesWhatTheConsolePublished) {
  build_main();
  CallResult r =
      call("host_search_index_update",
           Json::parse(R"({"items":[{"kind":"conversation","title":"회의록","path":"/agents/1/conversations/2"}]})"),
           "main");
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  // The query is the initial consonants of the first two syllables of the title: 회 begins with ㅎ
  // and 의 with ㅇ. The expected text below fixes the order of the keys as well, and that absent
  // values are sent as null.
  r = call("launcher_search", {{"query", "ㅎㅇ"}});
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  ASSERT_FALSE(r.value.empty());
  EXPECT_EQ(r.value[0].dump(),
            R"({"kind":"conversation","title":"회의록","subtitle":null,"path":"/agents/1/conversations/2",)"
            R"("altPath":null,"command":null,"score":55})");

  // One unreadable item rejects the whole list and keeps the old one.
  r = call("host_search_index_update", Json::parse(R"({"items":[{"kind":"space","title":"a"},{"kind":"space"}]})"),
           "main");
  EXPECT_EQ(r.error, "invalid args `items` for command `host_search_index_update`: missing field `title`");
  // The conversation of the first list is still the single match, so the rejected update, whose
  // first item was readable, was not taken in halfway.
  EXPECT_EQ(call("launcher_search", {{"query", "회의"}}).value.size(), 1u);

  // The saved commands are read on every search; an empty console list keeps them and the built-ins.
  ASSERT_EQ(call("host_saved_commands_set",
                 Json::parse(R"({"commands":[{"id":"s1","name":"회의 요약","body":"오늘 회의 요약"}]})"), "main")
                .state,
            CallResult::State::Resolved);
  ASSERT_EQ(call("host_search_index_update", {{"items", Json::array()}}, "main").state, CallResult::State::Resolved);
  r = call("launcher_search", {{"query", "회의"}});
  // The empty list has removed the conversation that matched the same query before; the one row
  // left is the saved command, under its id with the prefix `saved:`.
  ASSERT_EQ(r.value.size(), 1u);
  EXPECT_EQ(r.value[0]["command"], "saved:s1");
  EXPECT_EQ(call("launcher_search", {{"query", "새"}}).value[0]["command"], "new-task");
  EXPECT_EQ(call("launcher_search", {{"query", "  "}}).value, Json::array());
}

TEST_F(LauncherTest, SubmitLeavesTheLauncherAloneForBlankTextAndAnUnknownTime) {
  build_main();
  s.frontmost->set(platform::FrontWindow{"Files", std::nullopt, std::nullopt});
  launcher::show_launcher(app());
  // Blank text is answered before anything happens: no error and no hiding, although the time
  // given with it is a different one from the refused 30m below.
  CallResult r = call("launcher_submit", {{"text", " \n "}, {"later", "10m"}});
  EXPECT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_EQ(r.value, nullptr);
  EXPECT_TRUE(shown());
  r = call("launcher_submit", {{"text", "나중에"}, {"files", nullptr}, {"includeContext", true}, {"later", "30m"}});
  EXPECT_EQ(r.error, "모르는 예약 시각이에요");
  EXPECT_TRUE(shown());
  EXPECT_TRUE(launcher_context()) << "the context waits for the next submit";

  r = call("launcher_hide");
  EXPECT_EQ(r.state, CallResult::State::Resolved);
  EXPECT_FALSE(shown());
  r = call("launcher_voice_support", {{"supported", false}});
  // The page reports no speech recognition of its own, yet the answer is true because the
  // application has a native one. The log line keeps the two apart.
  EXPECT_EQ(r.value, true);
  EXPECT_TRUE(s.logged("launcher speech recognition native=true webview=false")) << s.log();
}

}  // namespace
}  // namespace vantu::testing
