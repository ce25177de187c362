// The console bundle against the dev service: the check, the verified install, the auto-update, the connection
// check and their commands, on the application over the headless backend.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "src/console/connection.hpp"
#include "src/console/console_state.hpp"
#include "src/console/updater.hpp"
#include "src/console/windows.hpp"
#include "tests/support/dev_service_fixture.hpp"

namespace vantu::testing {
namespace {

using namespace std::chrono_literals;
using framework::Json;
using framework::headless::CallResult;

constexpr const char* kEntry = "vantu://localhost/home";

// `times` is how many requests get this answer before the service goes back to its own:
// answer(503, 2) fails two downloads and lets the third through.
devservice::ScriptedAnswer answer(int status, int times = 1, std::chrono::milliseconds delay = 0ms,
                                  std::string body = {}) {
  devservice::ScriptedAnswer a;
  a.status = status;
  a.times = times;
  a.delay = delay;
  a.body = std::move(body);
  return a;
}

// The application with the test console 1.0.0 installed and the dev service publishing it.
struct BundleApp {
  // Settings and sign-in are written here, before start(), so that the application finds them when
  // it starts. Without `onboarded` no sign-in is saved, and the set-up window opens instead of
  // `main`.
  explicit BundleApp(Json settings = Json::object(), bool onboarded = false) {
    if (onboarded) {
      settings["onboardingCompleted"] = true;
      dev.save_sign_in(*s.credentials);
    }
    dev.write_settings(settings);
  }
  // Kept apart from the constructor because ASSERT_* needs a function returning void, and because
  // some tests publish a release or stop a listener first. It returns once the session restore is
  // over, so a test begins from a quiet state. A failed ASSERT leaves only this function, not the
  // test that called it.
  void start() {
    ASSERT_TRUE(s.start().ok()) << s.log();
    ASSERT_TRUE(s.backend->pump_until([&] { return !s.app->state<console::ConsoleState>().restoring.load(); }));
    s.settle();
  }

  // Pumps until `done` holds (the start-up update runs on its own thread), then lets what follows settle.
  bool wait_for(const std::function<bool()>& done) {
    // The result is taken before settling, so a condition that never held is still reported as
    // false.
    const bool ok = s.backend->pump_until(done);
    s.settle();
    return ok;
  }

  devservice::DevService& service() { return dev.service(); }
  state::AppState& state() { return s.state(); }
  fs::path versions() const { return dev.console_dir() / "versions"; }
  // Lists whatever lies in the folder, leftovers included, so an exact comparison also shows that
  // no staging folder remains. Sorted because directory iteration has no fixed order.
  std::vector<std::string> version_dirs() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(versions())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // With a path, counts the requests for exactly that path; without one, all but the session's
  // refresh. Each comparison adds 0 or 1.
  std::size_t requests(std::string_view path = {}) {
    std::size_t n = 0;
    // The start-up restore's refresh is the session's, not the bundle's.
    for (const auto& r : service().requests()) n += path.empty() ? r.path != "/api/v1/auth/refresh" : r.path == path;
    return n;
  }
  std::size_t manifest_requests() { return requests(devservice::kManifestPath); }
  // Counts log lines that contain the text, not occurrences within a line.
  std::size_t count(const std::string& part) const {
    std::size_t n = 0;
    for (const auto& line : s.lines()) n += line.find(part) != std::string::npos;
    return n;
  }
  void publish(std::string version, std::optional<std::string> min_host = "0.1.0", bool wrong_sha = false) {
    devservice::Release r;
    r.version = std::move(version);
    r.min_host_version = std::move(min_host);
    r.wrong_sha256 = wrong_sha;
    ASSERT_TRUE(service().publish(std::move(r)).ok());
  }
  // Runs the check and installs whatever it calls the latest, without asking whether that is
  // newer; this is how a test can install the current version again. A failed check is returned as
  // it is and nothing is installed. The callback only records the retry delays instead of
  // sleeping, so retries follow at once.
  Result<updater::Installed> install(std::vector<std::chrono::seconds>* waits = nullptr) {
    auto check = updater::check_console_update(state());
    if (!check) return check.error();
    return updater::install_console_bundle(state(), check->latest, [waits](std::chrono::seconds d) {
      if (waits) waits->push_back(d);
    });
  }

  // Must stay above `dev`, which is built from its home folder. Members are destroyed in reverse,
  // so the dev service's side goes first.
  StartupApp s{"vantu_desktop=info"};
  DevServiceHome dev{s.home};
};

// Keeps the start-up and timed checks away, so that the requests and installs a test sees are its
// own.
const Json kNoAutoUpdate = {{"consoleAutoUpdate", false}};

// The manifest names the bundle by file name only, here bundle-1.1.0.tar.gz. Resolved against the
// manifest's address it lands in /desktop/console/, and `source` records that full address.
TEST(BundleInstallTest, ARelativeBundleAddressResolvesBesideTheManifest) {
  BundleApp b(kNoAutoUpdate);
  b.start();
  b.publish("1.1.0");
  auto installed = b.install();
  ASSERT_TRUE(installed) << installed.error().text();
  EXPECT_EQ(installed->source, b.service().service_url() + "/desktop/console/bundle-1.1.0.tar.gz");
  EXPECT_EQ(installed->dir, "1.1.0");
  EXPECT_EQ(b.version_dirs(), (std::vector<std::string>{"1.0.0", "1.1.0"})) << "the one before stays";
  EXPECT_NE(read_file(b.versions() / "1.1.0/app.html").find("1.1.0"), std::string::npos);
  // What was written to disk must read back equal to what the install returned.
  EXPECT_EQ(updater::read_installed(b.state().data_dir), *installed);
}

TEST(BundleInstallTest, TwoFailedDownloadsAreRetriedAfterTwoThenFiveSeconds) {
  BundleApp b(kNoAutoUpdate);
  b.start();
  b.publish("1.1.0");
  // Attempts 1 and 2 get a 503 and the third gets the bundle, which gives two waits: 2 s, then 5
  // s.
  b.service().script("/desktop/console/bundle-1.1.0.tar.gz", answer(503, 2));
  std::vector<std::chrono::seconds> waits;
  auto installed = b.install(&waits);
  ASSERT_TRUE(installed) << installed.error().text();
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{2s, 5s}));
  EXPECT_EQ(b.count("WARN vantu_desktop::updater: console bundle download failed, retrying: "), 2u);
  EXPECT_TRUE(b.s.logged("503 for url")) << b.s.log();
  EXPECT_TRUE(b.s.logged("attempt=1"));
  EXPECT_TRUE(b.s.logged("attempt=2"));

  // A third failure ends it.
  b.publish("1.2.0");
  // Three failures use up all the attempts. Only two waits are recorded, since none follows the
  // last failure, and the record on disk still names 1.1.0.
  b.service().script("/desktop/console/bundle-1.2.0.tar.gz", answer(500, 3));
  waits.clear();
  auto failed = b.install(&waits);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().text().starts_with("콘솔 번들을 내려받지 못했어요: HTTP status 500"))
      << failed.error().text();
  EXPECT_EQ(waits.size(), 2u);
  EXPECT_EQ(updater::read_installed(b.state().data_dir)->version, "1.1.0");
}

TEST(BundleInstallTest, AChecksumMismatchChangesNothing) {
  BundleApp b(kNoAutoUpdate);
  b.start();
  // Kept as text to show that a rejected bundle leaves the record exactly as it was, not merely
  // with the same version.
  const std::string record = read_file(b.dev.console_dir() / "current.json");
  b.publish("2.0.0", "0.1.0", true);
  auto installed = b.install();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().text(), "콘솔 번들 검증에 실패했어요 (sha256 불일치)");
  EXPECT_EQ(read_file(b.dev.console_dir() / "current.json"), record);
  EXPECT_EQ(b.version_dirs(), std::vector<std::string>{"1.0.0"});
}

TEST(BundleInstallTest, OnlyTheNewAndThePreviousBundleStay) {
  BundleApp b(kNoAutoUpdate);
  b.start();
  b.publish("2.0.0");
  ASSERT_TRUE(b.install());
  // Lies beside the version folders under a name that is no version; the next install must clear
  // it along with 1.0.0, which is by then two versions back.
  write_file(b.versions() / ".staging-x/app.html", "left over");
  b.publish("3.0.0");
  ASSERT_TRUE(b.install());
  EXPECT_EQ(b.version_dirs(), (std::vector<std::string>{"2.0.0", "3.0.0"}));

  // The current version again: its folder is replaced, and it is the only one kept.
  write_file(b.versions() / "3.0.0/stale.txt", "from before");
  // The bundle being replaced is now 3.0.0 itself, so there is no other previous version to keep
  // and 2.0.0 goes too. The stale file shows whether the folder was replaced or merely written
  // over.
  auto again = b.install();
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(b.version_dirs(), std::vector<std::string>{"3.0.0"});
  EXPECT_FALSE(fs::exists(b.versions() / "3.0.0/stale.txt"));
}

TEST(BundleInstallTest, ConcurrentInstallsRunOneAfterTheOther) {
  BundleApp b(kNoAutoUpdate);
  b.start();
  b.publish("2.0.0");
  std::vector<Result<updater::Installed>> results(4, Error("not run"));
  std::vector<std::thread> threads;
  // Each thread writes only its own element, and the vector has its full size beforehand, so no
  // element moves. Capturing `r` by reference binds to the element, not to the loop variable, and
  // so stays valid after the iteration ends.
  for (auto& r : results) threads.emplace_back([&] { r = b.install(); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_TRUE(r.ok()) << r.error().text();
  // The first install leaves 1.0.0 and 2.0.0. The later ones find 2.0.0 already current and drop
  // 1.0.0, as when a version is installed again.
  EXPECT_EQ(b.version_dirs(), std::vector<std::string>{"2.0.0"});
  EXPECT_EQ(updater::read_installed(b.state().data_dir)->version, "2.0.0");
}

TEST(BundleInstallTest, AnErrorStatusForTheManifestIsAFetchFailure) {
  BundleApp b(kNoAutoUpdate);
  b.start();
  b.service().script(std::string(devservice::kManifestPath), answer(404));
  auto check = updater::check_console_update(b.state());
  ASSERT_FALSE(check);
  EXPECT_TRUE(check.error().text().starts_with("콘솔 매니페스트를 가져오지 못했어요: HTTP status 404 for url (" +
                                               b.service().manifest_url() + ")"))
      << check.error().text();
}

// ---- auto-update ----

TEST(ConsoleAutoUpdateTest, NoManifestRequestWhileSwitchedOffOrWithADevelopmentConsole) {
  // Either setting alone must stop the checks. 2.0.0 is published before the start, so a check
  // would have something to find.
  for (const Json& settings : {Json{{"consoleAutoUpdate", false}}, Json{{"consoleDevUrl", "http://127.0.0.1:1"}}}) {
    SCOPED_TRACE(settings.dump());
    BundleApp b(settings);
    b.publish("2.0.0");
    b.start();
    // 600 s is the step that brings on a timed check in the periodic test below; two of them cover
    // more than the first round.
    b.s.advance(600s);
    b.s.advance(600s);
    EXPECT_EQ(b.manifest_requests(), 0u);
  }
}

TEST(ConsoleAutoUpdateTest, NothingNewOrNothingCompatibleIsSilent) {
  // An empty `min` means that nothing is published beyond the installed 1.0.0, not a release
  // without a minimum. With 9.0.0 there is a newer bundle, but this application is too old for it.
  for (const std::optional<std::string>& min : {std::optional<std::string>(), std::optional<std::string>("9.0.0")}) {
    BundleApp b;
    if (min) b.publish("2.0.0", min);
    b.start();
    ASSERT_TRUE(b.wait_for([&] { return b.manifest_requests() == 1; }));
    // This text is part of both "console updated" and "console update check failed", so a count of
    // 0 rules out either line.
    EXPECT_EQ(b.count("console update"), 0u) << b.s.log();
    EXPECT_EQ(updater::read_installed(b.state().data_dir)->version, "1.0.0");
  }
}

TEST(ConsoleAutoUpdateTest, AnUnreachableServiceGivesOneWarningAndTheInstalledConsoleOpens) {
  BundleApp b({}, true);
  // Stopped before the start, so that the start-up check itself is the one that fails.
  ASSERT_TRUE(b.service().set_listener(devservice::Listener::Service, false).ok());
  b.start();
  const std::string warning =
      "WARN vantu_desktop::windows: console update check failed: 콘솔 매니페스트를 가져오지 못했어요";
  ASSERT_TRUE(b.wait_for([&] { return b.count(warning) > 0; })) << b.s.log();
  // Counted after settling, so a second warning from the same start would be seen.
  EXPECT_EQ(b.count(warning), 1u);
  EXPECT_EQ(b.s.backend->window("main").loaded_urls, std::vector<std::string>{kEntry});
}

TEST(ConsoleAutoUpdateTest, ABundleInstalledAtStartReloadsMainOnce) {
  BundleApp b({}, true);
  b.publish("2.0.0");
  b.start();
  // The install runs on its own thread after `main` has opened, so the test waits for the second
  // load. The exact list afterwards shows that there was no third.
  ASSERT_TRUE(b.wait_for([&] { return b.s.backend->window("main").loaded_urls.size() > 1; })) << b.s.log();
  EXPECT_EQ(b.count("INFO vantu_desktop::windows: console updated version=\"2.0.0\""), 1u) << b.s.log();
  EXPECT_EQ(b.s.backend->window("main").loaded_urls, (std::vector<std::string>{kEntry, kEntry}));
  // If this stayed set, a console that reports itself signed out would go on being deferred and
  // never return to set-up.
  EXPECT_FALSE(b.s.app->state<console::ConsoleState>().startup_console_update.load());
}

TEST(ConsoleAutoUpdateTest, APeriodicUpdateWaitsForMainToLoseFocusAndNoCheckRunsMeanwhile) {
  BundleApp b({}, true);
  b.start();
  // This check has to be over before 2.0.0 is published; otherwise the start-up update could take
  // the bundle and reload `main` at once, and there would be nothing left to wait.
  ASSERT_TRUE(b.wait_for([&] { return b.manifest_requests() == 1; })) << "the start-up check came first";
  auto& console = b.s.app->state<console::ConsoleState>();
  b.s.backend->user_focus("main", true);
  b.publish("2.0.0");
  b.s.advance(600s);
  // The flag means that a new bundle is installed on disk but `main` still shows the old page
  // because it has the focus.
  ASSERT_TRUE(b.s.backend->pump_until([&] { return console.new_console_pending.load(); })) << b.s.log();
  b.s.settle();
  EXPECT_EQ(b.count("console updated version=\"2.0.0\""), 1u);
  EXPECT_EQ(b.s.backend->window("main").loaded_urls, std::vector<std::string>{kEntry}) << "the page stays";

  b.publish("3.0.0");
  b.s.advance(600s);
  // One request came from the start and one from the timed check that found 2.0.0. The second 600
  // s adds none, so 3.0.0 goes unnoticed while the flag is set.
  EXPECT_EQ(b.manifest_requests(), 2u) << "no check while a bundle waits";

  // Losing the focus is what releases the waiting bundle: the entry address is loaded a second
  // time and the flag is cleared.
  b.s.backend->user_focus("main", false);
  b.s.settle();
  EXPECT_EQ(b.s.backend->window("main").loaded_urls, (std::vector<std::string>{kEntry, kEntry}));
  EXPECT_FALSE(console.new_console_pending.load());
}

// ---- the connection check ----

TEST(ConnectionTest, ProbesCountAnyAnswerWithinFourSeconds) {
  BundleApp b(kNoAutoUpdate);
  b.start();
  const std::string base = b.service().service_url();
  b.service().script("/500", answer(500));
  // Answers after 5 s, past the limit of four, so it counts as no answer although the status would
  // have been 200.
  b.service().script("/late", answer(200, 1, 5s));
  const std::pair<std::string, bool> cases[] = {
      {base + "/500", true},          {base + "/missing", true}, {base + "/", true}, {base + "/late", false},
      {"http://127.0.0.1:1/", false}, {"not a url", false},      {"", false},
  };
  // An error status still proves that something answers. A refused connection and text that is no
  // address both give plain false.
  for (const auto& [url, up] : cases) EXPECT_EQ(connection::probe(b.state().http, url), up) << url;
}

TEST(ConnectionTest, CausesFollowWhatAnswers) {
  struct Case {
    const char* name;
    bool dev_url;
    bool service;
    bool identity;
    std::optional<std::string> cause;
  };
  const Case cases[] = {
      {"development console down, service up", true, true, true, "console"},
      {"identity server only", true, false, true, "server"},
      {"nothing", true, false, false, "offline"},
      {"no bundle, identity server only", false, false, true, "server"},
      {"no bundle, nothing", false, false, false, "offline"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BundleApp b(c.dev_url ? Json{{"consoleAutoUpdate", false}, {"consoleDevUrl", "http://127.0.0.1:1"}}
                          : kNoAutoUpdate);
    b.start();
    // Removing the record is enough to count as not installed, though the version folder is still
    // there. With the record in place and no development console, the check would end at once
    // without a cause.
    fs::remove(b.dev.console_dir() / "current.json");
    ASSERT_TRUE(b.service().set_listener(devservice::Listener::Service, c.service).ok());
    ASSERT_TRUE(b.service().set_listener(devservice::Listener::Identity, c.identity).ok());
    auto cause = connection::check(b.state());
    // Compared by name, the same text that the connection page gets in its `cause` parameter. No
    // cause means connected.
    EXPECT_EQ(cause ? std::optional<std::string>(std::string(connection::cause_name(*cause))) : std::nullopt, c.cause);
  }
}

TEST(ConnectionTest, WithoutABundleAReachableServiceInstallsIt) {
  BundleApp b(kNoAutoUpdate);
  b.start();
  // Installed: no request at all.
  EXPECT_EQ(connection::check(b.state()), std::nullopt);
  // The installed bundle alone answers the question, so the service's state plays no part here.
  EXPECT_EQ(b.requests(), 0u);

  fs::remove_all(b.dev.console_dir());
  // Fails only the next manifest request. The first check therefore reports Missing, and the
  // second finds the manifest and installs 1.0.0: check() is not a mere query, it can write a
  // bundle to disk.
  b.service().script(std::string(devservice::kManifestPath), answer(500));
  EXPECT_EQ(connection::check(b.state()), connection::OfflineCause::Missing);
  EXPECT_TRUE(
      b.s.logged("WARN vantu_desktop::connection: console install failed: 콘솔 매니페스트를 가져오지 못했어요"));

  EXPECT_EQ(connection::check(b.state()), std::nullopt);
  EXPECT_TRUE(b.s.logged("INFO vantu_desktop::connection: console installed after reconnect version=\"1.0.0\""));
  EXPECT_TRUE(updater::installed_bundle_dir(b.state().data_dir));
}

TEST(ConnectionTest, ADevelopmentConsoleThatCannotBeReachedShowsTheConnectionPage) {
  BundleApp b({{"consoleDevUrl", "http://127.0.0.1:1"}}, true);
  b.start();
  // The connection page comes as a second load of the same window, so the test waits for two
  // addresses and looks at the last.
  ASSERT_TRUE(b.s.backend->pump_until([&] {
    auto urls = b.s.backend->window("main").loaded_urls;
    return urls.size() == 2;
  })) << b.s.log();
  EXPECT_EQ(b.s.backend->window("main").loaded_urls.back(), "vantu://localhost/__vantu/offline?cause=console");
  EXPECT_TRUE(
      b.s.logged("WARN vantu_desktop::connection: console unreachable — showing connection page cause=\"console\""));
}

// ---- the commands ----

TEST(BundleCommandsTest, TheSetUpWindowInstallsTheConsoleAndTheCheckThenNeedsNoRequest) {
  BundleApp b(kNoAutoUpdate);
  // Removed before the start, so that the check has no current version to report.
  fs::remove_all(b.dev.console_dir());
  b.start();
  ASSERT_TRUE(b.s.backend->has_window("setup"));
  CallResult status = b.s.backend->call("setup", "console_check_update");
  ASSERT_EQ(status.state, CallResult::State::Resolved) << status.error;
  EXPECT_EQ(status.value["current"], nullptr);
  EXPECT_EQ(status.value["updateAvailable"], true);
  // The check passes on the address as the manifest writes it; only the install resolves it, as
  // `source` below shows.
  EXPECT_EQ(status.value["latest"]["url"], "bundle-1.0.0.tar.gz");

  CallResult r = b.s.backend->call("setup", "console_install_update");
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_EQ(r.value["version"], "1.0.0");
  EXPECT_EQ(r.value["dir"], "1.0.0");
  EXPECT_EQ(r.value["source"], b.service().service_url() + "/desktop/console/bundle-1.0.0.tar.gz");
  EXPECT_TRUE(r.value["installedAt"].is_number_unsigned());
  EXPECT_TRUE(fs::is_regular_file(b.versions() / "1.0.0/app.html"));

  // Taken after the install, whose own requests would otherwise hide one made by the connection
  // check.
  const std::size_t before = b.requests();
  // Set-up was not completed, so `main` does not open by itself; the command is called from that
  // window.
  auto opened = windows::build_main_window(*b.s.app);
  ASSERT_TRUE(opened) << opened.error().text();
  CallResult connected = b.s.backend->call("main", "host_connection_check");
  ASSERT_EQ(connected.state, CallResult::State::Resolved) << connected.error;
  EXPECT_EQ(connected.value.dump(), R"({"ok":true,"cause":null})");
  EXPECT_EQ(b.requests(), before);
}

TEST(BundleCommandsTest, ConsoleWindowsCheckForUpdatesAndAFailedCheckRejectsWithItsChain) {
  BundleApp b(kNoAutoUpdate, true);
  b.start();
  b.publish("1.1.0");
  CallResult r = b.s.backend->call("main", "host_console_update_check");
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_EQ(r.value["current"], "1.0.0");
  EXPECT_EQ(r.value["latest"]["version"], "1.1.0");
  EXPECT_EQ(r.value["updateAvailable"], true);
  EXPECT_EQ(r.value["compatible"], true);

  // Status 200 with a body that is not JSON: the fetch succeeds and reading fails, which has a
  // different message from an error status.
  b.service().script(std::string(devservice::kManifestPath), answer(200, 1, 0ms, "not json"));
  CallResult bad = b.s.backend->call("main", "host_console_update_check");
  ASSERT_EQ(bad.state, CallResult::State::Rejected);
  EXPECT_TRUE(bad.error.starts_with("콘솔 매니페스트 형식이 올바르지 않아요: ")) << bad.error;
}

TEST(BundleCommandsTest, RestoringReopensMainAndReloadsTheMiniWindowThatAsked) {
  BundleApp b(kNoAutoUpdate, true);
  b.start();
  auto mini =
      framework::WindowBuilder(*b.s.app, "mini", framework::WebviewUrl::url("vantu://localhost/agents/7")).build();
  ASSERT_TRUE(mini);
  b.s.backend->pump();
  CallResult r = b.s.backend->call("mini", "host_connection_restore");
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_EQ(r.value, nullptr);
  // The window that asked is reloaded in place and so keeps its own page, /agents/7, while `main`
  // is sent to the entry address again.
  EXPECT_EQ(b.s.backend->window("mini").reload_count, 1);
  EXPECT_EQ(b.s.backend->window("main").loaded_urls, (std::vector<std::string>{kEntry, kEntry}));
  EXPECT_TRUE(b.s.logged(
      "INFO vantu_desktop::connection: connection restored — reopening console entry=\"vantu://localhost/home\""));

  // From main, without a bundle: the entry address's error.
  fs::remove(b.dev.console_dir() / "current.json");
  CallResult missing = b.s.backend->call("main", "host_connection_restore");
  ASSERT_EQ(missing.state, CallResult::State::Rejected);
  EXPECT_EQ(missing.error, "콘솔이 아직 설치되지 않았어요");
}

}  // namespace
}  // namespace vantu::testing
