// The self-update as a build with a public key has it, on the application over the headless backend: this test
// program compiles the self-update with the test key, and the updater is the scripted one unless a case needs
// the signed one.
#include <gtest/gtest.h>

#include <fstream>

#include "src/console/app_update.hpp"
#include "src/console/console_state.hpp"
#include "tests/integration/startup/startup_fixture.hpp"
#include "tests/support/fake_updater.hpp"
#include "tests/support/tar_gz.hpp"
#include "tests/support/test_update_key.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using framework::headless::CallResult;
using framework::plugins::Release;

// Checked while compiling: in a build without the self-update, or with another key, the tests
// below would have nothing meaningful to test.
static_assert(app_update::kEnabled, "this program is built with the test key");
static_assert(config::kUpdatePublicKey == kTestUpdatePublicKey);

// Onboarded into `main`, whose page listens for console actions; the updater follows the script.
struct UpdateApp {
  // Everything the start-up reads is prepared here, but the application is not started, so a test
  // can still add files, script the updater or replace it before calling start(). The completed
  // onboarding and the saved token are what bring the start into `main`.
  explicit UpdateApp(std::string endpoint = "https://dl.example/updates/{{target}}-{{arch}}/{{current_version}}") {
    env.set("VANTU_APP_UPDATE_URL", endpoint.c_str());
    s.updater = FakeUpdater::factory(script);
    s.home.install_console();
    write_file(s.home.config() / "settings.json", R"({"onboardingCompleted": true, "consoleAutoUpdate": false})");
    EXPECT_TRUE(s.credentials->set("io.vantu.desktop", "refresh-token:dev", "t").ok());
    // Stands in for the copying of the installed application: it records source and target and
    // gives the prepared result, so no file is copied. It captures this, so the fixture must stay
    // where it was built.
    s.copy = [this](const fs::path& from, const fs::path& to) -> Status {
      copies.emplace_back(from, to);
      return copy_result;
    };
  }
  void start() {
    ASSERT_TRUE(s.start().ok()) << s.log();
    // The check runs on the one blocking thread the start-up restore holds.
    ASSERT_NO_FATAL_FAILURE(s.settle_restore());
    (void)s.backend->call("main", "plugin:event|listen", {{"event", "host://action"}, {"handler", 1}});
    (void)s.backend->call("main", "host_console_ready", {{"features", Json::array()}});
  }
  CallResult call(const char* command) { return s.backend->call("main", command); }
  Json status() { return call("host_app_update_status").value; }
  // Replaces the previous offer. The lock is needed because the check reads the script from the
  // blocking thread.
  void offer(std::string version) {
    std::lock_guard lock(script->mu);
    script->offer = Release{std::move(version), "notes", "https://dl.example/p.tar.gz", "sig"};
  }
  // Pumps first, so that events still queued reach the page before they are collected; other
  // events are left out.
  std::vector<Json> actions() {
    s.backend->pump();
    std::vector<Json> out;
    for (auto& [event, payload] : s.backend->emitted("main"))
      if (event == "host://action") out.push_back(payload);
    return out;
  }

  ScopedEnv env{"VANTU_APP_UPDATE_URL"};
  StartupApp s;
  std::shared_ptr<FakeUpdater::Script> script = std::make_shared<FakeUpdater::Script>();
  std::vector<std::pair<fs::path, fs::path>> copies;
  Status copy_result;
};

TEST(AppUpdateOnTest, AnyOtherVersionIsDownloadedAndMadeReadyAndTheConsoleIsTold) {
  UpdateApp u;
  u.start();
  // The same version as the running one, so the check succeeds with nothing downloaded and nothing
  // ready.
  u.offer("0.1.0");
  CallResult same = u.call("host_app_update_check");
  ASSERT_EQ(same.state, CallResult::State::Resolved) << same.error;
  EXPECT_EQ(same.value.dump(),
            R"({"enabled":true,"currentVersion":"0.1.0","readyVersion":null,"checking":false,"lastError":null})");
  EXPECT_TRUE(u.script->downloads.empty());
  // The placeholders are filled in before the updater gets the address: target and arch give
  // "linux-x86_64", and current_version gives "0.1.0".
  EXPECT_EQ(u.script->endpoints, std::vector<std::string>{"https://dl.example/updates/linux-x86_64/0.1.0"});

  u.offer("0.0.9");  // lower: still an update
  CallResult lower = u.call("host_app_update_check");
  ASSERT_EQ(lower.state, CallResult::State::Resolved) << lower.error;
  EXPECT_EQ(lower.value["readyVersion"], "0.0.9");
  EXPECT_TRUE(u.s.logged("INFO vantu_desktop::app_update: app update found — downloading version=\"0.0.9\""));
  EXPECT_TRUE(u.s.logged("INFO vantu_desktop::app_update: app update ready version=\"0.0.9\""));
  // A single action after two checks: the first found no update and told the page nothing.
  EXPECT_EQ(u.actions(), std::vector<Json>{Json::parse(R"({"action":"app-update-ready","version":"0.0.9"})")});

  // A newer download replaces it.
  u.offer("0.2.0");
  EXPECT_EQ(u.call("host_app_update_check").value["readyVersion"], "0.2.0");
}

TEST(AppUpdateOnTest, TheVersionRolledBackLastIsSkipped) {
  UpdateApp u;
  // Written before the start, with a line break at the end as a text file has it; the version must
  // match "0.0.9" all the same.
  write_file(u.s.home.data() / "app-update/rejected", "0.0.9\n");
  u.start();
  u.offer("0.0.9");
  CallResult r = u.call("host_app_update_check");
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  // Skipping is not a failure: the call resolves, with no ready version and no download made.
  EXPECT_EQ(r.value["readyVersion"], nullptr);
  EXPECT_TRUE(u.s.logged("INFO vantu_desktop::app_update: app update skipped — rolled back before version=\"0.0.9\""));
  EXPECT_TRUE(u.script->downloads.empty());
}

TEST(AppUpdateOnTest, AFailedCheckRejectsKeepsItsErrorAndTheEarlierReadyUpdate) {
  UpdateApp u;
  u.start();
  u.offer("0.0.9");
  ASSERT_EQ(u.call("host_app_update_check").value["readyVersion"], "0.0.9");

  u.offer("0.0.8");
  // A nested error reaches the page as one text, outer message first, joined by ": ", giving
  // "download failed: connection reset".
  u.script->download_error = Error("download failed", Error("connection reset"));
  CallResult failed = u.call("host_app_update_check");
  ASSERT_EQ(failed.state, CallResult::State::Rejected);
  EXPECT_EQ(failed.error, "download failed: connection reset");
  Json st = u.status();
  EXPECT_EQ(st["lastError"], "download failed: connection reset");
  // The ready update is replaced only once a new download has succeeded, so the failed 0.0.8
  // leaves 0.0.9 ready to apply.
  EXPECT_EQ(st["readyVersion"], "0.0.9");

  u.script->download_error.reset();
  u.script->check_error = Error("endpoint down");
  EXPECT_EQ(u.call("host_app_update_check").error, "endpoint down");
  u.script->check_error.reset();
  // Offering the running version makes the shortest successful check, with no download, and that
  // alone has to clear the error.
  u.offer("0.1.0");
  CallResult ok = u.call("host_app_update_check");
  ASSERT_EQ(ok.state, CallResult::State::Resolved);
  EXPECT_EQ(ok.value["lastError"], nullptr) << "a check that succeeds clears it";
}

TEST(AppUpdateOnTest, CheckingIsReportedWhileACheckRuns) {
  UpdateApp u;
  u.start();
  // Set before the call, so the check is certain to stop inside the updater. invoke() is used
  // because call() would wait for an answer that cannot come until release_check().
  u.script->hold_check = true;
  auto pending = u.s.backend->invoke("main", "host_app_update_check");
  // The recorded endpoint shows that the check has reached the updater and is held there; asking
  // for the status earlier might find it not yet begun.
  ASSERT_TRUE(u.s.backend->pump_until([&] {
    std::lock_guard lock(u.script->mu);
    return !u.script->endpoints.empty();
  }));
  // The held check occupies the one blocking thread, so the status has to be answered without
  // waiting for that thread.
  EXPECT_EQ(u.status()["checking"], true);
  u.script->release_check();
  ASSERT_TRUE(u.s.backend->pump_until([&] { return pending->done(); }));
  // The flag is already down in the check's own answer, not only in a status asked for later.
  EXPECT_EQ(pending->result().value["checking"], false);
  EXPECT_EQ(u.status()["checking"], false);
}

TEST(AppUpdateOnTest, AMalformedEndpointIsAnErrorAndNoOtherIsTried) {
  UpdateApp u("::");
  u.start();
  CallResult r = u.call("host_app_update_check");
  ASSERT_EQ(r.state, CallResult::State::Rejected);
  EXPECT_TRUE(r.error.starts_with("앱 업데이트 주소가 올바르지 않아요: ::")) << r.error;
  // The address is refused before the updater is asked, and the default address is not used in its
  // place.
  EXPECT_TRUE(u.script->endpoints.empty());
  EXPECT_EQ(u.status()["lastError"], r.error);
}

TEST(AppUpdateOnTest, ApplyBacksUpRecordsInstallsAndRestartsOnce) {
  UpdateApp u;
  const fs::path prefix = u.s.home.path() / "opt/vantu";
  u.script->bundle = prefix;
  u.start();
  u.offer("0.2.0");
  ASSERT_EQ(u.call("host_app_update_check").value["readyVersion"], "0.2.0");

  // Started without waiting for an answer, because a successful apply ends in a restart; the
  // restart is what the test waits for.
  auto applied = u.s.backend->invoke("main", "host_app_update_apply");
  ASSERT_TRUE(u.s.backend->pump_until([&] { return u.s.backend->restarted(); })) << u.s.log();
  const fs::path backup = u.s.home.data() / "app-update/backup/vantu";
  // The backup keeps the last part of the prefix as its name: "opt/vantu" is copied to
  // "app-update/backup/vantu" under the data directory.
  EXPECT_EQ(u.copies, (std::vector<std::pair<fs::path, fs::path>>{{prefix, backup}}));
  auto pending = app_update::load_pending(u.s.home.data());
  ASSERT_TRUE(pending);
  // The record names the new version first, then the one being replaced, then where the
  // application lives and where its backup is: what is needed to go back from 0.2.0 to 0.1.0.
  EXPECT_EQ(*pending, (app_update::Pending{"0.2.0", "0.1.0", prefix.string(), backup.string(), 0}));
  EXPECT_EQ(u.script->installs, std::vector<std::string>{"0.2.0"});
  EXPECT_TRUE(u.s.logged("INFO vantu_desktop::app_update: app update installed version=\"0.2.0\""));
  // The ready update is taken before it is installed. Were it still there when the restart exits
  // the application, the install on exit would run a second time; the single entry in installs
  // shows the same.
  EXPECT_FALSE(u.s.logged("applied on exit")) << "the restart's exit finds nothing ready";
  EXPECT_EQ(u.status()["readyVersion"], nullptr);
}

// The backup comes first, so when it fails there is neither a record of a pending update nor an
// install. The ready update is used up by the attempt, and another check is needed before applying
// again.
TEST(AppUpdateOnTest, ABackupThatFailsLeavesNothingInstalledAndNothingReady) {
  UpdateApp u;
  u.script->bundle = u.s.home.path() / "opt/vantu";
  u.copy_result = Error("복사 실패", Error("disk full"));
  u.start();
  u.offer("0.2.0");
  ASSERT_EQ(u.call("host_app_update_check").value["readyVersion"], "0.2.0");
  CallResult r = u.call("host_app_update_apply");
  ASSERT_EQ(r.state, CallResult::State::Rejected);
  EXPECT_EQ(r.error, "지금 앱을 백업하지 못했어요: 복사 실패: disk full");
  EXPECT_TRUE(u.script->installs.empty());
  EXPECT_FALSE(fs::exists(app_update::pending_path(u.s.home.data())));
  EXPECT_EQ(u.status()["readyVersion"], nullptr);
  EXPECT_FALSE(u.s.backend->restarted());
}

// Leaving the application installs what is ready without an apply from the page. A failing install
// is only logged as a warning, and in both cases the application exits without restarting.
TEST(AppUpdateOnTest, AReadyUpdateIsInstalledOnExit) {
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails ? "install fails" : "installs");
    UpdateApp u;
    u.script->bundle = u.s.home.path() / "opt/vantu";
    if (fails) u.script->install_error = Error("cannot replace the application");
    u.start();
    u.offer("0.2.0");
    ASSERT_EQ(u.call("host_app_update_check").value["readyVersion"], "0.2.0");
    u.s.app->exit(0);
    // The exit is only requested above; settling lets it run its course, so the log lines are
    // there to be checked.
    u.s.settle();
    EXPECT_EQ(u.s.logged("INFO vantu_desktop::app_update: app update applied on exit"), !fails) << u.s.log();
    EXPECT_EQ(u.s.logged("WARN vantu_desktop::app_update: app update on exit failed: cannot replace the application"),
              fails);
    EXPECT_FALSE(u.s.backend->restarted());
  }
}

// The signed updater itself, with releases and packages served from local files.
TEST(AppUpdateOnTest, ABadlySignedPackageIsRefusedAndAnApplicationOutsideAPrefixIsNotBackedUp) {
  TempDir served{"vantu-update-served"};
  const std::string package = tar_gz({{"bin/vantu", "0.2.0"}});
  write_file(served.path() / "p.tar.gz", package);
  // Writes the release description anew with the given signature, while the package file stays the
  // same, so the signature is the only thing that differs between the checks.
  const auto offer = [&](const std::string& signature) {
    write_file(served.path() / "latest.json", R"({"version": "0.2.0", "url": "file://)" +
                                                  (served.path() / "p.tar.gz").string() + R"(", "signature": ")" +
                                                  signature + "\"}");
  };
  UpdateApp u("file://" + (served.path() / "latest.json").string());
  // Replaces the scripted updater before the start. The checks then really read the description
  // and package from disk and verify the signature against the test key.
  u.s.updater = [](framework::plugins::UpdaterOptions o) {
    o.public_key = std::string(kTestUpdatePublicKey);
    return std::make_unique<framework::plugins::SignedUpdater>(std::move(o));
  };
  u.start();

  // A well-formed signature by the right key, but made over other bytes, so it must fail for this
  // package.
  offer(sign_update("another package"));
  CallResult bad = u.call("host_app_update_check");
  ASSERT_EQ(bad.state, CallResult::State::Rejected);
  EXPECT_EQ(bad.error, "the update package's signature does not verify");
  offer("");
  EXPECT_EQ(u.call("host_app_update_check").error, "the update package is not signed");
  EXPECT_EQ(u.status()["readyVersion"], nullptr);

  offer(sign_update(package));
  ASSERT_EQ(u.call("host_app_update_check").value["readyVersion"], "0.2.0");
  // The package passes the check and becomes ready, yet this program does not run from an
  // installed prefix. The apply is refused before the backup, so no copy is made and no pending
  // record is left.
  CallResult outside = u.call("host_app_update_apply");
  ASSERT_EQ(outside.state, CallResult::State::Rejected);
  EXPECT_TRUE(outside.error.starts_with("the application is not an installed one")) << outside.error;
  EXPECT_TRUE(u.copies.empty());
  EXPECT_FALSE(fs::exists(app_update::pending_path(u.s.home.data())));
}

}  // namespace
}  // namespace vantu::testing
