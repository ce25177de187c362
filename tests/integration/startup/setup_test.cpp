// The set-up step as the program runs it: its log lines, the self-update probation, the first window, the
// shared-file pruning and the shortcuts.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <regex>

#include "base/atomic_file.hpp"
#include "framework/plugins/plugins.hpp"
#include "src/config/assets.hpp"
#include "src/capture/call.hpp"
#include "src/console/console.hpp"
#include "src/console/console_state.hpp"
#include "src/console/screens.hpp"
#include "src/console/updater.hpp"
#include "src/console/windows.hpp"
#include "src/desktop/shortcuts.hpp"
#include "src/palette/launcher.hpp"
#include "src/palette/palette_panel.hpp"
#include "src/app/panels.hpp"
#include "src/startup/prune.hpp"
#include "startup_fixture.hpp"
#include "tests/support/dev_service_fixture.hpp"
#include "tests/support/fake_updater.hpp"

namespace vantu::testing {
namespace {

using namespace std::chrono_literals;

// The message part of each captured line ("LEVEL target: message fields").
std::vector<std::string> messages(const std::vector<std::string>& lines) {
  // Drops one trailing newline and the leading time stamp, a run of non-blanks ending in Z plus
  // the blanks after it, so that lines compare equal whenever they were logged. The pattern is
  // static and compiled once.
  std::vector<std::string> out;
  static const std::regex stamp(R"(^\S+Z\s+)");
  for (const auto& l : lines)
    out.push_back(std::regex_replace(l.substr(0, l.size() - (l.ends_with('\n') ? 1 : 0)), stamp, ""));
  return out;
}

TEST(SetupTest, SaysOnceAtStartWhySettingsWereNotUsed) {
  StartupApp s;
  // Written before start(), which reads the settings. The value is a string where a boolean is
  // expected, so the whole file is passed over.
  write_file(s.home.config() / "settings.json", R"({"closeToTray": "no"})");
  ASSERT_TRUE(s.start().ok());
  std::size_t said = 0;
  for (const auto& line : messages(s.lines())) {
    if (line.find("settings file not used") == std::string::npos) continue;
    ++said;
    EXPECT_TRUE(line.starts_with("WARN vantu_desktop::state: ")) << line;
    // The reason is itself a quoted field, so the quotes around no appear escaped in the log line.
    EXPECT_NE(line.find(R"(reason="invalid type: string \"no\", expected a boolean")"), std::string::npos) << line;
  }
  EXPECT_EQ(said, 1u) << s.log();
}

TEST(SetupTest, LogsItsStepsInOrderAndOpensTheSetupWindowOnFirstStart) {
  StartupApp s;
  ASSERT_TRUE(s.start().ok());
  auto got = messages(s.lines());
  const std::vector<std::string> want = {
      "INFO vantu_desktop::state: state loaded config=\"" + s.home.config().string() + "\" data=\"" +
          s.home.data().string() + "\"",
      "INFO vantu_desktop::clipboard: clipboard history items=0",
      "INFO vantu_desktop::palette: panel ready label=\"palette\"",
      "INFO vantu_desktop::palette: panel ready label=\"gadget\"",
      "INFO vantu_desktop::app_update: app update disabled pubkey=false",
  };
  // Matches want as a subsequence: at moves on only when a line equals the next one wanted, and
  // other lines may stand between. For wanted A, B, C and a log of A, C, B it stops at 2, so a
  // wrong order fails.
  std::size_t at = 0;
  for (const auto& line : got)
    if (at < want.size() && line == want[at]) ++at;
  EXPECT_EQ(at, want.size()) << s.log();
  // No step warns. The console update check runs beside them against the network, which a test machine may lack.
  for (const auto& line : got) {
    if (line.find("console update check failed") != std::string::npos) continue;
    EXPECT_FALSE(line.starts_with("WARN")) << line;
  }

  EXPECT_TRUE(std::filesystem::is_directory(s.home.config()));
  EXPECT_TRUE(std::filesystem::is_directory(s.home.data()));

  // The first window, the hidden panels and the tray.
  auto setup = s.backend->window("setup");
  // A new home has no finished onboarding, no installed console and no saved sign-in, so the
  // set-up window is the one that opens.
  EXPECT_TRUE(setup.state.visible);
  EXPECT_EQ(setup.recipe.url, "vantu-app://localhost/index.html");
  EXPECT_EQ(setup.recipe.options.title, "vantu");
  EXPECT_EQ(setup.recipe.options.size, (framework::LogicalSize{880, 620}));
  EXPECT_FALSE(s.backend->has_window("main"));
  // shares_process_with names the window whose web process the panel joins. Palette joins setup,
  // while gadget and launcher join palette, so the chain ends in the set-up window's process.
  struct Panel {
    const char* label;
    const char* url;
    const char* title;
    double w, h;
    bool transparent;
    std::optional<std::string> shares_process_with;
  };
  // One web process for the set-up window and the three panels' pages: the set-up window's, built first.
  for (const Panel& p : {Panel{"palette", "vantu://localhost/__vantu/palette", "vantu", 760, 590, true, "setup"},
                         Panel{"gadget", "vantu://localhost/__vantu/gadget", "vantu 가젯", 340, 480, false, "palette"},
                         Panel{"launcher", "vantu://localhost/__vantu/launcher", "vantu", 680, 64, false, "palette"}}) {
    SCOPED_TRACE(p.label);
    auto w = s.backend->window(p.label);
    EXPECT_EQ(w.recipe.url, p.url);
    EXPECT_EQ(w.recipe.options.title, p.title);
    EXPECT_EQ(w.recipe.options.size, (framework::LogicalSize{p.w, p.h}));
    EXPECT_FALSE(w.state.visible);
    EXPECT_FALSE(w.recipe.options.decorations);
    EXPECT_FALSE(w.recipe.options.resizable);
    EXPECT_TRUE(w.recipe.options.always_on_top);
    EXPECT_EQ(w.recipe.options.transparent, p.transparent);
    EXPECT_EQ(w.recipe.options.share_process_with, p.shares_process_with);
    EXPECT_TRUE(w.recipe.options.paint_only_changes) << "hidden, a composited page keeps GL and rasteriser threads";
  }
  // The gadget uses the palette's panel style as well; it has no style of its own.
  EXPECT_EQ(s.backend->window("palette").panel, panels::style(panels::PanelKind::Palette));
  EXPECT_EQ(s.backend->window("gadget").panel, panels::style(panels::PanelKind::Palette));
  auto tray = s.trays->record("vantu");
  ASSERT_TRUE(tray.has_value());
  EXPECT_EQ(tray->options.tooltip, "vantu");
  EXPECT_FALSE(tray->options.icon_png.empty());

  // The session restore runs on the pool and ends the "restoring" phase.
  EXPECT_TRUE(s.backend->pump_until([&] { return !s.app->state<console::ConsoleState>().restoring.load(); }));
}

TEST(SetupTest, PanelsLoadTheirPagesAfterTheFirstWindowPaintsOrWhenShownFirst) {
  StartupApp s;
  // Leaves the work queued by start() waiting until the test pumps it, so the state before the
  // first frame can be looked at.
  s.pump_after_start = false;
  // A keychain that cannot answer: the start-up restore then leaves the windows as they are, where "no saved
  // sign-in" would show the set-up window again while the test holds it hidden.
  s.credentials->fail_with("locked");
  ASSERT_TRUE(s.start().ok());
  const std::vector<std::string> panels = {"palette", "gadget", "launcher"};
  // Asks the backend afresh at each call, so the same expression can be compared before and after
  // a pump.
  const auto loads = [&](const std::string& label) { return s.backend->window(label).loaded_urls; };
  const auto page = [](const std::string& label) { return "vantu://localhost/__vantu/" + label; };

  // Built, hidden, nothing loaded; the set-up window loads while hidden, so it paints no frame.
  ASSERT_TRUE(s.app->get_window("setup")->hide().ok());
  s.backend->pump();
  // Being hidden holds back the window's painting but not its page load. The panels wait for the
  // paint, which is why they are still empty below.
  EXPECT_EQ(loads("setup").size(), 1u);
  for (const auto& p : panels) {
    SCOPED_TRACE(p);
    EXPECT_TRUE(s.backend->has_window(p));
    EXPECT_TRUE(loads(p).empty());
  }

  // A panel shown first loads at once and shows.
  ASSERT_TRUE(s.app->get_window("palette")->show().ok());
  s.backend->pump();
  EXPECT_EQ(loads("palette"), std::vector<std::string>{page("palette")});
  EXPECT_TRUE(s.backend->window("palette").state.visible);
  // Showing one panel does not release the others; they go on waiting for the first window's
  // frame.
  EXPECT_TRUE(loads("gadget").empty());
  EXPECT_TRUE(loads("launcher").empty());

  // The first window's first frame: the others load, each page once.
  ASSERT_TRUE(s.app->get_window("setup")->show().ok());
  s.backend->pump();
  for (const auto& p : panels) {
    SCOPED_TRACE(p);
    EXPECT_EQ(loads(p), std::vector<std::string>{page(p)});
  }
  const auto order = s.backend->page_loads();
  // Four loads are the set-up page and three panels. The palette, loaded early by its own show, is
  // not loaded a second time when the first frame releases the rest.
  ASSERT_EQ(order.size(), 4u);
  EXPECT_EQ(order[0].first, "setup");
  EXPECT_EQ(order[1].first, "palette");
}

TEST(SetupTest, OnAPlainStartThePanelsLoadOneAfterAnotherOnceTheFirstWindowHasPaintedAndTheProgramIsIdle) {
  StartupApp s;
  s.pump_after_start = false;
  ASSERT_TRUE(s.start().ok());
  const auto labels = [&] {
    std::vector<std::string> out;
    for (const auto& [label, url] : s.backend->page_loads()) out.push_back(label);
    return out;
  };
  // Main-thread work waiting behind the first window's paint goes before any panel.
  std::vector<std::string> before_idle;
  // Queued behind what start() already posted. It records the loads at the moment it runs, in the
  // middle of the single pump below, and so shows what had happened before the program became
  // idle.
  s.backend->post([&] { before_idle = labels(); });
  s.backend->pump();
  EXPECT_EQ(before_idle, std::vector<std::string>{"setup"});
  // Compared as a whole list, so the order of the panels is fixed here and not just their
  // presence.
  EXPECT_EQ(labels(), (std::vector<std::string>{"setup", "palette", "gadget", "launcher"}));
}

TEST(SetupTest, APaletteChordBeforeItsPageHasLoadedLoadsItAndShowsItOnceLoaded) {
  StartupApp s{"vantu_desktop=debug"};
  s.pump_after_start = false;
  s.credentials->fail_with("locked");  // the restore leaves the windows alone
  ASSERT_TRUE(s.start().ok());
  // No first frame, so the panels wait.
  ASSERT_TRUE(s.app->get_window("setup")->hide().ok());
  s.backend->pump();
  ASSERT_TRUE(s.backend->window("palette").loaded_urls.empty());

  // Two chords before the page is there: its load starts, and the last show asked for is made once, when loaded.
  palette::show_palette(*s.app, std::nullopt, std::string("first"));
  palette::show_palette(*s.app, std::string("clipboard"), std::nullopt);
  // Asking for a show only starts the load. Neither the window nor the palette_open flag may claim
  // it is open while the page is missing.
  EXPECT_FALSE(s.backend->window("palette").state.visible);
  EXPECT_FALSE(s.app->state<call::Calls>().palette_open.load());
  s.backend->pump();
  const auto palette = s.backend->window("palette");
  EXPECT_EQ(palette.loaded_urls, std::vector<std::string>{"vantu://localhost/__vantu/palette"});
  EXPECT_TRUE(palette.state.visible);
  // Two chords gave one focus: the second request replaced the first instead of being queued after
  // it.
  EXPECT_EQ(palette.focus_count, 1);
  EXPECT_TRUE(s.app->state<call::Calls>().palette_open.load());
  EXPECT_TRUE(s.logged("palette page loaded for a waiting show"));

  // Loaded now: a show is made at once.
  palette::hide_palette(*s.app);
  palette::show_palette(*s.app, std::nullopt, std::nullopt);
  // Checked before the pump, which tells an immediate show from one that waits for a load.
  EXPECT_TRUE(s.app->state<call::Calls>().palette_open.load());
  s.backend->pump();
  // The count rises from 1 to 2 while the list of loaded pages keeps its single entry, so hiding
  // and showing again reuses the page.
  EXPECT_EQ(s.backend->window("palette").focus_count, 2);
  EXPECT_EQ(s.backend->window("palette").loaded_urls.size(), 1u);
}

TEST(SetupTest, WhatIsSentToTheLauncherBeforeItsPageHasLoadedWaitsForIt) {
  StartupApp s;
  s.pump_after_start = false;
  // Finished onboarding, an installed console and a saved sign-in together make the console the
  // first window. All three have to be in place before start().
  write_file(s.home.config() / "settings.json", "{\"onboardingCompleted\": true}");
  std::filesystem::create_directories(s.home.data() / "console/versions/1.0.0");
  write_file(s.home.data() / "console/current.json",
             R"({"version": "1.0.0", "dir": "1.0.0", "installedAt": 1, "source": "https://x/b.tar.gz"})");
  ASSERT_TRUE(s.credentials->set("io.vantu.desktop", "refresh-token:dev", "t").ok());
  // Registers the events the launcher's page will listen for. It is set before start(), ahead of
  // any load of that page.
  s.backend->page_listens("launcher", {"launcher://files", "launcher://context", "launcher://voice"});
  ASSERT_TRUE(s.start().ok());
  ASSERT_TRUE(s.backend->has_window("main"));
  ASSERT_TRUE(s.backend->window("launcher").loaded_urls.empty());

  // Files handed over at start-up (another program's "send to"): the launcher comes up, and its page hears of
  // them once it is there to hear.
  const auto file = s.home.path() / "note.txt";
  write_file(file, "hello");
  // The path is first registered with the app's DroppedFiles state, and the launcher is opened
  // with what that returns, not with the bare path.
  launcher::open_launcher(*s.app, files::register_paths(s.app->state<files::DroppedFiles>(), {file.string()}));
  // The page has not loaded, so an event sent now would have no listener. Nothing may be emitted
  // until the pump has loaded it.
  EXPECT_TRUE(s.backend->emitted("launcher").empty());
  s.backend->pump();
  EXPECT_EQ(s.backend->window("launcher").loaded_urls.size(), 1u);
  std::vector<std::string> events;
  for (const auto& [event, payload] : s.backend->emitted("launcher")) events.push_back(event);
  // The held events come out in a fixed order, files before context, once each.
  EXPECT_EQ(events, (std::vector<std::string>{"launcher://files", "launcher://context"}));
  EXPECT_TRUE(s.backend->window("launcher").state.visible);

  // Loaded: sent at once.
  ASSERT_TRUE(launcher::emit_voice_state(*s.app, "start").ok());
  // The two events held back earlier plus this one make three, with no pump in between.
  EXPECT_EQ(s.backend->emitted("launcher").size(), 3u);
}

TEST(SetupTest, TheSetupWindowsSchemeServesEachShellFileByItsPath) {
  StartupApp s;
  s.shell_assets = true;
  ASSERT_TRUE(s.start().ok());
  // Sends a request as the set-up window would and pumps until it is answered. One that stays
  // unanswered yields a default response, after the expectation on done() has already failed.
  auto get = [&](const std::string& url) {
    framework::SchemeRequest r;
    r.url = url;
    r.window_label = "setup";
    auto pending = s.backend->request_scheme(framework::kAppScheme, r);
    EXPECT_TRUE(s.backend->pump_until([&] { return pending->done(); }));
    return pending->response().value_or(framework::SchemeResponse{});
  };
  auto index = get("vantu-app://localhost/index.html");
  EXPECT_EQ(index.status, 200);
  // rfind with position 0 is a prefix test, so a charset after the type is accepted.
  EXPECT_EQ(index.header("Content-Type").rfind("text/html", 0), 0u) << index.header("Content-Type");
  for (const auto& entry : assets::shell_assets().entries()) {
    // Pages are left out because their type is checked by prefix above, while the other files are
    // compared with content_type() exactly.
    if (entry.key.ends_with(".html")) continue;
    SCOPED_TRACE(entry.key);
    // Keys start with a slash, so they follow the host directly. The query must not take part in
    // the lookup: the same bytes come back with ?v=1 attached.
    auto r = get("vantu-app://localhost" + std::string(entry.key) + "?v=1");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Type"), assets::content_type(entry.key));
    EXPECT_EQ(r.body, assets::shell_assets().get(entry.key).value());
  }
}

TEST(SetupTest, TrayThatCannotBeBuiltEndsStartUp) {
  StartupApp s;
  // Arms a failure for the next tray creation, so it has to be set before start() builds the tray.
  s.trays->fail_next(framework::plugins::FakeTrays::Op::Create, "no tray");
  auto st = s.start();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "no tray");
  // The error ends start() before the first window is built, so no window is left on screen
  // without its tray.
  EXPECT_FALSE(s.backend->has_window("setup"));
}

TEST(SetupTest, FolderThatCannotBeCreatedEndsStartUp) {
  StartupApp s;
  // A plain file cannot contain folders, so creating anything below it fails whichever user runs
  // the test, which removing write permission would not ensure for root.
  write_file(s.home.path() / ".local", "a file where the data folder's parent belongs");
  auto st = s.start();
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().text().find("failed to create"), std::string::npos) << st.error().text();
}

// ---- self-update probation ----

std::string pending_json(const std::string& version, int attempts, const std::string& data) {
  // Builds the record an update leaves for the next start. Bundle and backup both lie under the
  // data folder, as the roll-back checks demand. attempts is the number of starts already counted,
  // so 3 describes the fourth start.
  return "{\"version\": \"" + version + "\", \"previousVersion\": \"0.0.9\", \"bundle\": \"" + data +
         "/app\", \"backup\": \"" + data + "/app-update/backup/app\", \"attempts\": " + std::to_string(attempts) + "}";
}

TEST(SetupTest, ProbationOfAFreshlyInstalledUpdate) {
  struct Case {
    const char* name;
    // A keyword that the chain of conditions in the loop turns into the record's text;
    // "attempts0", for example, becomes a record for version 0.1.0 with attempts 0. With an empty
    // one no record is written.
    std::string pending;  // empty: no file; "$" stands for the data folder
    bool copy_fails = false;
    // outcome
    bool file_left = false;
    // Looked up in the record after start() when set. In the first-start case the file goes in
    // with 0 and must come out with 1.
    std::optional<int> attempts_in_file;
    bool restarted = false;
    std::vector<std::string> logged;
    std::vector<std::string> not_logged;
    // The program in the backup: "run" an executable file, "none", "no exec" (mode 0644).
    std::string program = "run";
    // pending.json set aside as pending.json.failed (a roll-back that could not apply is not tried again).
    bool aside = false;
  };
  // The running version is 0.1.0, so a record for 0.2.0 is not about this program and starts no
  // probation. With attempts at 0 the start is counted and goes on; with 3 the old version is put
  // back. The remaining cases are roll-backs that are refused or fail, and a record that cannot be
  // read.
  const std::vector<Case> cases = {
      {"no file", "", false, false, std::nullopt, false, {}, {"probation", "rolling back"}},
      {"another version", "other", false, false, std::nullopt, false, {}, {"probation", "rolling back"}},
      {"first start",
       "attempts0",
       false,
       true,
       1,
       false,
       {"INFO vantu_desktop::app_update: app update on probation version=\"0.1.0\" attempts=1"},
       {"rolling back"}},
      {"fourth start",
       "attempts3",
       false,
       false,
       std::nullopt,
       true,
       {"WARN vantu_desktop::app_update: app update failed to start — rolling back failed=\"0.1.0\" restore=\"0.0.9\""},
       {"rollback failed"}},
      {"fourth start, the installed program cannot be written (a read-only install)",
       "attempts3",
       true,
       false,
       std::nullopt,
       false,
       {"ERROR vantu_desktop::app_update: rollback failed: 복사 실패 (1)"},
       {"on probation"},
       "run",
       true},
      // An unreadable record is kept aside as pending.json.invalid, never read as a probation.
      {"a key missing", "nokey", false, false, std::nullopt, false, {}, {"probation", "rolling back"}},
      {"backup outside its folder",
       "outside",
       false,
       false,
       std::nullopt,
       false,
       {"ERROR vantu_desktop::app_update: rollback failed: the backup /etc is not inside"},
       {},
       "run",
       true},
      {"a bundle other than the running one",
       "elsewhere",
       false,
       false,
       std::nullopt,
       false,
       {"ERROR vantu_desktop::app_update: rollback failed: the bundle /opt/other is not the running application"},
       {},
       "run",
       true},
      {"not running from an installed prefix",
       "not installed",
       false,
       false,
       std::nullopt,
       false,
       {"ERROR vantu_desktop::app_update: rollback failed: the application is not an installed one"},
       {},
       "run",
       true},
      // The backup is checked before anything is replaced.
      {"backup without its program",
       "attempts3",
       false,
       false,
       std::nullopt,
       false,
       {"ERROR vantu_desktop::app_update: rollback failed: the backup has no program"},
       {},
       "none",
       true},
      {"backup whose program cannot run",
       "attempts3",
       false,
       false,
       std::nullopt,
       false,
       {"ERROR vantu_desktop::app_update: rollback failed: the backup's program"},
       {},
       "no exec",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartupApp s;
    const std::string data = s.home.data().string();
    const auto pending = s.home.data() / "app-update/pending.json";
    const auto backup = s.home.data() / "app-update/backup/app";
    // The application runs from data/app, as the updater finds it.
    auto updater = std::make_shared<FakeUpdater::Script>();
    // Left unset in the "not installed" case, so the updater reports no installed bundle. That
    // record is otherwise the same as for "attempts3".
    if (c.pending != "not installed") updater->bundle = s.home.data() / "app";
    s.updater = FakeUpdater::factory(updater);
    std::vector<std::pair<std::string, std::string>> copies;
    // Takes the place of the real copy: it notes source and target and changes nothing on disk, so
    // a case can tell whether a roll-back got as far as copying.
    s.copy = [&](const std::filesystem::path& from, const std::filesystem::path& to) -> Status {
      copies.emplace_back(from, to);
      if (c.copy_fails) return Error("복사 실패 (1)");
      return {};
    };
    std::string text;
    if (c.pending == "other") text = pending_json("0.2.0", 1, data);
    if (c.pending == "attempts0") text = pending_json("0.1.0", 0, data);
    if (c.pending == "attempts3" || c.pending == "not installed") text = pending_json("0.1.0", 3, data);
    if (c.pending == "elsewhere")
      text = "{\"version\": \"0.1.0\", \"previousVersion\": \"0.0.9\", \"bundle\": \"/opt/other\", \"backup\": \"" +
             data + "/app-update/backup/app\", \"attempts\": 3}";
    // Lacks attempts, so the record does not load. Its bundle and backup values play no part in
    // the outcome.
    if (c.pending == "nokey")
      text = "{\"version\": \"0.1.0\", \"previousVersion\": \"0.0.9\", \"bundle\": \"b\", \"backup\": \"c\"}";
    if (c.pending == "outside")
      text = "{\"version\": \"0.1.0\", \"previousVersion\": \"0.0.9\", \"bundle\": \"" + data +
             "/app\", \"backup\": \"/etc\", \"attempts\": 3}";
    if (!text.empty()) write_file(pending, text);
    // Gives the backup folder some content in each case, also without a record, so its later
    // presence or absence means something.
    write_file(backup / "marker", "old app");
    if (c.program != "none") {
      write_file(backup / "bin/vantu", "#!/bin/sh\n");
      // Either 0700 or owner read and write without execute. The second is a regular file that
      // still cannot be run, and the roll-back must notice the difference.
      std::filesystem::permissions(backup / "bin/vantu", c.program == "run" ? std::filesystem::perms::owner_all
                                                                            : std::filesystem::perms::owner_read |
                                                                                  std::filesystem::perms::owner_write);
    }

    // start() succeeds in each case, also when the roll-back is refused: a bad record must not
    // keep the program from opening.
    ASSERT_TRUE(s.start().ok());
    // The record stays only while a probation is under way. After a roll-back, a refusal or a
    // version mismatch it is gone from this path, which keeps the next start from acting on it
    // again.
    EXPECT_EQ(std::filesystem::exists(pending), c.file_left);
    EXPECT_EQ(std::filesystem::exists(s.home.data() / "app-update/pending.json.failed"), c.aside);
    if (c.aside) {
      EXPECT_TRUE(s.logged("app update record set aside")) << s.log();
    }
    // Refused before the copy step. In the copy_fails case the program is "run", so a copy is
    // attempted there and this check does not apply.
    if (c.program != "run") {
      EXPECT_TRUE(copies.empty()) << "a backup that cannot run replaced the application";
    }
    if (c.pending == "nokey") {
      EXPECT_TRUE(std::filesystem::exists(atomic_file::invalid_path(pending)));
    }
    if (c.attempts_in_file) {
      auto bytes = read_file(pending);
      EXPECT_NE(bytes.find("\"attempts\": " + std::to_string(*c.attempts_in_file)), std::string::npos) << bytes;
    }
    for (const auto& l : c.logged) {
      EXPECT_TRUE(s.logged(l)) << l << "\n" << s.log();
    }
    for (const auto& l : c.not_logged) {
      EXPECT_FALSE(s.logged(l)) << l << "\n" << s.log();
    }
    EXPECT_EQ(s.backend->restarted(), c.restarted);
    // The backup belonged to an update that is not the running version, so it is removed along
    // with its record.
    if (c.pending == "other") {
      EXPECT_FALSE(std::filesystem::exists(backup));
    }
    // One copy, from the backup onto the running bundle. The version that failed is written to
    // "rejected", and start-up stops there because a restart has been asked for.
    if (c.restarted) {
      ASSERT_EQ(copies.size(), 1u);
      EXPECT_EQ(copies[0].first, backup.string());
      EXPECT_EQ(copies[0].second, data + "/app");
      EXPECT_EQ(read_file(s.home.data() / "app-update/rejected"), "0.1.0");
      EXPECT_FALSE(s.backend->has_window("setup")) << "nothing runs after the restart";
      EXPECT_FALSE(s.backend->has_window("palette")) << "nothing runs after the restart";
      EXPECT_FALSE(s.logged("clipboard history")) << "nothing runs after the restart";
    } else {
      EXPECT_TRUE(s.backend->has_window("setup")) << "start-up goes on";
    }
    // These records name a wrong place or have no installed program to replace, so they must be
    // refused before any file is touched.
    if (c.pending == "outside" || c.pending == "elsewhere" || c.pending == "not installed") {
      EXPECT_TRUE(copies.empty());
    }
  }
}

TEST(SetupTest, ProbationIsConfirmedAfterSixtySeconds) {
  StartupApp s;
  const auto pending = s.home.data() / "app-update/pending.json";
  // With attempts 0 this start counts as the first of the probation and does not roll back. The
  // version has to be the running one, or the record would be dropped at once.
  write_file(pending, pending_json("0.1.0", 0, s.home.data().string()));
  write_file(s.home.data() / "app-update/backup/app/marker", "old app");
  ASSERT_TRUE(s.start().ok());
  // Moves the fixture's clock, so nothing really waits. At 59 s the record must still be there,
  // since a crash now has to count as a failed start.
  s.advance(59s);
  EXPECT_TRUE(std::filesystem::exists(pending));
  EXPECT_FALSE(s.logged("healthy"));
  s.advance(1s);
  // The last second reaches 60. The removal may finish a little after the timer fires, so the loop
  // is pumped until the record is gone.
  EXPECT_TRUE(s.backend->pump_until([&] { return !std::filesystem::exists(pending); }));
  // The whole backup folder goes, not just the app inside it, so nothing is left that a later
  // roll-back could restore.
  EXPECT_FALSE(std::filesystem::exists(s.home.data() / "app-update/backup"));
  EXPECT_TRUE(s.logged("INFO vantu_desktop::app_update: app update healthy — backup removed version=\"0.1.0\""))
      << s.log();
}

TEST(AppUpdateCopyTest, RollBackCopyReplacesTheTargetWholeOrNotAtAll) {
  TempHome home;
  const auto backup = home.path() / "backup/app";
  const auto target = home.path() / "app";
  write_file(backup / "bin/vantu", "old");
  // A relative link inside the tree. Reading it back as bin/vantu after the copy shows that links
  // are copied as links and not followed or rewritten.
  std::filesystem::create_symlink("bin/vantu", backup / "run");
  write_file(target / "bin/vantu", "new");
  // Present only in the target. It has to disappear, because the copy replaces the tree and does
  // not merge into it.
  write_file(target / "only-in-new", "x");

  ASSERT_TRUE(app_update::ditto(backup, target).ok());
  EXPECT_EQ(read_file(target / "bin/vantu"), "old");
  EXPECT_FALSE(std::filesystem::exists(target / "only-in-new"));
  EXPECT_EQ(std::filesystem::read_symlink(target / "run"), "bin/vantu");

  // The source is missing, so the copy fails before the target is touched; the content put there
  // by the first copy must still be readable.
  auto missing = app_update::ditto(home.path() / "gone", target);
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(read_file(target / "bin/vantu"), "old") << "a failed copy leaves the target alone";

  // A copy that fails half-way (a named pipe cannot be copied), and a final rename that fails: the target stays
  // whole, and nothing is left beside it.
  write_file(backup / "bin/vantu", "newer");
  write_file(backup / "z-late", "after the pipe");
  // Gives the tree an entry that cannot be copied next to regular files that can, so the failure
  // comes from the copying itself and not from a missing source.
  ASSERT_EQ(::mkfifo((backup / "pipe").c_str(), 0600), 0);
  auto half = app_update::ditto(backup, target);
  ASSERT_FALSE(half.ok());
  EXPECT_TRUE(half.error().text().starts_with("복사 실패")) << half.error().text();
  // Without the pipe the copy step succeeds, so the next failure can only come from the rename.
  fs::remove(backup / "pipe");
  // Only the move of the new tree into place fails; moving the old one back works.
  auto rename_fails = [&](const fs::path& from, const fs::path& to) -> Status {
    // Matches one move, app.new to app. The move that puts the old tree back has the same target
    // but another source name, so it passes through to the real rename.
    if (to == target && from.filename() == "app.new") return Error("no rename today");
    return tree::rename_path(from, to);
  };
  // The rename is passed in, so the failure can be placed between the finished copy and the swap,
  // a point that real files do not reach on demand.
  auto unrenamed = app_update::ditto_with(backup, target, rename_fails);
  ASSERT_FALSE(unrenamed.ok());
  EXPECT_EQ(unrenamed.error().text(), "복사 실패: no rename today");
  EXPECT_EQ(read_file(target / "bin/vantu"), "old");
  EXPECT_FALSE(fs::exists(target / "z-late"));
  // Appending to the path gives app.new and app.old beside app. Neither may remain: the half-made
  // copy is deleted and the old tree is back under its own name.
  for (const char* sibling : {".new", ".old"}) {
    fs::path p = target;
    p += sibling;
    EXPECT_FALSE(fs::exists(p)) << p;
  }
  // Runs the same copy with the real rename. It has to succeed after the failures above and bring
  // in the content they held back.
  ASSERT_TRUE(app_update::ditto(backup, target).ok());
  EXPECT_EQ(read_file(target / "bin/vantu"), "newer");
}

// ---- the first window ----

TEST(SetupTest, FirstWindowIsTheConsoleOnlyWhenAllThreeHold) {
  // One row for each combination tried: the console is wanted in the single row where all three
  // conditions hold, and the other rows break at least one of them.
  struct Case {
    bool onboarded;
    bool console;
    enum { None, Token, KeychainError } keychain;
    const char* want;
  };
  const Case cases[] = {
      {true, true, Case::Token, "main"},          {false, true, Case::Token, "setup"},
      {true, false, Case::Token, "setup"},        {true, true, Case::None, "setup"},
      {true, true, Case::KeychainError, "setup"}, {false, false, Case::None, "setup"},
  };
  for (const auto& c : cases) {
    // The keychain value prints as a number: 0 for None, 1 for Token, 2 for KeychainError.
    SCOPED_TRACE(std::string(c.want) + " onboarded=" + std::to_string(c.onboarded) +
                 " console=" + std::to_string(c.console) + " keychain=" + std::to_string(c.keychain));
    StartupApp s;
    if (c.onboarded) write_file(s.home.config() / "settings.json", "{\"onboardingCompleted\": true}");
    if (c.console) {
      auto dir = s.home.data() / "console/versions/1.0.0";
      // An installed console takes both parts: the folder under versions and the current.json
      // whose "dir" names it.
      std::filesystem::create_directories(dir);
      write_file(s.home.data() / "console/current.json",
                 R"({"version": "1.0.0", "dir": "1.0.0", "installedAt": 1, "source": "https://x/b.tar.gz"})");
    }
    if (c.keychain == Case::Token) {
      ASSERT_TRUE(s.credentials->set("io.vantu.desktop", "refresh-token:dev", "t").ok());
    }
    // A keychain that cannot be read counts as having no sign-in, and start-up still succeeds.
    if (c.keychain == Case::KeychainError) s.credentials->fail_with("locked");
    ASSERT_TRUE(s.start().ok());
    // Checking the other label as well makes sure that one of the two windows opens and not both.
    const std::string other = std::string(c.want) == "main" ? "setup" : "main";
    EXPECT_TRUE(s.backend->has_window(c.want));
    EXPECT_FALSE(s.backend->has_window(other));
    // The panels run in the set-up window's web process, never in a console's.
    const std::optional<std::string> shared =
        std::string(c.want) == "main" ? std::nullopt : std::optional<std::string>("setup");
    EXPECT_EQ(s.backend->window("palette").recipe.options.share_process_with, shared);
  }
}

TEST(ConsoleTest, TheInstalledBundleIsAPlainFolderUnderVersions) {
  TempHome home;
  const auto versions = home.data() / "console/versions";
  std::filesystem::create_directories(versions / "1.0.0");
  std::filesystem::create_directories(home.data() / "elsewhere");
  // "2.0.0" is a proper name without a folder. "../elsewhere" does exist but lies outside
  // versions, ".." and "." name the parent and versions itself, and joining "/tmp" onto a path
  // replaces the path altogether.
  const std::pair<const char*, bool> cases[] = {
      {"1.0.0", true}, {"2.0.0", false}, {"../elsewhere", false}, {"..", false},
      {".", false},    {"", false},      {"/tmp", false},
  };
  for (const auto& [dir, found] : cases) {
    SCOPED_TRACE(dir);
    write_file(home.data() / "console/current.json",
               std::string(R"({"version": "1", "installedAt": 1, "source": "s", "dir": ")") + dir + "\"}");
    auto got = updater::installed_bundle_dir(home.data());
    // Either answer passes for a name without a folder: no path, or a path that is not a
    // directory. What counts is whether a usable folder is found.
    EXPECT_EQ(got.has_value() && std::filesystem::is_directory(*got), found);
    if (got) {
      // Holds for any path handed back, existing or not. A raw join of "../elsewhere" would have
      // versions/.. as its parent and fail here.
      EXPECT_EQ(got->parent_path(), versions);
    }
  }
}

// The console update runs once at start (the session restore), then every 600 s while it is switched on, no
// console address override is set and no bundle installed earlier is still waiting to be loaded.
TEST(SetupTest, ConsoleUpdatesAtStartThenEveryTenMinutesOnlyWhenItMay) {
  struct Case {
    const char* name;
    nlohmann::json settings;
    bool bundle_waiting;
    // Running totals, not increments: {1, 2, 3} means one check at start, a second at 600 s and a
    // third at 1200 s.
    std::vector<std::size_t> checks;  // after start, then after each further 600 s
  };
  const Case cases[] = {
      {"on", nlohmann::json::object(), false, {1, 2, 3}},
      {"switched off", {{"consoleAutoUpdate", false}}, false, {0, 0, 0}},
      {"address override", {{"consoleDevUrl", "http://localhost:3300"}}, false, {0, 0, 0}},
      {"bundle waiting", nlohmann::json::object(), true, {1, 1, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartupApp s("vantu_desktop=debug");
    DevServiceHome dev(s.home);
    dev.write_settings(c.settings);
    ASSERT_TRUE(s.start().ok());
    // The check at start belongs to the session restore, so the restore has to end before that
    // check can be counted.
    ASSERT_TRUE(s.backend->pump_until([&] { return !s.app->state<console::ConsoleState>().restoring.load(); }));
    s.settle();
    // Set after the restore and its check, which is why this case expects 1 and not 0: only the
    // timed checks are held back by a waiting bundle.
    if (c.bundle_waiting) s.app->state<console::ConsoleState>().new_console_pending.store(true);
    auto checks = [&] {
      std::size_t n = 0;
      // Counts requests for the manifest alone, since the service may be asked for other things
      // during the restore.
      for (const auto& r : dev.service().requests()) n += r.path == devservice::kManifestPath;
      return n;
    };
    // Each check runs on its own thread: wait for the count expected, then see that it stays.
    const auto expect_checks = [&](std::size_t n) {
      // For an expected 0 this returns at once, and settle() then gives an unwanted check the time
      // to show up. The result is not looked at because the comparison below reports a count that
      // was not reached.
      s.backend->pump_until([&] { return checks() >= n; });
      s.settle();
      EXPECT_EQ(checks(), n);
    };
    expect_checks(c.checks[0]);
    s.advance(599s);
    EXPECT_EQ(checks(), c.checks[0]) << "not before 600 s";
    s.advance(1s);
    expect_checks(c.checks[1]);
    s.advance(600s);
    expect_checks(c.checks[2]);
  }
}

TEST(SetupTest, ALaunchLinkIsHandledAfterTheFirstWindowExists) {
  StartupApp s("vantu_desktop=debug");
  // The link arrives as a command-line argument, the way a desktop passes one when it starts the
  // program.
  ASSERT_TRUE(s.start({"vantu", "vantu://console/tasks/1"}).ok());
  auto log = s.log();
  auto link = log.find(R"(deep link opened in console path="/console/tasks/1")");
  // Compares positions in the log: the link is handled before the app-update step. The link needs
  // a window to open in, and the set-up window is there to take it.
  auto restore = log.find("app update disabled");
  ASSERT_NE(link, std::string::npos) << log;
  EXPECT_LT(link, restore);
  EXPECT_TRUE(s.backend->has_window("setup"));
}

// ---- pruning of shared files ----

void set_mtime(const std::filesystem::path& p, WallTime t, bool link = false) {
  // Splits the time into whole seconds and the nanoseconds left over, and sets access and
  // modification time alike. For a time of 1,800,000,000 s less 86,400.001 s that gives tv_sec
  // 1,799,913,599 and tv_nsec 999,000,000.
  auto since = t.time_since_epoch();
  struct timespec times[2];
  for (auto& ts : times) {
    ts.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    ts.tv_nsec = std::chrono::duration_cast<std::chrono::nanoseconds>(since % std::chrono::seconds(1)).count();
  }
  // Without the no-follow flag the call would change the link's target, and the link itself would
  // keep its fresh time.
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, link ? AT_SYMLINK_NOFOLLOW : 0), 0) << p;
}

TEST(PruneTest, RemovesEntriesOlderThanADayAndNothingElse) {
  TempHome home;
  const auto dir = home.path() / "sent";
  // A fixed moment handed to the pruning, so the exact-day case does not depend on how long the
  // test takes.
  const WallTime now = WallTime{std::chrono::seconds(1'800'000'000)};
  const auto keep = home.path() / "kept-target.txt";
  write_file(keep, "the target of an old link");
  // Old on purpose: if a link were judged by its target's age, new-link would be removed as well,
  // and the check on it below would fail.
  set_mtime(keep, now - 48h);
  struct Entry {
    const char* name;
    std::chrono::nanoseconds age;
    bool removed;
  };
  // The limit is strict. An age of exactly 86,400 s stays and one millisecond more goes. A
  // negative age is a time in the future, here an hour ahead, and must not count as old.
  const Entry entries[] = {
      {"25h.txt", 25h, true},
      {"23h.txt", 23h, false},
      {"exactly-a-day.txt", 86'400s, false},
      {"a-day-and-a-bit.txt", 86'400s + 1ms, true},
      {"future.txt", -1h, false},
  };
  for (const auto& e : entries) {
    write_file(dir / e.name, "x");
    set_mtime(dir / e.name, now - e.age);
  }
  // The file inside is brand new while the folder is dated 30 hours back, so the folder's own time
  // decides and not its contents.
  write_file(dir / "old-folder/inner/file.txt", "x");
  // Set after the file is written, because creating an entry in a folder updates the folder's
  // modification time.
  set_mtime(dir / "old-folder", now - 30h);
  write_file(dir / "new-folder/file.txt", "x");
  set_mtime(dir / "new-folder", now - 1h);
  std::filesystem::create_symlink(keep, dir / "old-link");
  set_mtime(dir / "old-link", now - 30h, true);
  std::filesystem::create_symlink(keep, dir / "new-link");
  set_mtime(dir / "new-link", now - 1h, true);

  state::prune_temp_dir(dir, now);

  for (const auto& e : entries) {
    EXPECT_EQ(!std::filesystem::exists(dir / e.name), e.removed) << e.name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "old-folder"));
  EXPECT_TRUE(std::filesystem::exists(dir / "new-folder/file.txt"));
  // is_symlink looks at the link itself, where exists would follow it and answer for the target.
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "old-link"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "new-link"));
  EXPECT_TRUE(std::filesystem::exists(keep)) << "a link is removed itself, never what it points to";

  state::prune_temp_dir(home.path() / "captures", now);  // missing: no error, nothing happens
}

TEST(SetupTest, StartUpPrunesTheThreeSharedFolders) {
  StartupApp s;
  // Taken from the fixture's clock, the one start-up measures ages against; the machine's own time
  // could be far from it.
  const WallTime now = s.clock.wall();
  for (const char* folder : {"sent", "captures", "selections"}) {
    write_file(s.home.data() / folder / "old.txt", "x");
    // One hour beyond the limit, and the file below one hour within it, in each of the three
    // folders.
    set_mtime(s.home.data() / folder / "old.txt", now - 25h);
    write_file(s.home.data() / folder / "new.txt", "x");
    set_mtime(s.home.data() / folder / "new.txt", now - 23h);
  }
  ASSERT_TRUE(s.start().ok());
  for (const char* folder : {"sent", "captures", "selections"}) {
    EXPECT_FALSE(std::filesystem::exists(s.home.data() / folder / "old.txt")) << folder;
    EXPECT_TRUE(std::filesystem::exists(s.home.data() / folder / "new.txt")) << folder;
  }
}

// ---- shortcuts ----

TEST(SetupTest, ShortcutsRegisterOneByOneAndFailuresAreRecorded) {
  // taken lists chords another program already holds, and clipboard_source is the setting that
  // decides whether the clipboard chord is registered at all.
  struct Case {
    const char* name;
    bool clipboard_source;
    std::vector<std::string> taken;
  };
  for (const Case& c : {Case{"all free", true, {}}, Case{"clipboard source off", false, {}},
                        // The launcher's default gives way to a free chord of its list: with the whole list held,
                        // the refusal is what is left.
                        Case{"launcher chord and every other of its list taken",
                             true,
                             {"Alt+Space", "Control+Alt+Space", "Alt+Shift+Space", "Super+Alt+Space"}}}) {
    SCOPED_TRACE(c.name);
    StartupApp s;
    // Given to the fixture before start(), which is when the shortcuts are registered.
    s.taken_chords = c.taken;
    write_file(s.home.config() / "settings.json",
               std::string("{\"miniShortcut\": \"Alt+Shift+M\", \"gadget\": {\"palette\": {\"clipboard\": ") +
                   (c.clipboard_source ? "true" : "false") + "}}}");
    ASSERT_TRUE(s.start().ok());
    ASSERT_NE(s.shortcuts, nullptr);
    auto registered = s.shortcuts->registered();
    // Compares in the parser's own spelling, so a chord matches however its text was written. Text
    // that does not parse counts as not registered.
    auto has = [&](const char* text) {
      auto a = framework::plugins::parse_accelerator(text);
      return a && std::find(registered.begin(), registered.end(), a->text()) != registered.end();
    };
    // In the last case the default is held, so the launcher has no chord at all; in the first two
    // it gets the default.
    EXPECT_EQ(has("Alt+Space"), c.taken.empty());
    // Checked in each case, including the one where the launcher is refused: one failure does not
    // stop the others. Alt+Shift+M comes from the settings file written above.
    for (const char* other : {"Alt+Shift+S", "Alt+Shift+A", "Alt+Shift+V", "Control+Space", "Alt+Shift+M"})
      EXPECT_TRUE(has(other)) << other;
    EXPECT_EQ(has("Control+Super+KeyV"), c.clipboard_source);
    // A clipboard chord left out because its source is off is not a failure, so no error is
    // recorded for it.
    EXPECT_FALSE(shortcuts::last_error(state::ShortcutAction::Clipboard).has_value());
    auto launcher_error = shortcuts::last_error(state::ShortcutAction::Launcher);
    if (c.taken.empty()) {
      EXPECT_FALSE(launcher_error.has_value());
      EXPECT_FALSE(s.logged("shortcut unavailable"));
    } else {
      ASSERT_TRUE(launcher_error.has_value());
      // The message names the default chord, although the others of the list were tried as well.
      // The comparison stops after the colon, before the reason given by the system.
      EXPECT_TRUE(launcher_error->starts_with("단축키 Alt+Space 를 쓸 수 없어요: ")) << *launcher_error;
      EXPECT_TRUE(s.logged("WARN vantu_desktop::shortcuts: shortcut unavailable: 단축키 Alt+Space 를 쓸 수 없어요: "))
          << s.log();
      EXPECT_TRUE(s.logged("action=\"Launcher\"")) << s.log();
    }
  }
}

}  // namespace
}  // namespace vantu::testing
