// The permission list and the owner's password check called from the console as its page calls them, on the
// whole application over the headless backend; the menu's summary dialog answered by a script; the notification
// row against a notification server of the test's own on a private bus.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "framework/plugins/notifications.hpp"
#include "src/capture/capture.hpp"
#include "src/capture/permissions.hpp"
#include "src/console/windows.hpp"
#include "tests/integration/startup/startup_fixture.hpp"
#include "tests/support/notification_server.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/recording_opener.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using framework::headless::CallResult;
using namespace std::chrono_literals;

// Brings up the whole application with its main window loaded, so a command is called under the
// name "main" as the console's page would call it. Each test gets a fresh instance, which is why
// the folder count below can start from zero.
class PermissionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    s.home.install_console();
    // The fixture keeps its own pointer to the recorder, so a test can read what was opened after
    // the application has taken it.
    s.opener = opener;
    ASSERT_TRUE(s.start().ok()) << s.log();
    // The folder picker waits on the one blocking thread the start-up restore holds.
    ASSERT_NO_FATAL_FAILURE(s.settle_restore());
    ASSERT_TRUE(windows::build_main_window(*s.app).ok());
    s.backend->pump();
    s.backend->load_page("main", "vantu://localhost/");
  }

  // Hands back the result whether the command resolved or was refused; tests of a refusal read
  // `error` from it.
  CallResult call(std::string_view command, Json args = Json::object()) {
    return s.backend->call("main", command, std::move(args));
  }
  // A refusal is reported with the command's name and error but does not stop the test, so later
  // failures on the returned value may only be its consequence.
  Json ok(std::string_view command, Json args = Json::object()) {
    CallResult r = call(command, std::move(args));
    EXPECT_EQ(r.state, CallResult::State::Resolved) << command << ": " << r.error;
    return r.value;
  }

  StartupApp s{"vantu_desktop=debug"};
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
  TempDir outside{"vantu-permissions"};
};

TEST_F(PermissionsTest, TheConsoleListsSevenRowsAndCountsConnectedFolders) {
  // From the build tree the notification server is not asked: its row is unknown.
  Json rows = ok("host_permissions");
  ASSERT_EQ(rows.size(), 7u);
  std::vector<std::string> keys;
  for (const auto& row : rows) keys.push_back(row["key"]);
  // The order is checked too: rows[5] and rows[6], here and in the child process below, stand for
  // notifications and folders by position alone.
  EXPECT_EQ(keys, (std::vector<std::string>{"screenRecording", "accessibility", "microphone", "speechRecognition",
                                            "calendars", "notifications", "folders"}));
  EXPECT_EQ(rows[5]["state"], "unknown");
  EXPECT_EQ(rows[6]["count"], 0);
  EXPECT_EQ(rows[6]["state"], "notAsked");

  const fs::path folder = outside.path() / "work";
  fs::create_directories(folder);
  // The answer has to be in place before the command that opens the picker. It holds a copy of the
  // path rather than a reference.
  s.backend->answer_file_dialogs([folder](const framework::FileDialog&) -> std::optional<std::vector<std::string>> {
    return std::vector<std::string>{folder.string()};
  });
  ok("host_local_folder_add");
  rows = ok("host_permissions");
  // Comparing the dumped text fixes the order of the keys as well as their values. The second
  // literal needs its own delimiter because the text itself contains a parenthesis followed by a
  // quote.
  EXPECT_EQ(rows[6].dump(), R"({"key":"folders","label":"연결한 폴더","state":"granted",)"
                            R"j("usedFor":"에이전트가 이 컴퓨터의 파일을 읽고 쓰기 (동작마다 승인)","count":1})j");
}

TEST_F(PermissionsTest, PanesAndTheOwnerCheckAnswerTheConsole) {
  // Two different refusals: "folders" is a row of the list but has no pane of its own, while
  // "screenRecording" is a known key whose pane cannot be opened here.
  EXPECT_EQ(call("host_open_permission_settings", {{"key", "folders"}}).error, "모르는 권한이에요: folders");
  EXPECT_EQ(call("host_open_permission_settings", {{"key", "screenRecording"}}).error,
            "이 컴퓨터에서는 열 수 없는 설정 화면이에요");

  // A reason of blanks is refused before the owner sees a prompt; one with text is shown with its
  // outer spaces trimmed.
  EXPECT_EQ(call("host_authenticate", {{"reason", "   "}}).error, "확인하는 이유가 비었어요");
  EXPECT_TRUE(s.owner_auth->shown().empty());
  EXPECT_EQ(ok("host_authenticate", {{"reason", " 폴더를 지우기 전에 확인할게요 "}}), true);
  EXPECT_EQ(s.owner_auth->shown(), std::vector<std::string>{"폴더를 지우기 전에 확인할게요"});
  // A "no" from the owner is a normal answer and resolves to false. When the check is unavailable
  // the call fails instead, even though a "yes" is scripted.
  s.owner_auth->set(true, platform::OwnerAnswer::No);
  EXPECT_EQ(ok("host_authenticate", {{"reason", "다시"}}), false);
  s.owner_auth->set(false, platform::OwnerAnswer::Yes);
  EXPECT_EQ(call("host_authenticate", {{"reason", "다시"}}).error, "이 컴퓨터에서는 암호로 확인할 수 없어요");
}

TEST_F(PermissionsTest, TheSummaryDialogOpensThePrivacyPane) {
  // Panes reach the browser stand-in here, so the test sees which address was opened.
  s.app->state<permissions::PaneOpener>().open = [this](std::string_view url) { return opener->open(url); };
  s.backend->answer_message_dialogs([](const framework::MessageDialog& d) { return d.title == "vantu 가 쓰는 권한"; });
  // join() blocks this thread, so nothing is pumped until summary_dialog returns: a version that
  // waited for the main loop would hang here. The pane opens later, hence the pump_until.
  std::thread([&app = *s.app] { permissions::summary_dialog(app); }).join();
  ASSERT_TRUE(s.backend->pump_until([&] { return !opener->opened().empty(); }, 10s)) << s.log();
  EXPECT_EQ(opener->opened(),
            std::vector<std::string>{"x-apple.systempreferences:com.apple.preference.security?Privacy"});
  const auto shown = s.backend->message_dialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].ok_label, "개인정보 보호 설정 열기");
  EXPECT_EQ(shown[0].cancel_label, "닫기");
  EXPECT_NE(shown[0].message.find("연결한 폴더 — 0개\n"), std::string::npos);

  // "닫기" opens nothing.
  s.backend->answer_message_dialogs([](const framework::MessageDialog&) { return false; });
  // The count stays at the one address from the first round; settling first gives a wrongly queued
  // opening time to show up.
  permissions::summary_dialog(*s.app);
  s.settle();
  EXPECT_EQ(opener->opened().size(), 1u);
}

// Callbacks run inline, so no loop has to be pumped. A fatal assertion cannot be used in a
// function that returns a value, so failure gives null and the callers assert on it.
std::unique_ptr<framework::plugins::Notifications> connect(const std::string& address) {
  auto n =
      framework::plugins::DbusNotifications::connect([](std::function<void()> fn) { fn(); }, {.bus_address = address});
  EXPECT_TRUE(n.ok());
  return n ? std::move(*n) : nullptr;
}

TEST(PermissionsNotifications, AnAnsweringServerIsGrantedAndASilentOneUnknownAfterASecond) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  {
    // The inner scope ends this server before the silent one joins the same bus.
    NotificationServer server(bus.address());
    auto service = connect(bus.address());
    ASSERT_TRUE(service);
    EXPECT_TRUE(eventually([&] { return permissions::notification_state(service.get(), true) == "granted"; }));
  }
  NotificationServer silent(bus.address(), {"actions"}, /*silent=*/true);
  auto service = connect(bus.address());
  ASSERT_TRUE(service);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(permissions::notification_state(service.get(), true), "unknown");
  const auto waited = std::chrono::steady_clock::now() - start;
  // The lower bound shows that the answer was really waited for, with 50 ms of slack under the
  // second; an immediate failure would also read "unknown".
  EXPECT_GE(waited, 950ms);
  EXPECT_LT(waited, 10s);  // the limit, not the bus's own 25 s
}

}  // namespace
}  // namespace vantu::testing

namespace vantu::testing {
namespace {

// Run again from an installed prefix (the test binary linked into <prefix>/bin), the child reads the notification
// row against the server on the parent's private bus.
constexpr const char* kChildRole = "VANTU_PERMISSIONS_CHILD";
// Has to be set whenever the role is: the child builds a std::string from it, which must not
// receive a null pointer.
constexpr const char* kChildBus = "VANTU_PERMISSIONS_BUS";

void child_reads_the_notification_row(const std::string& role) {
  StartupApp s;
  const std::string address = std::getenv(kChildBus);
  s.notifications =
      [address](
          framework::plugins::MainDispatcher dispatch) -> Result<std::unique_ptr<framework::plugins::Notifications>> {
    auto n = framework::plugins::DbusNotifications::connect(std::move(dispatch), {.bus_address = address});
    if (!n) return n.error();
    return std::unique_ptr<framework::plugins::Notifications>(std::move(*n));
  };
  ASSERT_TRUE(s.start().ok()) << s.log();
  // Without this the silent case could read "unknown" merely because the server was never asked.
  ASSERT_TRUE(capture::permission::in_app_bundle());
  const auto start = std::chrono::steady_clock::now();
  const auto rows = permissions::rows(*s.app);
  const auto waited = std::chrono::steady_clock::now() - start;
  if (role == "granted") {
    EXPECT_EQ(rows[5].state, "granted");
  } else {
    EXPECT_EQ(rows[5].state, "unknown");
    EXPECT_GE(waited, 950ms);
    EXPECT_LT(waited, 10s);  // the limit, not the bus's own 25 s
  }
}

// One test plays both parts: the parent starts its own binary again with this same filter, and the
// role variable sends the child down the early return, without which it would spawn children of
// its own.
TEST(PermissionsInstalled, FromAnInstalledPrefixTheNotificationServerIsAsked) {
  if (const char* role = std::getenv(kChildRole)) {
    child_reads_the_notification_row(role);
    return;
  }
  const fs::path exe = fs::read_symlink("/proc/self/exe");
  const fs::path prefix = exe.parent_path() / ("installed-" + std::to_string(::getpid()));
  fs::create_directories(prefix / "bin");
  write_file(prefix / "share/io.vantu.desktop/installed", "");
  const fs::path linked = prefix / "bin" / exe.filename();
  std::error_code ec;
  // A hard link and not a symbolic one, since /proc/self/exe would resolve a symbolic link back to
  // the build tree. Where linking fails, a successful copy clears `ec` again.
  fs::create_hard_link(exe, linked, ec);
  if (ec) fs::copy_file(exe, linked, ec);
  ASSERT_FALSE(ec) << ec.message();

  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  for (const char* role : {"granted", "silent"}) {
    SCOPED_TRACE(role);
    NotificationServer server(bus.address(), {"actions"}, std::string(role) == "silent");
    Child child =
        Child::spawn({linked.string(), "--gtest_filter=PermissionsInstalled.*"},
                     {{kChildRole, role}, {kChildBus, bus.address()}}, prefix / "out.txt", prefix / "err.txt");
    EXPECT_EQ(child.wait(60s), 0) << read_file(prefix / "out.txt");
    // The exit code alone is not enough: a filter that matched no test would also end with 0.
    EXPECT_NE(read_file(prefix / "out.txt").find("[  PASSED  ] 1 test"), std::string::npos);
  }
  fs::remove_all(prefix, ec);
}

}  // namespace
}  // namespace vantu::testing
