// The support screen's commands from `main`, as its page calls them: this computer's information from a fake
// system, the diagnostics export through a scripted save dialog, and the log folder opened through a recording
// file manager, on the whole application over the headless backend in a temporary HOME.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/paths.hpp"
#include "src/console/console_state.hpp"
#include "src/console/diagnostics.hpp"
#include "tests/integration/startup/startup_fixture.hpp"
#include "tests/support/fake_system_info.hpp"
#include "tests/support/read_archive.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using framework::headless::CallResult;

// Calls three commands of the `main` window and compares their replies, the files they leave and
// the log lines they write. SetUp puts the settings, the console and a refresh token in place
// before the application starts, and lets the start-up restore finish before a test calls
// anything. The tests then change the outside world between calls: the fake system's answers, the
// scripted dialog's path, the file manager's result. Replies are resolved with a value or null, or
// rejected with the exact text the page receives.
class DiagnosticsCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The export puts a local time into its suggested file name. A fixed zone makes that name the
    // same on each computer, and tzset makes the C library take up the changed variable.
    ScopedEnv::set("TZ", "UTC0");
    ::tzset();
    write_file(s.home.config() / "settings.json",
               Json{{"onboardingCompleted", true}, {"downloadDir", downloads.path().string()}}.dump());
    s.home.install_console();
    ASSERT_TRUE(s.credentials->set("io.vantu.desktop", "refresh-token:dev", "t").ok());
    // The application and the test share this one object, so a change made to it after the start
    // shows in the next reply.
    s.system_info = system;
    ASSERT_TRUE(s.start().ok()) << s.log();
    ASSERT_TRUE(s.backend->has_window("main"));
    // The start-up restore holds the one blocking thread the export's dialog waits on.
    ASSERT_NO_FATAL_FAILURE(s.settle_restore());
  }
  void TearDown() override { ::tzset(); }

  CallResult call(std::string_view command) { return s.backend->call("main", command); }
  // This is the default place under HOME. It no longer matches the application's folder once a
  // test sets XDG_STATE_HOME.
  fs::path log_dir() const { return s.home.path() / ".local/state/io.vantu.desktop/logs"; }
  // The next save dialogs answer this path (none: cancelled).
  void save_to(std::optional<std::string> path) {
    // The path is captured by value because the answer function is kept and called later, when
    // save_to has long returned.
    s.backend->answer_file_dialogs([path](const framework::FileDialog&) -> std::optional<std::vector<std::string>> {
      if (!path) return std::nullopt;
      return std::vector<std::string>{*path};
    });
  }

  ScopedEnv tz{"TZ"};
  std::shared_ptr<FakeSystemInfo> system = std::make_shared<FakeSystemInfo>();
  TempDir downloads{"vantu-downloads"};
  // Declared last and so destroyed first: the application goes while the downloads folder and the
  // fake system still exist.
  StartupApp s;
};

TEST_F(DiagnosticsCommandTest, ComputerInfoDescribesThisComputerInItsOrder) {
  CallResult info = call("host_computer_info");
  ASSERT_EQ(info.state, CallResult::State::Resolved) << info.error;
  const Json expected = {{"os", "linux"},
                         {"osName", "Debian GNU/Linux"},
                         {"osVersion", "12"},
                         {"arch", "x86_64"},
                         {"hostname", "desk"},
                         {"locale", "ko-KR"},
                         {"appVersion", "0.1.0"},
                         {"consoleVersion", "1.0.0"},
                         {"accentColor", "#336699"},
                         {"logDir", log_dir().string()}};
  // Comparing the dumped text also checks the order of the keys and the form of each value.
  EXPECT_EQ(info.value.dump(), expected.dump());
  EXPECT_EQ(system->accent_asked_on, std::this_thread::get_id());  // the headless main thread
  // The reply names the log folder without making it; the folder appears when something needs it.
  EXPECT_FALSE(fs::exists(log_dir()));

  struct Case {
    const char* name;
    std::function<void(FakeSystemInfo&)> change;
    const char* key;
    Json value;
  };
  // A colour part is held to 0..1, multiplied by 255 and rounded: 2.0 becomes ff, -1.0 becomes 00,
  // and 0.5 gives 127.5, which rounds to 128, or 80 in hex. A node name that is empty or cannot be
  // put into JSON as UTF-8 is reported as null.
  const Case cases[] = {
      {"an empty node name", [](FakeSystemInfo& f) { f.node = ""; }, "hostname", nullptr},
      {"a node name that is not UTF-8", [](FakeSystemInfo& f) { f.node = "desk\xff"; }, "hostname", nullptr},
      {"an unknown version", [](FakeSystemInfo& f) { f.version.reset(); }, "osVersion", nullptr},
      {"no language", [](FakeSystemInfo& f) { f.language.reset(); }, "locale", nullptr},
      {"orange",
       [](FakeSystemInfo& f) {
         f.accent = platform::Colour{1.0, 0.5, 0.0};
       },
       "accentColor", "#ff8000"},
      {"out of range, clamped",
       [](FakeSystemInfo& f) {
         f.accent = platform::Colour{2.0, -1.0, 0.5};
       },
       "accentColor", "#ff0080"},
      {"no accent", [](FakeSystemInfo& f) { f.accent.reset(); }, "accentColor", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    *system = FakeSystemInfo{};
    // The fake is back at its defaults here, so a case differs from them in one answer and nothing
    // carries over from the case before.
    c.change(*system);
    CallResult r = call("host_computer_info");
    ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
    EXPECT_EQ(r.value[c.key], c.value);
    // An unknown value keeps its key with null, so the page finds the same ten keys in each reply.
    EXPECT_EQ(r.value.size(), 10u);
  }

  fs::remove(s.home.data() / "console/current.json");
  // The console's version is looked up at the call, not remembered from the start: with
  // current.json gone it is null at once.
  EXPECT_EQ(call("host_computer_info").value["consoleVersion"], nullptr);
}

TEST_F(DiagnosticsCommandTest, TheExportSavesWhereTheUserChoseAndAnswersThePath) {
  for (int day = 1; day <= 4; ++day) {
    const fs::path p = log_dir() / ("vantu.2025-03-0" + std::to_string(day) + ".log");
    write_file(p, "day " + std::to_string(day) + "\n");
    // The times are set by hand, since files written in one quick loop could get nearly equal
    // ones. Day 1 is 9 hours old and day 4 is 6 hours old. The archive takes the three newest,
    // newest first, so day 1 is left out.
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(10 - day));
  }
  const fs::path chosen = downloads.path() / "진단.tar.gz";
  save_to(chosen.string());

  CallResult saved = call("host_diagnostics_export");
  ASSERT_EQ(saved.state, CallResult::State::Resolved) << saved.error;
  EXPECT_EQ(saved.value, chosen.string());

  const auto dialogs = s.backend->file_dialogs();
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].mode, framework::FileDialog::Mode::Save);
  EXPECT_EQ(dialogs[0].title, "");
  EXPECT_EQ(dialogs[0].directory, downloads.path().string());
  EXPECT_EQ(dialogs[0].file_name, "vantu-diagnostics-20231114-221320.tar.gz");  // the manual clock, in UTC

  EXPECT_EQ(tar_listing(chosen),
            (std::vector<std::string>{"vantu-diagnostics/info.json", "vantu-diagnostics/logs/vantu.2025-03-04.log",
                                      "vantu-diagnostics/logs/vantu.2025-03-03.log",
                                      "vantu-diagnostics/logs/vantu.2025-03-02.log"}));
  auto entries = read_tar_gz(chosen);
  ASSERT_TRUE(entries);
  const std::string info_text = (*entries)[0].data;
  // The summary is indented by two spaces with its keys sorted, which parsing would hide; so the
  // raw text is checked before it is parsed.
  EXPECT_TRUE(info_text.starts_with("{\n  \"appUpdate\": {\n    \"checking\": false,\n")) << info_text;
  const auto info = Json::parse(info_text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : info.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"appUpdate", "appVersion", "arch", "closeToTray", "consoleAutoUpdate",
                                            "consoleDevUrl", "consoleVersion", "environment", "locale", "os", "osName",
                                            "osVersion", "platformUrl", "shortcuts", "signedIn"}));
  const state::Settings settings = state::settings_snapshot(s.state());
  EXPECT_EQ(info["appUpdate"].dump(),
            R"({"checking":false,"currentVersion":"0.1.0","enabled":false,"lastError":null,"readyVersion":null})");
  EXPECT_EQ(info["consoleVersion"], "1.0.0");
  EXPECT_EQ(info["consoleDevUrl"], nullptr);
  EXPECT_EQ(info["environment"], settings.environment.name);
  EXPECT_EQ(info["platformUrl"], settings.environment.platform_url);
  EXPECT_EQ(info["os"], "linux");
  EXPECT_EQ(info["osName"], "Debian GNU/Linux");
  EXPECT_EQ(info["locale"], "ko-KR");
  EXPECT_EQ(info["shortcuts"].dump(),
            R"({"capture":"Alt+Shift+S","launcher":"Alt+Space","selection":"Alt+Shift+A","voice":"Alt+Shift+V"})");
  // A saved refresh token does not count as signed in. The flag follows the session in
  // ConsoleState, which is empty until the block below fills it.
  EXPECT_EQ(info["signedIn"], false);
  EXPECT_TRUE(s.logged("diagnostics exported path=\"" + chosen.string() + "\"")) << s.log();

  // Signed in to the environment in force, the summary says so.
  {
    auto& console = s.app->state<console::ConsoleState>();
    // The session is shared, so it is written under its mutex. The block ends before info_json is
    // called, because that call has to look at the session too.
    std::lock_guard lock(console.session_mu);
    console.session = auth::AuthSession{"a", "sub", std::nullopt, std::nullopt, settings.environment.name, {}};
  }
  auto signed_in = diagnostics::info_json(*s.app);
  ASSERT_TRUE(signed_in);
  EXPECT_EQ(Json::parse(*signed_in)["signedIn"], true);
}

TEST_F(DiagnosticsCommandTest, CancelledRefusedAndEmptyExports) {
  save_to(std::nullopt);
  CallResult cancelled = call("host_diagnostics_export");
  ASSERT_EQ(cancelled.state, CallResult::State::Resolved) << cancelled.error;
  // Cancelling is no error: the call resolves with null, writes nothing and logs nothing.
  EXPECT_EQ(cancelled.value, nullptr);
  EXPECT_FALSE(s.logged("diagnostics exported")) << s.log();
  EXPECT_TRUE(fs::is_empty(downloads.path()));

  // A relative path is refused before a file is written.
  save_to("relative/a.tar.gz");
  EXPECT_EQ(call("host_diagnostics_export").error, "URL is not a valid path");

  const fs::path nowhere = downloads.path() / "gone" / "a.tar.gz";
  save_to(nowhere.string());
  // The export does not make missing parent folders. The message starts with the chosen path and
  // ends with the system's own reason.
  EXPECT_EQ(call("host_diagnostics_export").error,
            nowhere.string() + " 에 쓸 수 없어요: No such file or directory (os error 2)");
  EXPECT_FALSE(s.logged("diagnostics exported")) << s.log();

  // Without a log folder the archive holds the summary alone, and no folder is made for it.
  const fs::path chosen = downloads.path() / "a.tar.gz";
  save_to(chosen.string());
  EXPECT_EQ(call("host_diagnostics_export").value, chosen.string());
  EXPECT_EQ(tar_listing(chosen), std::vector<std::string>{"vantu-diagnostics/info.json"});
  EXPECT_FALSE(fs::exists(log_dir()));

  // A saved path that is not UTF-8 answers null, though the archive is written.
  const fs::path odd = downloads.path() / "a\xff.tar.gz";
  save_to(odd.string());
  // The answer is a JSON string, which has to be UTF-8, and the byte ff never occurs there. The
  // caller gets the same null as for a cancelled dialog, so null alone does not prove that nothing
  // was saved.
  CallResult r = call("host_diagnostics_export");
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_EQ(r.value, nullptr);
  EXPECT_TRUE(fs::exists(odd));
}

TEST_F(DiagnosticsCommandTest, LogsOpenMakesTheFolderAndOpensItInTheFileManager) {
  ASSERT_FALSE(fs::exists(log_dir()));
  CallResult opened = call("host_logs_open");
  ASSERT_EQ(opened.state, CallResult::State::Resolved) << opened.error;
  EXPECT_EQ(opened.value, nullptr);
  // The folder is made before the file manager is asked, as a fresh HOME has none to open.
  EXPECT_TRUE(fs::is_directory(log_dir()));
  EXPECT_EQ(s.files->calls(), std::vector<std::string>{"open " + log_dir().string()});

  s.files->fail_with("no handler for file://");
  EXPECT_EQ(call("host_logs_open").error, "no handler for file://");

  // Something that is not a folder stands where the folder goes.
  ScopedEnv state_home{"XDG_STATE_HOME"};
  // A regular file now stands where the state folder belongs, so making the log folder below it
  // fails with ENOTDIR, which is 20 on Linux. The caller gets that error instead of one from the
  // file manager.
  ScopedEnv::set("XDG_STATE_HOME", (s.home.path() / "file").c_str());
  write_file(s.home.path() / "file", "x");
  EXPECT_EQ(call("host_logs_open").error, "Not a directory (os error 20)");
}

}  // namespace
}  // namespace vantu::testing
