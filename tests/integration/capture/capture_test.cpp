// Screen captures and selected text handed to the quick launcher, on the whole application over the headless
// backend with the screen and the other applications played by fakes: what is written, what the launcher's page
// gets, what the user is told, and the console reading a handed file once by its token.
#include <gtest/gtest.h>

#include <regex>

#include "base/local_time.hpp"
#include "src/capture/capture.hpp"
#include "src/capture/selection.hpp"
#include "src/console/console_state.hpp"
#include "src/console/windows.hpp"
#include "tests/integration/startup/startup_fixture.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using framework::headless::CallResult;
using Outcome = FakeScreenCapture::Outcome;

// Brings the application up to the point where a capture can be handed over: start-up restore
// finished, `main` and the launcher loaded, and the launcher's page listening for files. Tests
// then run a capture and read the results through the helpers, which pump the main thread first.
// The expected names come from the same clock the application uses, so a test must not advance it
// between a capture and its check.
class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.home.install_console();
    ASSERT_TRUE(s.start().ok()) << s.log();
    // Restoring goes on after start returns, so wait for it to end before building windows on top
    // of it.
    ASSERT_TRUE(s.backend->pump_until([&] { return !s.app->state<console::ConsoleState>().restoring.load(); }));
    s.settle();
    ASSERT_TRUE(windows::build_main_window(*s.app).ok());
    s.backend->pump();
    s.backend->load_page("main", "vantu://localhost/");
    s.backend->load_page("launcher", "vantu://localhost/__vantu/launcher");
    // Registers the listener the launcher's page would have, so that handed files have somewhere
    // to go.
    ASSERT_EQ(s.backend->call("launcher", "plugin:event|listen", {{"event", "launcher://files"}, {"handler", 1}}).state,
              CallResult::State::Resolved);
  }

  framework::App& app() { return *s.app; }
  // The files events the launcher's page got.
  std::vector<Json> files_events() {
    s.backend->pump();
    std::vector<Json> out;
    // Reading does not empty the list: events add up over a test, so later checks compare against
    // the running total.
    for (auto& [event, payload] : s.backend->emitted("launcher"))
      if (event == "launcher://files") out.push_back(payload);
    return out;
  }
  std::vector<std::string> dialogs() {
    s.backend->pump();
    std::vector<std::string> out;
    for (const auto& d : s.backend->message_dialogs()) out.push_back(d.message);
    return out;
  }
  bool launcher_shown() { return s.backend->window("launcher").state.visible; }
  // A capture is shown by what it is and the local time it was taken.
  std::string capture_name() {
    // Whole seconds are enough, since the name shows only hours and minutes. The zone is the
    // application's own, so the result does not depend on the machine's.
    const SysSeconds at = std::chrono::floor<std::chrono::seconds>(s.clock.wall());
    return "화면 캡처 " + format_local(app().state<TimeZone>().to_local(at), "%H:%M");
  }
  std::uint64_t now_ms() {
    // Milliseconds since the epoch, the stamp used in the names of capture files and selection
    // folders.
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(s.clock.wall().time_since_epoch()).count());
  }

  StartupApp s{"vantu_desktop=debug"};
};

TEST_F(CaptureTest, SelectedTextIsSavedAsItIsAndHandedToTheLauncher) {
  const std::string not_found =
      "선택한 글을 찾지 못했어요. 글을 고른 뒤 다시 눌러 주세요.\n(일부 앱은 선택한 글을 내주지 않아요.)";
  const std::string not_trusted =
      "다른 앱에서 고른 글을 읽으려면 X 서버의 키 입력 확장(XTEST)이 필요해요.\nX11 데스크톱에서만 쓸 수 있어요.";
  // For `focused`, no value and an empty string differ: no value means the focused element gave no
  // answer, an empty string that it answered with nothing selected.
  struct Case {
    const char* name;
    bool trusted;
    std::optional<std::string> focused;
    std::optional<std::string> primary;
    const char* outcome;
    std::optional<std::string> dialog;
    int primary_reads;
  };
  // Only a missing answer falls back to the primary selection. In the first case the focused
  // element answers "", so "elsewhere" is never read; in the second it gives none, and "from
  // primary" is read once. Without trust the primary selection is not read, though it holds text.
  const Case cases[] = {
      {"the focused element selects nothing", true, "", "elsewhere", "empty", not_found, 0},
      {"only the primary selection", true, std::nullopt, "from primary", "text", std::nullopt, 1},
      {"neither", true, std::nullopt, std::nullopt, "empty", not_found, 1},
      {"white space only", true, " \n\t", std::nullopt, "empty", not_found, 0},
      {"not trusted", false, "hidden", "hidden", "not-trusted", not_trusted, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new application for each case, since the log, the dialogs and the selections folder of an
    // earlier case would spoil the checks.
    StartupApp fresh{"vantu_desktop=debug"};
    fresh.accessibility->set(c.trusted, c.focused, c.primary);
    ASSERT_TRUE(fresh.start().ok());
    fresh.backend->pump();
    selection::capture_thread(*fresh.app);
    fresh.backend->pump();
    EXPECT_TRUE(fresh.logged(std::string("selection read outcome=\"") + c.outcome + "\"")) << fresh.log();
    const auto shown = fresh.backend->message_dialogs();
    if (c.dialog) {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].title, "vantu");
      EXPECT_EQ(shown[0].message, *c.dialog);
    } else {
      EXPECT_TRUE(shown.empty());
    }
    EXPECT_EQ(fresh.accessibility->primary_reads(), c.primary_reads);
    // The folder appears only when there is text to save; an empty or refused selection leaves
    // nothing on disk.
    EXPECT_EQ(fs::exists(fresh.state().data_dir / "selections"), std::string(c.outcome) == "text");
  }

  // Saved untrimmed, one folder a capture, and the launcher gets the file with its size in bytes.
  s.accessibility->set(true, "  hi\n", std::nullopt);
  selection::capture_thread(app());
  const fs::path file = s.state().data_dir / "selections" / std::to_string(now_ms()) / "선택한 글.txt";
  EXPECT_EQ(read_file(file), "  hi\n");
  // Two spaces, two letters and a line break make 5. White space is ignored only when deciding
  // whether anything was selected, not when saving.
  EXPECT_TRUE(s.logged("selection captured chars=5")) << s.log();
  const auto sent = files_events();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(sent[0].size(), 1u);
  EXPECT_EQ(sent[0][0]["name"], "선택한 글.txt");
  EXPECT_EQ(sent[0][0]["size"], 5);
  EXPECT_TRUE(launcher_shown());
  EXPECT_TRUE(dialogs().empty());
}

TEST_F(CaptureTest, CapturesAttachThePictureOrOnlySayWhyNot) {
  // Whole screen only when asked for.
  capture::capture_thread(app(), true);
  // The clock has not moved between the two captures, so one expected name and one time label
  // serve for both.
  capture::capture_thread(app(), false);
  auto taken = s.screen->taken();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_TRUE(taken[0].whole_screen);
  EXPECT_FALSE(taken[1].whole_screen);
  const std::string name = "vantu-capture-" + std::to_string(now_ms()) + ".png";
  EXPECT_EQ(taken[0].path, s.state().data_dir / "captures" / name);
  auto sent = files_events();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0][0]["name"], capture_name());
  EXPECT_EQ(sent[0][0]["size"], 3);
  EXPECT_TRUE(launcher_shown());

  struct Case {
    const char* name;
    bool allowed;
    Outcome outcome;
    const char* logged;
    std::optional<std::string> dialog;
  };
  // The last case leaves the fake ready to write a picture, so getting none shows that permission
  // is checked before the screen is touched.
  const Case cases[] = {
      {"cancelled", true, Outcome::Cancel, "capture cancelled", std::nullopt},
      {"failed", true, Outcome::Fail, "capture failed: screencapture 실패 (exit status: 3)", std::nullopt},
      {"no way to take one", false, Outcome::Write, "screen recording permission missing — guiding to settings",
       "화면을 찍을 수 없어요.\nX11 데스크톱에서는 maim 이, Wayland 세션에서는 데스크톱의 화면 찍기 "
       "포털(xdg-desktop-portal)이 "
       "있어야 화면을 찍을 수 있어요."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The successful captures above brought the launcher up; hide it so that staying hidden proves
    // this case did not show it.
    ASSERT_TRUE(app().get_window("launcher")->hide());
    s.screen->allow(c.allowed);
    s.screen->answer(c.outcome);
    const auto before = s.screen->taken().size();
    capture::capture_thread(app(), false);
    EXPECT_TRUE(s.logged(c.logged)) << s.log();
    // The two events are those of the successful captures at the top of the test.
    EXPECT_EQ(files_events().size(), 2u) << "nothing for the launcher";
    EXPECT_FALSE(launcher_shown());
    // A cancelled or failed capture still reached the screen and counts as one more; without
    // permission the count stays the same.
    EXPECT_EQ(s.screen->taken().size(), before + (c.allowed ? 1 : 0));
    if (c.dialog) {
      const auto shown = s.backend->message_dialogs();
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].message, *c.dialog);
      EXPECT_EQ(shown[0].ok_label, "닫기");
      EXPECT_EQ(shown[0].cancel_label, "");
      // Counted over the whole test: permission is asked for once, in this case, and not by the
      // captures that were allowed.
      EXPECT_EQ(s.screen->requests(), 1);
    } else {
      EXPECT_TRUE(dialogs().empty());
    }
  }
  EXPECT_FALSE(capture::permission::in_app_bundle()) << "a test runs from the build tree";
}

TEST_F(CaptureTest, TheLaunchersCaptureCommandAttachesAFileTheConsoleReadsOnce) {
  s.screen->answer(Outcome::Write, "PNG");
  auto r = s.backend->call("launcher", "launcher_run", {{"run", {{"kind", "command"}, {"id", "capture"}}}});
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  // The command's answer does not mean the picture is ready, so wait for the files event itself.
  ASSERT_TRUE(s.backend->pump_until([&] { return !files_events().empty(); }));
  const Json files = files_events()[0];
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0]["name"], capture_name());
  EXPECT_EQ(files[0]["size"], 3);
  const std::string token = files[0]["token"];
  // The page gets 32 lowercase hex digits to name the file by, which the console then passes back
  // to read it.
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{32}")));
  EXPECT_FALSE(s.screen->taken()[0].whole_screen);

  r = s.backend->call("main", "host_read_dropped_file", {{"token", token}});
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  // The content comes back as raw bytes, apart from the JSON value of the answer.
  ASSERT_TRUE(r.bytes.has_value());
  EXPECT_EQ(std::string(r.bytes->begin(), r.bytes->end()), "PNG");
  // The first read used the token up, so the same token is now unknown.
  r = s.backend->call("main", "host_read_dropped_file", {{"token", token}});
  EXPECT_EQ(r.error, "모르는 파일이에요");
}

}  // namespace
}  // namespace vantu::testing
