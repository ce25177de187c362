// Menu items on the whole application over the headless backend: zoom of `main`, recent tasks, find in page, the
// shortcut list, the last edited file, the log and configuration folders, and the long actions (update checks,
// diagnostics, logout) with their dialogs, on fakes of what they call.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "base/paths.hpp"
#include "framework/context.hpp"
#include "src/capture/versions.hpp"
#include "src/console/console_state.hpp"
#include "src/desktop/find.hpp"
#include "src/desktop/menu.hpp"
#include "src/desktop/services.hpp"
#include "tests/integration/startup/startup_fixture.hpp"
#include "tests/support/recording_opener.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using framework::MessageButtons;
using framework::MessageDialog;
using framework::MessageKind;
using framework::headless::CallResult;

// Most tests click an item by its id, as the menu does, then read the dialogs, windows or fakes.
// The long actions are called directly with a TaskOps of fakes, which a click could not pass in.
class MenuTest : public ::testing::Test {
 protected:
  // Takes the whole settings file, not one record of it, and writes it before the application
  // reads it.
  void start(Json settings = Json::object()) {
    fs::create_directories(app.home.config());
    std::ofstream(app.home.config() / "settings.json") << settings.dump();
    app.opener = opener;
    ASSERT_TRUE(app.start().ok()) << app.log();
    // No saved sign-in: the start-up restore returns to set-up. Let it finish before building `main`.
    app.settle_restore();
    build_main();
  }
  // Apart from start() so that the zoom test can build `main` a second time.
  void build_main() {
    ASSERT_TRUE(
        framework::WindowBuilder(*app.app, "main", framework::WebviewUrl::url("vantu://localhost/home")).build().ok());
    app.backend->pump();
  }
  // The pump runs the item's handler, but work it hands on may still be going, so tests of such
  // items wait for a dialog or a call.
  void click(const std::string& id) {
    app.backend->click_menu(id);
    app.backend->pump();
  }
  double zoom_of(const char* label) { return app.backend->window(label).state.zoom; }
  // The factor the application remembers, apart from what a window shows; the two differ after
  // `main` is rebuilt. It is read under the lock that guards it.
  double stored_zoom() {
    auto& z = app.app->state<menu::Zoom>();
    std::lock_guard lock(z.mu);
    return z.factor;
  }
  std::vector<MessageDialog> dialogs() { return app.backend->message_dialogs(); }
  // Dialogs add up over the whole test, so `n` is the total so far and not the number of new ones.
  bool wait_dialogs(std::size_t n) {
    return app.backend->pump_until([&] { return dialogs().size() >= n; });
  }
  // Keeps only the actions among the events sent to `main`, in the order they were sent.
  std::vector<Json> actions() {
    app.backend->pump();
    std::vector<Json> out;
    for (auto& [event, payload] : app.backend->emitted("main"))
      if (event == "host://action") out.push_back(payload);
    return out;
  }

  StartupApp app{"vantu_desktop=debug"};
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
};

TEST_F(MenuTest, ZoomChangesOnlyMainAndOutlivesIt) {
  start();
  ASSERT_TRUE(framework::WindowBuilder(*app.app, "mini", framework::WebviewUrl::url("vantu://localhost/x")).build());
  for (int i = 0; i < 6; ++i) click("zoom-in");
  // Compared exactly on purpose: adding 0.1 six times to 1.0 in doubles gives slightly more than
  // 1.6, so each step has to be rounded.
  EXPECT_EQ(zoom_of("main"), 1.6);
  EXPECT_EQ(zoom_of("mini"), 1.0);
  click("zoom-reset");
  EXPECT_EQ(zoom_of("main"), 1.0);
  // Seven steps down from 1.0 would reach 0.3; the zoom stops at 0.5.
  for (int i = 0; i < 7; ++i) click("zoom-out");
  EXPECT_EQ(zoom_of("main"), 0.5);

  // Without `main` nothing changes; a rebuilt `main` starts at normal size and the next step starts from the store.
  ASSERT_TRUE(app.app->get_window("main")->destroy().ok());
  app.backend->pump();
  click("zoom-in");
  // A step taken without a window is not remembered, or the rebuilt one would jump by more than a
  // step.
  EXPECT_EQ(stored_zoom(), 0.5);
  build_main();
  EXPECT_EQ(zoom_of("main"), 1.0);
  click("zoom-in");
  // 0.5 from the store plus one step. Had the step started from the window's own 1.0, this would
  // be 1.1.
  EXPECT_EQ(zoom_of("main"), 0.6);
}

TEST_F(MenuTest, RecentItemsNavigateToTheTasksPath) {
  start();
  // The page first listens and then reports ready, so the actions below have somewhere to arrive.
  ASSERT_EQ(app.backend->call("main", "plugin:event|listen", {{"event", "host://action"}, {"handler", 1}}).state,
            CallResult::State::Resolved);
  ASSERT_EQ(app.backend->call("main", "host_console_ready", Json::object()).state, CallResult::State::Resolved);
  Json recent = Json::array();
  for (int i = 0; i < 5; ++i)
    recent.push_back({{"title", "t" + std::to_string(i)}, {"path", "/tasks/" + std::to_string(i)}});
  // The menu knows only the positions 0 to 4 after this; the paths come from this feed and not
  // from the item's id.
  ASSERT_EQ(app.backend->call("main", "host_tray_update", Json{{"feed", {{"recent", recent}}}}).state,
            CallResult::State::Resolved);

  // In turn: a position past the five tasks, no number, no digits, digits followed by text, a
  // number too large for 64 bits, then ids nobody handles. Ids are matched with their case, so
  // `Zoom-in` must not zoom, which is why the zoom is checked as well.
  for (const char* ignored : {"recent:7", "recent:", "recent:x", "recent:2a", "recent:1234567890123456789012345",
                              "gadget:other", "Zoom-in", "nothing"})
    click(ignored);
  EXPECT_TRUE(actions().empty());
  EXPECT_EQ(zoom_of("main"), 1.0);

  // A leading plus sign is accepted, so this means position 2.
  click("recent:+2");
  click("tray-credits");
  EXPECT_EQ(actions(), (std::vector<Json>{Json::parse(R"({"action":"navigate","path":"/tasks/2"})"),
                                          Json::parse(R"({"action":"navigate","path":"/me/billing"})")}));
}

TEST_F(MenuTest, FindRunsInTheFocusedConsoleWindowOnly) {
  start();
  ASSERT_TRUE(framework::WindowBuilder(*app.app, "mini-2", framework::WebviewUrl::url("vantu://localhost/x")).build());
  app.backend->pump();
  // The focus is taken from every window first, so that the one given it next is the only one that
  // has it.
  for (const auto& label : app.backend->labels()) app.backend->user_focus(label, false);
  app.backend->user_focus("mini-2", true);
  app.backend->pump();
  // Scripts may already have run in `main` at start-up, so the count is compared and not expected
  // to be zero.
  const auto before_main = app.backend->evaluated("main").size();
  click("find-next");
  const auto evaluated = app.backend->evaluated("mini-2");
  ASSERT_FALSE(evaluated.empty());
  // The find script is sent ahead of each call, so the page need not have it yet; the guard keeps
  // the call from throwing if it did not load.
  EXPECT_EQ(evaluated.back(), std::string(find::script()) + "\n;window.__vantuFind && window.__vantuFind.next(1);");
  EXPECT_EQ(app.backend->evaluated("main").size(), before_main);

  // The palette has the focus: no console window is searched.
  app.backend->user_focus("mini-2", false);
  app.backend->user_focus("palette", true);
  app.backend->pump();
  click("find-in-page");
  EXPECT_EQ(app.backend->evaluated("mini-2").size(), evaluated.size());
  EXPECT_EQ(app.backend->evaluated("main").size(), before_main);
}

TEST_F(MenuTest, ShortcutListShowsTheSettingsInForce) {
  // Turns one source off, so the list has to show a state that differs from the defaults.
  start(Json{{"gadget", {{"palette", {{"clipboard", false}}}}}});
  click("help-shortcuts");
  ASSERT_TRUE(wait_dialogs(1));
  const auto d = dialogs().front();
  EXPECT_EQ(d.title, "키보드 단축키");
  EXPECT_EQ(d.kind, MessageKind::Info);
  EXPECT_EQ(d.buttons, MessageButtons::Ok);
  EXPECT_EQ(d.message, menu::shortcuts_text(state::settings_snapshot(app.state())));
  // The comparison above would also pass if shortcuts_text ignored the settings, so the line for
  // the switched-off clipboard is looked for by itself.
  EXPECT_NE(d.message.find("  끔\t클립보드 기록\n"), std::string::npos) << d.message;
}

TEST_F(MenuTest, RestoreLastFileAsksAndRestoresOnlyOnConfirm) {
  start();
  const auto data = app.state().data_dir;
  versions::Version copy{"v3", "f1", "docs", "a.txt", 300, 1, "되돌리기"};
  // The index is not empty, but its one entry is the copy that a restore leaves behind, which does
  // not count as an agent's edit.
  ASSERT_TRUE(versions::save_index(data, {copy}).ok());
  click("file-restore-last");
  ASSERT_TRUE(wait_dialogs(1));
  EXPECT_EQ(dialogs()[0].message, "에이전트가 고친 파일이 아직 없어요.");
  EXPECT_EQ(dialogs()[0].title, "vantu");

  versions::Version edit{"v2", "f1", "docs", "b.md", 200, 1, "에이전트 A"};
  // Both entries are now present, and the question appears because of the agent's edit; the copy
  // beside it is passed over.
  ASSERT_TRUE(versions::save_index(data, {copy, edit}).ok());
  // "취소": nothing is restored and nothing more is said.
  app.backend->answer_message_dialogs([](const MessageDialog&) { return false; });
  click("file-restore-last");
  ASSERT_TRUE(wait_dialogs(2));
  EXPECT_EQ(dialogs()[1].title, "vantu — 고치기 전 버전");
  EXPECT_EQ(dialogs()[1].ok_label, "되돌리기");
  app.settle();
  // Settling first gives a restore started by mistake the time to report; the count must still be
  // the two dialogs seen so far.
  EXPECT_EQ(dialogs().size(), 2u);

  // "되돌리기": the restore runs and reports (here that the folder is no longer connected).
  app.backend->answer_message_dialogs([](const MessageDialog& d) { return d.ok_label == "되돌리기"; });
  click("file-restore-last");
  // The third dialog is the question and the fourth the report, so both have to be there before
  // the last is read.
  ASSERT_TRUE(wait_dialogs(4));
  EXPECT_EQ(dialogs()[3].kind, MessageKind::Error);
  EXPECT_EQ(dialogs()[3].message.rfind("되돌리지 못했어요.\n", 0), 0u) << dialogs()[3].message;
}

TEST_F(MenuTest, LogsAndConfigOpenThroughTheDesktop) {
  start();
  const fs::path logs = paths::log_dir();
  // Without the folder there is no log file to show, so the item has to fall back to the folder.
  fs::remove_all(logs);
  click("view-logs");
  ASSERT_TRUE(app.backend->pump_until([&] { return !app.files->calls().empty(); }));
  EXPECT_EQ(app.files->calls().back(), "open " + logs.string()) << "an empty log folder is opened itself";

  write_file(logs / "vantu.log", "x\n");
  click("view-logs");
  ASSERT_TRUE(app.backend->pump_until([&] { return !opener->opened().empty(); }));
  // A log file goes through the opener as a file URL, while folders go through the file manager;
  // the two fakes keep them apart.
  EXPECT_EQ(opener->opened().back(), services::file_url_of(logs / "vantu.log"));

  click("open-config");
  // Two folder calls in all, the log folder's and this one; opening the log file in between did
  // not add to them.
  ASSERT_TRUE(app.backend->pump_until([&] { return app.files->calls().size() == 2; }));
  EXPECT_EQ(app.files->calls().back(), "open " + app.state().config_dir.string());

  // With no dialog planned for this failure, the log is the place to see it.
  app.files->fail_with("no file manager here");
  click("open-logs");
  ASSERT_TRUE(app.backend->pump_until([&] { return app.logged("failed to open log dir: no file manager here"); }))
      << app.log();
}

TEST_F(MenuTest, AppUpdateWithoutAKeySaysSoAtOnce) {
  // With a key built in, the click would start a real update check, so the test does not apply.
  if (app_update::kEnabled) GTEST_SKIP() << "a build with an update key";
  start();
  click("app-update");
  ASSERT_TRUE(wait_dialogs(1));
  // Gives any further work the time to show a second dialog before the count is taken.
  app.settle();
  ASSERT_EQ(dialogs().size(), 1u);
  EXPECT_EQ(dialogs()[0].title, "vantu");
  EXPECT_EQ(dialogs()[0].kind, MessageKind::Info);
  EXPECT_EQ(dialogs()[0].message, "앱 업데이트가 설정되지 않은 빌드예요.");
}

// ---- the long actions on fakes ----

struct Seen {
  std::atomic<int> checks{0};
  std::atomic<int> applies{0};
  std::atomic<int> installs{0};
};

TEST_F(MenuTest, AppUpdateOutcomes) {
  start();
  const std::string version = app.app->context().version;
  struct Case {
    const char* name;
    bool enabled;
    // Three outcomes in one type: an error, no newer version, or the version that was downloaded.
    Result<std::optional<std::string>> checked;
    bool answer;
    Status applied;
    std::vector<std::string> messages;
    int checks;
    int applies;
  };
  // From no check at all to a restart that fails. Only an accepted question leads to an apply, and
  // only a failed apply adds a second message.
  const std::vector<Case> cases = {
      {"switched off", false, std::optional<std::string>{}, false, {}, {"앱 업데이트가 설정되지 않은 빌드예요."}, 0, 0},
      {"up to date", true, std::optional<std::string>{}, false, {}, {"최신 버전이에요 (" + version + ")."}, 1, 0},
      {"error", true, Error("offline"), false, {}, {"업데이트를 확인하지 못했어요.\noffline"}, 1, 0},
      {"later",
       true,
       std::optional<std::string>{"9.0.0"},
       false,
       {},
       {"vantu 9.0.0 을 받아 두었어요.\n지금 다시 시작해 업데이트할까요?"},
       1,
       0},
      {"restart",
       true,
       std::optional<std::string>{"9.0.0"},
       true,
       {},
       {"vantu 9.0.0 을 받아 두었어요.\n지금 다시 시작해 업데이트할까요?"},
       1,
       1},
      {"restart fails",
       true,
       std::optional<std::string>{"9.0.0"},
       true,
       Error("disk full"),
       {"vantu 9.0.0 을 받아 두었어요.\n지금 다시 시작해 업데이트할까요?", "업데이트하지 못했어요.\ndisk full"},
       1,
       1},
  };
  // Where the current case's dialogs begin, since those of earlier cases stay in the list.
  std::size_t shown = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fakes hold references to these locals, so the action has to be finished before the loop
    // body ends; the settle below sees to that.
    Seen seen;
    menu::TaskOps ops;
    ops.app_update_enabled = c.enabled;
    ops.check_and_download = [&](framework::App&) {
      ++seen.checks;
      return c.checked;
    };
    ops.apply_and_restart = [&](framework::App&) {
      ++seen.applies;
      return c.applied;
    };
    app.backend->answer_message_dialogs([&](const MessageDialog& d) { return c.answer && d.ok_label == "다시 시작"; });
    menu::check_app_update(*app.app, ops);
    ASSERT_TRUE(wait_dialogs(shown + c.messages.size()));
    // When no apply is expected this holds at once, so a stray one is caught by it only if it has
    // already happened; the waiting serves the cases that expect one.
    ASSERT_TRUE(app.backend->pump_until([&] { return seen.applies == c.applies; }));
    app.settle();
    const auto all = dialogs();
    ASSERT_EQ(all.size(), shown + c.messages.size());
    for (std::size_t i = 0; i < c.messages.size(); ++i) {
      EXPECT_EQ(all[shown + i].message, c.messages[i]);
      EXPECT_EQ(all[shown + i].title, "vantu");
    }
    if (c.messages.front().find("받아 두었어요") != std::string::npos) {
      EXPECT_EQ(all[shown].ok_label, "다시 시작");
      EXPECT_EQ(all[shown].cancel_label, "나중에");
    }
    EXPECT_EQ(seen.checks, c.checks);
    shown = all.size();
  }
}

TEST_F(MenuTest, ConsoleUpdateOutcomes) {
  start();
  // Set while a newly installed console waits to be loaded into `main`. Either the answer to the
  // question or the loss of focus uses it up, and whichever comes second must find it cleared.
  auto& pending = app.app->state<console::ConsoleState>().new_console_pending;
  updater::Manifest manifest{"2.0.0", "https://x/b.tar.gz", std::string(64, 'a'), std::nullopt, std::nullopt};
  // A check that found a newer console this application cannot run, with the least version it asks
  // for, if the manifest names one.
  auto needs = [&](std::optional<std::string> min) {
    auto m = manifest;
    m.min_host_version = std::move(min);
    return updater::UpdateCheck{"1.0.0", m, true, false};
  };
  struct Case {
    const char* name;
    Result<updater::UpdateCheck> checked;
    Result<updater::Installed> installed;
    bool answer;
    MessageKind kind;
    std::vector<std::string> messages;
    int installs;
    // The dialog took the focus from main, and losing it applied the pending console before the answer.
    bool applied_while_asking = false;
  };
  const updater::Installed two{"2.0.0", "2.0.0", 1, "https://x/b.tar.gz"};
  // The installed result is used only by cases that get as far as installing. A missing installed
  // version or minimum is written as nothing, which gives the `()` and the double space in the
  // texts.
  const std::vector<Case> cases = {
      {"error",
       Error("bad manifest"),
       two,
       false,
       MessageKind::Error,
       {"업데이트를 확인하지 못했어요.\nbad manifest"},
       0},
      {"up to date, none installed",
       updater::UpdateCheck{std::nullopt, manifest, false, true},
       two,
       false,
       MessageKind::Info,
       {"최신 버전이에요. ()"},
       0},
      {"up to date",
       updater::UpdateCheck{"2.0.0", manifest, false, true},
       two,
       false,
       MessageKind::Info,
       {"최신 버전이에요. (2.0.0)"},
       0},
      {"needs a newer app",
       needs("9.0.0"),
       two,
       false,
       MessageKind::Warning,
       {"콘솔 2.0.0 은 앱 9.0.0 이상이 필요해요. 앱을 먼저 업데이트해 주세요."},
       0},
      {"incompatible without a minimum",
       needs(std::nullopt),
       two,
       false,
       MessageKind::Warning,
       {"콘솔 2.0.0 은 앱  이상이 필요해요. 앱을 먼저 업데이트해 주세요."},
       0},
      {"install fails",
       updater::UpdateCheck{"1.0.0", manifest, true, true},
       Error("disk full"),
       false,
       MessageKind::Error,
       {"업데이트를 설치하지 못했어요.\ndisk full"},
       1},
      {"later",
       updater::UpdateCheck{"1.0.0", manifest, true, true},
       two,
       false,
       MessageKind::Info,
       {"콘솔을 2.0.0 로 업데이트했어요.\n지금 새로고침할까요?"},
       1},
      {"reload",
       updater::UpdateCheck{"1.0.0", manifest, true, true},
       two,
       true,
       MessageKind::Info,
       {"콘솔을 2.0.0 로 업데이트했어요.\n지금 새로고침할까요?"},
       1},
      {"reload after the new console was applied",
       updater::UpdateCheck{"1.0.0", manifest, true, true},
       two,
       true,
       MessageKind::Info,
       {"콘솔을 2.0.0 로 업데이트했어요.\n지금 새로고침할까요?"},
       1,
       true},
  };
  std::size_t shown = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The `later` case leaves the flag set, so each case begins by clearing it.
    pending.store(false);
    const int reloads = app.backend->window("main").reload_count;
    std::atomic<bool> answered{false};
    Seen seen;
    menu::TaskOps ops;
    ops.check_console_update = [&](framework::App&) { return c.checked; };
    ops.install_console_bundle = [&](framework::App&, const updater::Manifest& m) {
      // The bundle installed has to be the one the check reported, so the manifest is compared
      // whole.
      EXPECT_EQ(m, manifest);
      ++seen.installs;
      return c.installed;
    };
    app.backend->answer_message_dialogs([&](const MessageDialog& d) {
      answered = true;
      // Plays the focus loss that a real dialog causes, which loads the new console and clears the
      // flag before the answer is returned.
      if (c.applied_while_asking) pending.store(false);
      return c.answer && d.ok_label == "새로고침";
    });
    menu::check_console_update(*app.app, ops);
    ASSERT_TRUE(wait_dialogs(shown + c.messages.size()));
    // If the new console was already applied while the question was open, a yes must not load the
    // page a second time.
    const bool reloads_here = c.answer && !c.applied_while_asking;
    if (reloads_here) {
      ASSERT_TRUE(app.backend->pump_until([&] { return app.backend->window("main").reload_count > reloads; }));
    }
    app.settle();
    const auto all = dialogs();
    ASSERT_EQ(all.size(), shown + c.messages.size());
    for (std::size_t i = 0; i < c.messages.size(); ++i) EXPECT_EQ(all[shown + i].message, c.messages[i]);
    EXPECT_EQ(all[shown].kind, c.kind);
    EXPECT_EQ(seen.installs, c.installs);
    const bool asked = c.messages.front().starts_with("콘솔을");
    if (asked) {
      EXPECT_EQ(all[shown].ok_label, "새로고침");
      EXPECT_EQ(all[shown].cancel_label, "나중에");
    }
    // Only a `later` leaves the console pending. The flag is set before the question is asked, or
    // the focus loss during it would have nothing to apply.
    EXPECT_EQ(pending.load(), asked && !c.answer && !c.applied_while_asking);
    // An exact count, so a page loaded twice fails just as one not loaded does.
    EXPECT_EQ(app.backend->window("main").reload_count, reloads + (reloads_here ? 1 : 0));
    shown = all.size();
  }
}

TEST_F(MenuTest, ConsoleUpdateWithADevelopmentConsoleFetchesNothing) {
  // The address is given with spaces around it, and the message must show it trimmed.
  start(Json{{"consoleDevUrl", " http://localhost:3300 "}});
  menu::TaskOps ops;
  std::atomic<int> checks{0};
  // Fails if it is ever called, and counts the call, so a check that was made and then ignored
  // would still be seen.
  ops.check_console_update = [&](framework::App&) -> Result<updater::UpdateCheck> {
    ++checks;
    return Error("fetched");
  };
  menu::check_console_update(*app.app, ops);
  ASSERT_TRUE(wait_dialogs(1));
  EXPECT_EQ(dialogs()[0].message, "개발 서버를 콘솔로 쓰고 있어요.\nhttp://localhost:3300");
  EXPECT_EQ(checks, 0);
}

TEST_F(MenuTest, DiagnosticsSpeakOnlyOfAFailure) {
  start();
  menu::TaskOps ops;
  // An empty path inside a successful result means the user cancelled the save dialog, which is
  // neither a success to announce nor a failure.
  ops.export_diagnostics = [](framework::App&) -> Result<std::optional<fs::path>> { return std::optional<fs::path>{}; };
  menu::export_diagnostics(*app.app, ops);
  // There is no dialog to wait for here, so the work is left to finish before the list is checked.
  app.settle();
  EXPECT_TRUE(dialogs().empty()) << "a cancelled save dialog says nothing";

  ops.export_diagnostics = [](framework::App&) -> Result<std::optional<fs::path>> {
    return Error("/x 에 쓸 수 없어요", Error("Permission denied"));
  };
  menu::export_diagnostics(*app.app, ops);
  ASSERT_TRUE(wait_dialogs(1));
  EXPECT_EQ(dialogs()[0].kind, MessageKind::Error);
  // An error with a cause is shown as both texts joined by a colon, the outer one first.
  EXPECT_EQ(dialogs()[0].message, "진단 정보를 내보내지 못했어요.\n/x 에 쓸 수 없어요: Permission denied");
}

TEST_F(MenuTest, LogoutWithTheServiceDownEndsOnSetUp) {
  // The service's address answers nobody.
  start(Json{{"environment",
              {{"name", "down"},
               {"platformUrl", "http://127.0.0.1:9"},
               {"keycloakUrl", "http://127.0.0.1:9"},
               {"keycloakRealm", "r"},
               {"keycloakClientId", "c"}}}});
  // Stored under the name of the environment in the settings. It is saved after start(), so the
  // restore at start-up found no sign-in and `main` could be built.
  ASSERT_TRUE(app.credentials->set("io.vantu.desktop", "refresh-token:down", "token").ok());
  click("logout");
  // The refused connection must not keep the user signed in: `main` closes and set-up opens
  // regardless. The long limit leaves room for the network attempt to fail.
  ASSERT_TRUE(app.backend->pump_until(
      [&] { return !app.backend->has_window("main") && app.backend->has_window("setup"); }, std::chrono::seconds(30)));
  app.settle();
  EXPECT_TRUE(dialogs().empty());
  auto token = app.credentials->get("io.vantu.desktop", "refresh-token:down");
  ASSERT_TRUE(token.ok());
  // Reading succeeds and finds nothing, which shows the token was removed; a store that could not
  // be read would have failed the assertion before it.
  EXPECT_EQ(*token, std::nullopt);
}

}  // namespace
}  // namespace vantu::testing
