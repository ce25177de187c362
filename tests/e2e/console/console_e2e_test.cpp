// The main window of the assembled application in a real web view: the test console, installed as 1.0.0, loads
// from vantu://localhost/home, says it is ready, receives a console action, and is not ready again after a load
// until it says so again. A screenshot of the console lands in the screenshots folder. The page tells the test
// what it shows through the harness's report command.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "base/unicode.hpp"
#include "src/app/state.hpp"
#include "src/capture/local.hpp"
#include "src/capture/versions.hpp"
#include "src/console/auth.hpp"
#include "src/console/console.hpp"
#include "src/console/console_state.hpp"
#include "src/console/windows.hpp"
#include "src/palette/search.hpp"
#include "tests/e2e/support/assembled_gtk_app.hpp"
#include "tests/support/fake_sound_player.hpp"
#include "tests/support/notification_server.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/recording_opener.hpp"
#include "tests/support/scoped_env.hpp"
#include "tools/devservice/bundle.hpp"
#include "tools/devservice/dev_service.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using namespace std::chrono_literals;

constexpr std::string_view kMain = "main";

class ConsoleWindowE2E : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(e2e.install_signed_in_console()); }

  bool ready() const { return e2e.app->state<state::AppState>().console_ready.load(); }
  std::optional<Json> await(const std::string& what, const std::function<bool(const Json&)>& want) {
    return e2e.await(kMain, what, &AssembledGtkApp::console_probe, want);
  }
  void on_main(std::function<void(framework::App&)> fn) {
    e2e.app->run_on_main([a = e2e.app.get(), fn = std::move(fn)] { fn(*a); });
  }

  AssembledGtkApp e2e;
};

TEST_F(ConsoleWindowE2E, TheConsoleLoadsTakesActionsAndIsReadyOncePerLoad) {
  ASSERT_NO_FATAL_FAILURE(e2e.build(kMain, "vantu://localhost/"));
  const int code = e2e.run([this]() -> int {
    // The installed console at its start path, ready and asking the host who it is.
    auto home = await("the console ready at /home", [&](const Json& r) {
      return r.value("href", "") == "vantu://localhost/home" && r.value("ready", 0) == 1 && ready() &&
             r.value("fonts", "") == "loaded";
    });
    if (!home) return 1;
    EXPECT_EQ((*home)["version"], "1.0.0");
    EXPECT_EQ((*home)["title"], "홈");
    EXPECT_EQ((*home)["hostInfo"].value("consoleVersion", ""), "1.0.0");
    EXPECT_EQ((*home)["hostInfo"].value("platform", ""), "linux");
    EXPECT_EQ(e2e.app->get_window("setup"), nullptr);

    // An action sent once the page is ready arrives and is shown.
    on_main([](framework::App& a) { windows::send_console_action(a, windows::action::Search{}); });
    auto searched = await("the search action", [](const Json& r) {
      return r["actions"] == Json::parse(R"([{"action":"search"}])") && r["listed"].size() == 1;
    });
    if (!searched) return 2;
    EXPECT_EQ((*searched)["listed"][0], R"({"action":"search"})");
    if (!e2e.screenshot(kMain, "console-home", VANTU_E2E_SCREENSHOT_DIR)) return 3;

    // A page that never says it is ready: the load alone clears readiness, and actions wait for the page.
    on_main([](framework::App& a) { (void)a.get_window(kMain)->navigate("vantu://localhost/agents/7?ready=off"); });
    auto silent = await("the console loaded without saying it is ready", [](const Json& r) {
      return r.value("href", "") == "vantu://localhost/agents/7?ready=off" && !r["hostInfo"].is_null();
    });
    if (!silent) return 4;
    EXPECT_FALSE(ready());
    EXPECT_EQ((*silent)["ready"], 0);
    on_main([](framework::App& a) { windows::send_console_action(a, windows::action::Search{}); });
    std::this_thread::sleep_for(500ms);
    auto still = await("the same page", [](const Json& r) { return r.value("ready", -1) == 0; });
    if (!still) return 5;
    EXPECT_TRUE((*still)["actions"].empty()) << "no action reaches a page that is not ready";

    // The next page that says it is ready: ready again once it called.
    on_main([](framework::App& a) { (void)a.get_window(kMain)->navigate("vantu://localhost/tasks/42"); });
    auto again = await("the console ready again", [&](const Json& r) {
      return r.value("href", "") == "vantu://localhost/tasks/42" && r.value("ready", 0) == 1 && ready();
    });
    if (!again) return 6;
    EXPECT_EQ((*again)["title"], "작업 42");
    return 0;
  });
  EXPECT_EQ(code, 0);
}

// What the connection page shows.
std::string connection_probe(int seq) {
  return R"JS((() => {
  const api = window.__VANTU__;
  const text = (id) => (document.getElementById(id) || {}).textContent;
  if (!api || !document.body) return;
  api.core.invoke(')JS" +
         std::string(ReportPlugin::kCommand) + R"JS(', {
    seq: )JS" +
         std::to_string(seq) + R"JS(,
    href: location.href,
    language: navigator.language,
    title: text('title'),
    detail: text('detail'),
    retry: text('retry'),
    fonts: document.fonts ? document.fonts.status : 'none',
  });
})();)JS";
}

// A development console, the service and the identity server that all fail to answer: the application shows the
// connection page for "offline" in Korean, and keeps it while its checks keep failing.
TEST_F(ConsoleWindowE2E, TheConnectionPageSaysWhyTheConsoleCannotLoad) {
  ScopedEnv env{"LOCPATH", "LC_ALL", "LANGUAGE"};
  ASSERT_TRUE(AssembledGtkApp::compile_korean_locale(e2e.tmp / "locales"));
  ScopedEnv::set("LOCPATH", (e2e.tmp / "locales").c_str());
  ScopedEnv::set("LC_ALL", "ko_KR.UTF-8");
  ScopedEnv::set("LANGUAGE", nullptr);
  std::ofstream(e2e.config_dir() / "settings.json") << R"({"onboardingCompleted": true,
    "consoleDevUrl": "http://127.0.0.1:1",
    "environment": {"name": "dev", "platformUrl": "http://127.0.0.1:1", "keycloakUrl": "http://127.0.0.1:1",
                    "keycloakRealm": "vantu", "keycloakClientId": "vantu-platform"}})";
  ASSERT_NO_FATAL_FAILURE(e2e.build(kMain, "vantu://localhost/"));
  const int code = e2e.run([this]() -> int {
    auto page = e2e.await(kMain, "the connection page for offline", connection_probe, [](const Json& r) {
      return r.value("href", "") == "vantu://localhost/__vantu/offline?cause=offline" &&
             r.value("fonts", "") == "loaded";
    });
    if (!page) return 1;
    // Language tags compare without case; the engine may hand them over in lower case.
    EXPECT_EQ(unicode::lower(page->value("language", "")), "ko-kr");
    EXPECT_EQ((*page)["title"], "인터넷에 연결되어 있지 않아요");
    EXPECT_EQ((*page)["detail"], "네트워크 연결을 확인해 주세요. 연결되면 자동으로 다시 열어요.");
    EXPECT_EQ((*page)["retry"], "다시 시도");
    if (!e2e.screenshot(kMain, "connection-offline", VANTU_E2E_SCREENSHOT_DIR)) return 2;
    return 0;
  });
  EXPECT_EQ(code, 0);
}

// Under the C locale the native texts are Korean, and so is the page: the web view is told the native side's
// language, not the engine's English default.
TEST_F(ConsoleWindowE2E, UnderTheCLocaleThePagesReadKoreanAsTheNativeTexts) {
  ScopedEnv env{"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
  ScopedEnv::set("LC_ALL", "C");
  ScopedEnv::set("LANGUAGE", nullptr);
  ASSERT_TRUE(console::prefers_korean());
  std::ofstream(e2e.config_dir() / "settings.json") << R"({"onboardingCompleted": true,
    "consoleDevUrl": "http://127.0.0.1:1",
    "environment": {"name": "dev", "platformUrl": "http://127.0.0.1:1", "keycloakUrl": "http://127.0.0.1:1",
                    "keycloakRealm": "vantu", "keycloakClientId": "vantu-platform"}})";
  ASSERT_NO_FATAL_FAILURE(e2e.build(kMain, "vantu://localhost/"));
  const int code = e2e.run([this]() -> int {
    auto page = e2e.await(kMain, "the connection page for offline", connection_probe, [](const Json& r) {
      return r.value("href", "") == "vantu://localhost/__vantu/offline?cause=offline";
    });
    if (!page) return 1;
    EXPECT_TRUE(page->value("language", "").starts_with("ko")) << page->dump();
    EXPECT_EQ((*page)["title"], "인터넷에 연결되어 있지 않아요");
    return 0;
  });
  EXPECT_EQ(code, 0);
}

// The test console opts into the inline row at 48 points: the window buttons move into it, as the window on the
// display shows (a screenshot of the whole window lands in the screenshots folder). Then the page opens a mini
// window at a console path.
TEST_F(ConsoleWindowE2E, TheInlineRowCarriesTheButtonsAndAMiniWindowOpens) {
  ASSERT_NO_FATAL_FAILURE(e2e.build(kMain, "vantu://localhost/"));
  const int code = e2e.run([this]() -> int {
    auto opted = await("the console in the inline row", [&](const Json& r) {
      return r.value("ready", 0) == 1 && r["titlebar"].is_object() && r.value("fonts", "") == "loaded";
    });
    if (!opted) return 1;
    EXPECT_EQ(
        (*opted)["titlebar"],
        Json::parse(R"({"railWidth":64.0,"height":48.0,"lights":{"x":20.0,"y":17.0,"width":54.0,"height":14.0}})"));
    auto state = e2e.app->get_window(kMain)->state();
    if (!state || !state->window_buttons) return 2;
    EXPECT_FALSE(state->decorated);
    EXPECT_EQ(state->window_buttons->container.height, 48);

    // What the display shows: the three buttons in their colours, centred in the row.
    std::this_thread::sleep_for(500ms);  // the row is drawn on the next frame
    std::promise<std::vector<std::uint32_t>> colours;
    auto shown = colours.get_future();
    e2e.app->run_on_main([this, &colours] {
      std::vector<std::uint32_t> out;
      for (double x : {27.0, 47.0, 67.0, 200.0})
        out.push_back(e2e.backend->window_pixel(kMain, {x, 24}).value_or(0xFFFFFFFF));
      const fs::path folder = VANTU_E2E_SCREENSHOT_DIR;
      fs::create_directories(folder);
      EXPECT_TRUE(e2e.backend->window_png(kMain, folder / "console-inline-titlebar.png").ok());
      colours.set_value(std::move(out));
    });
    if (shown.wait_for(10s) != std::future_status::ready) return 3;
    const auto got = shown.get();
    const auto near = [](std::uint32_t a, std::uint32_t b) {
      for (int shift : {0, 8, 16})
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2) return false;
      return true;
    };
    EXPECT_TRUE(near(got[0], 0xFF5F57)) << std::hex << got[0] << " close";
    EXPECT_TRUE(near(got[1], 0xFEBC2E)) << std::hex << got[1] << " minimise";
    EXPECT_TRUE(near(got[2], 0x28C840)) << std::hex << got[2] << " zoom";
    EXPECT_FALSE(near(got[3], 0xFF5F57)) << std::hex << got[3] << " the page beside the buttons";

    // The page opens a mini window.
    on_main([](framework::App& a) {
      (void)a.get_window(kMain)->eval("window.__VANTU__.core.invoke('host_mini_open', { path: '/agents/7' })");
    });
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::optional<framework::WindowState> mini;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto w = e2e.app->get_window("mini")) {
        auto st = w->state();
        if (st && st->url == "vantu://localhost/agents/7" && st->visible) {
          mini = *st;
          break;
        }
      }
      std::this_thread::sleep_for(100ms);
    }
    if (!mini) return 4;
    EXPECT_EQ(mini->inner_size, (framework::PhysicalSize{420, 640}));
    EXPECT_TRUE(mini->window_buttons.has_value());
    return 0;
  });
  EXPECT_EQ(code, 0);
}

// An opener that only records: no browser on the test display.
class NoBrowser final : public platform::Opener {
 public:
  Status open(std::string_view url) override {
    std::lock_guard lock(mu_);
    opened_.emplace_back(url);
    return {};
  }
  std::vector<std::string> opened() const {
    std::lock_guard lock(mu_);
    return opened_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> opened_;
};

// The X window whose name holds `name`, once it is shown; empty when none came.
std::string await_x_window(const std::string& name) {
  std::string id;
  eventually(
      [&] {
        const fs::path out = fs::temp_directory_path() / ("vantu-xdotool-" + std::to_string(::getpid()));
        Child::spawn({"xdotool", "search", "--onlyvisible", "--name", name}, {}, out).wait();
        std::ifstream(out) >> id;
        fs::remove(out);
        return !id.empty();
      },
      20s);
  return id;
}

// Signed in against the dev service, with new hosts to be confirmed: a link to a new host brings up the question
// (a screenshot of the whole screen lands in the screenshots folder), and closing it opens nothing while the
// console stays where it was. Then the
// console finds itself signed out: the guard reports it and the application goes back to set-up with the notice
// that the session has expired.
TEST_F(ConsoleWindowE2E, ANewHostIsAskedAboutAndASignedOutConsoleGoesBackToSetUp) {
  auto service = devservice::DevService::start({});
  ASSERT_TRUE(service) << service.error().text();
  auto token = (*service)->issue_refresh_token("u1");
  ASSERT_TRUE(token) << token.error().text();
  ASSERT_TRUE(e2e.credentials->set("io.vantu.desktop", "refresh-token:dev", *token).ok());
  Json settings = {{"onboardingCompleted", true},
                   {"confirmNewHosts", true},
                   {"environment",
                    {{"name", "dev"},
                     {"platformUrl", (*service)->service_url()},
                     {"keycloakUrl", (*service)->identity_url()},
                     {"keycloakRealm", devservice::kRealm},
                     {"keycloakClientId", devservice::kClientId}}}};
  std::ofstream(e2e.config_dir() / "settings.json") << settings.dump(2);
  auto browser = std::make_shared<NoBrowser>();
  e2e.adjust = [browser](main::Options& options) { options.services.opener = browser; };
  ASSERT_NO_FATAL_FAILURE(e2e.build(kMain, "vantu://localhost/"));

  const int code = e2e.run([&]() -> int {
    auto home = await("the console signed in at /home", [&](const Json& r) {
      return r.value("ready", 0) == 1 && ready() && r.value("fonts", "") == "loaded";
    });
    if (!home) return 1;

    // A link the page follows in its own frame: the load fails (no network here) and is put to the rules then.
    on_main([](framework::App& a) {
      (void)a.get_window(kMain)->eval("location.href = 'https://docs.example.org/guide?from=console'");
    });
    const std::string dialog = await_x_window("바깥 링크");
    if (dialog.empty()) return 2;
    std::this_thread::sleep_for(500ms);  // drawn on the next frame
    std::promise<Status> saved;
    e2e.app->run_on_main([&] {
      const fs::path folder = VANTU_E2E_SCREENSHOT_DIR;
      fs::create_directories(folder);
      saved.set_value(e2e.backend->screen_png(folder / "console-external-link-dialog.png"));
    });
    auto shot = saved.get_future();
    if (shot.wait_for(10s) != std::future_status::ready || !shot.get().ok()) return 3;
    // No window manager on the display: the question gets the keyboard's focus by hand, then Escape closes it.
    Child::spawn({"xdotool", "windowfocus", "--sync", dialog}).wait();
    Child::spawn({"xdotool", "key", "Escape"}).wait();
    if (!eventually(
            [&] { return e2e.log().find("external link not opened host=\"docs.example.org\"") != std::string::npos; },
            20s))
      return 4;
    EXPECT_TRUE(browser->opened().empty());
    auto stayed = await("the console still at /home",
                        [](const Json& r) { return r.value("href", "") == "vantu://localhost/home"; });
    if (!stayed) return 6;

    // Signed out behind the console's back: the next load finds no sign-in.
    EXPECT_TRUE(e2e.credentials->remove("io.vantu.desktop", "refresh-token:dev").ok());
    auth::clear_session(e2e.app->state<console::ConsoleState>());
    on_main([](framework::App& a) { (void)a.get_window(kMain)->navigate("vantu://localhost/home"); });
    if (!eventually([&] { return e2e.app->get_window("setup") && !e2e.app->get_window(kMain); }, 30s)) return 5;
    auto& console = e2e.app->state<console::ConsoleState>();
    std::lock_guard lock(console.notice_mu);
    EXPECT_EQ(console.notice, console::Notice::SessionExpired);
    EXPECT_NE(e2e.log().find("console signed out path=\"/auth/login\" notice=false"), std::string::npos) << e2e.log();
    return 0;
  });
  EXPECT_EQ(code, 0);
}

// What the test console's demo shows, as the page reports it.
std::string demo_probe(int seq) {
  return R"JS((() => {
  const api = window.__VANTU__;
  const t = window.__testConsole;
  if (!api || !t || !document.body) return;
  const text = (id) => { const e = document.getElementById(id); return e ? e.textContent : null; };
  api.core.invoke(')JS" +
         std::string(ReportPlugin::kCommand) + R"JS(', {
    seq: )JS" +
         std::to_string(seq) + R"JS(,
    href: location.href,
    title: document.title,
    ready: t.calls.filter((c) => c.cmd === 'host_console_ready' && c.ok).length,
    chord: !!document.getElementById('shortcut-paletteShortcut'),
    status: text('settings-status'),
    runnable: !!(t.demo && t.demo.runTask),
    task: t.demo ? t.demo.task || null : null,
    accounts: [...document.querySelectorAll('#accounts .row')].map((row) => row.textContent),
    accountsNote: text('accounts-note'),
    launcherNote: text('launcher-items-note'),
    localStatus: text('local-status'),
    versions: [...document.querySelectorAll('#local-versions li button')].length,
    audit: [...document.querySelectorAll('#local-audit li')].map((li) => li.textContent),
  });
})();)JS";
}

// The demo a person walks after `make run`, signed in against the dev service: the settings action opens the
// settings page, which changes the palette's chord; back home, a demo task runs to done in front (the done sound;
// half-way, the credit alert), and another with the console hidden ends in a notification with its buttons; then a
// second account is added and the first switched back to; the launcher items are published, and on "이 컴퓨터" a
// saved version of a file in a connected folder is restored.
TEST_F(ConsoleWindowE2E, TheDemoChangesAChordAndRunsATaskToDone) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  NotificationServer notifications(bus.address());
  e2e.notifications =
      [address = bus.address()](
          framework::plugins::MainDispatcher dispatch) -> Result<std::unique_ptr<framework::plugins::Notifications>> {
    auto n = framework::plugins::DbusNotifications::connect(std::move(dispatch), {.bus_address = address});
    if (!n) return n.error();
    return std::unique_ptr<framework::plugins::Notifications>(std::move(*n));
  };
  auto sounds = std::make_shared<FakeSoundPlayer>();
  auto browser = std::make_shared<RecordingOpener>();
  browser->set_mode(RecordingOpener::Mode::Browse);
  e2e.adjust = [sounds, browser](main::Options& options) {
    options.services.sounds = sounds;
    options.services.opener = browser;
  };

  auto service = devservice::DevService::start({});
  ASSERT_TRUE(service) << service.error().text();
  auto token = (*service)->issue_refresh_token("u1");
  ASSERT_TRUE(token) << token.error().text();
  ASSERT_TRUE(e2e.credentials->set("io.vantu.desktop", "refresh-token:dev", *token).ok());
  Json settings = {{"onboardingCompleted", true},
                   {"doneSound", "Glass"},
                   {"creditAlertBelow", 10},
                   {"environment",
                    {{"name", "dev"},
                     {"platformUrl", (*service)->service_url()},
                     {"keycloakUrl", (*service)->identity_url()},
                     {"keycloakRealm", devservice::kRealm},
                     {"keycloakClientId", devservice::kClientId}}}};
  std::ofstream(e2e.config_dir() / "settings.json") << settings.dump(2);
  // A connected folder with one saved version of its file, as the agent runtime (and `make run`) leaves them.
  const fs::path folder = e2e.tmp / "데모 폴더";
  fs::create_directories(folder);
  std::ofstream(folder / "메모.txt") << "now";
  local::LocalConfig local_config;
  local_config.folders.push_back({"00112233445566aa", fs::canonical(folder).string(), "데모 폴더", 1});
  ASSERT_TRUE(local::save_config(e2e.data_dir(), local_config).ok());
  ASSERT_TRUE(
      versions::save_index(e2e.data_dir(), {{"v1", "00112233445566aa", "데모 폴더", "메모.txt", 2, 6, "데모"}}).ok());
  std::ofstream(*versions::copy_path(e2e.data_dir(), "v1")) << "before";
  ASSERT_NO_FATAL_FAILURE(e2e.build(kMain, "vantu://localhost/"));

  const auto demo = [&](const std::string& what, const std::function<bool(const Json&)>& want,
                        std::chrono::steady_clock::duration limit = 30s) {
    return e2e.await(kMain, what, &demo_probe, want, limit);
  };
  // A change of account reloads the console, perhaps only after the old page showed the change: a click is
  // made by the probe, once in each page, until the page that stays shows what it did.
  const auto click_until = [&](const std::string& what, const std::string& click,
                               const std::function<bool(const Json&)>& want) {
    const std::string once = "{ const done = (window.__e2eClicked = window.__e2eClicked || {}); if (!done['" + what +
                             "']) done['" + what + "'] = (() => { " + click + " })(); }";
    return e2e.await(
        kMain, what, [&](int seq) { return once + demo_probe(seq); }, want, 60s);
  };
  const auto eval = [&](std::string script) {
    on_main([script = std::move(script)](framework::App& a) { (void)a.get_window(kMain)->eval(script); });
  };
  const int code = e2e.run([&]() -> int {
    if (!demo("the console signed in at /home",
              [](const Json& r) { return r.value("ready", 0) == 1 && r.value("runnable", false); }))
      return 1;

    on_main([](framework::App& a) { (void)windows::send_console_action(a, windows::action::Settings{}); });
    if (!demo("the settings page", [](const Json& r) {
          return r.value("href", "") == "vantu://localhost/me/settings" && r.value("title", "") == "설정" &&
                 r.value("chord", false);
        }))
      return 2;
    eval(
        "const i = document.getElementById('shortcut-paletteShortcut'); i.value = 'Ctrl+Alt+K';"
        "i.parentElement.querySelector('button').click();");
    if (!demo("the chord saved", [](const Json& r) { return r.value("status", "") == "저장했어요"; })) return 3;
    EXPECT_EQ(state::settings_snapshot(e2e.app->state<state::AppState>()).palette_shortcut, "Ctrl+Alt+K");

    eval("document.querySelector('a[href=\"/home\"]').click();");
    if (!demo("home again", [](const Json& r) { return r.value("runnable", false) && r.value("title", "") == "홈"; }))
      return 4;
    // In front, the console hears the end itself: the done sound plays and no notification is posted.
    eval("window.__testConsole.demo.runTask(50);");
    auto done = demo("the task done", [](const Json& r) {
      return r.contains("task") && r["task"].is_object() && r["task"].value("done", false);
    });
    if (!done) return 5;
    EXPECT_EQ((*done)["task"]["notified"].value("shown", true), false) << done->dump();
    EXPECT_EQ(sounds->played(), std::vector<std::string>{"Glass"});
    // Notifications travel over the bus without the page waiting for them: under load they come after the page
    // is done.
    const auto posted_with = [&](const std::function<bool(const NotificationServer::Shown&)>& want) {
      std::optional<NotificationServer::Shown> found;
      eventually(
          [&] {
            const auto all = notifications.shown();
            const auto it = std::find_if(all.begin(), all.end(), want);
            if (it != all.end()) found = *it;
            return found.has_value();
          },
          30s);
      return found;
    };
    EXPECT_TRUE(posted_with([](const auto& n) { return n.summary.find("크레딧이 10 아래로") != std::string::npos; }))
        << "the credit alert";

    // Away from the console, the end is a notification with the two buttons.
    bool hidden = false;
    e2e.app->run_on_main_sync([&] { hidden = e2e.app->get_window(kMain)->hide().ok(); });
    if (!hidden) return 6;
    eval("window.__testConsole.demo.runTask(50);");
    auto second = demo(
        "the second task done",
        [](const Json& r) {
          return r.contains("task") && r["task"].is_object() && r["task"].value("done", false) &&
                 r["task"].value("title", "") == "데모 작업 2";
        },
        90s);
    if (!second) return 7;
    EXPECT_EQ((*second)["task"]["notified"].value("shown", false), true) << second->dump();
    const auto posted = posted_with([](const auto& n) { return n.summary == "작업이 끝났어요"; });
    EXPECT_TRUE(posted);
    if (posted) {
      EXPECT_EQ(posted->body, "데모 작업 2");
      EXPECT_NE(std::find(posted->actions.begin(), posted->actions.end(), "열기"), posted->actions.end());
      EXPECT_NE(std::find(posted->actions.begin(), posted->actions.end(), "나중에"), posted->actions.end());
    }

    // In front again: the second demo user is added (the page has the dev service approve it), then the first
    // is switched back to.
    bool shown_again = false;
    e2e.app->run_on_main_sync([&] { shown_again = e2e.app->get_window(kMain)->show().ok(); });
    if (!shown_again) return 8;
    eval("document.getElementById('account-add').click();");
    const auto active = [](const Json& r, std::string_view who) {
      if (!r.contains("accounts") || r["accounts"].size() != 2) return false;
      for (const auto& row : r["accounts"])
        if (row.get<std::string>().find("사용 중") != std::string::npos)
          return row.get<std::string>().find(who) != std::string::npos;
      return false;
    };
    if (!demo(
            "the second account added and active", [&](const Json& r) { return active(r, "u2@vantu.test"); }, 60s))
      return 9;
    if (!click_until("the first account active again",
                     "const row = [...document.querySelectorAll('#accounts .row')]"
                     ".find((r) => r.textContent.includes('u1@vantu.test'));"
                     "const b = row && [...row.querySelectorAll('button')].find((x) => x.textContent === '전환');"
                     "if (b) b.click(); return Boolean(b);",
                     [&](const Json& r) { return active(r, "u1@vantu.test"); }))
      return 10;

    if (!click_until("the launcher items published",
                     "const b = document.getElementById('launcher-publish'); if (b) b.click(); return Boolean(b);",
                     [](const Json& r) { return r.value("launcherNote", "") == "4개를 올렸어요"; }))
      return 11;
    {
      auto& index = e2e.app->state<search::SearchIndex>();
      std::lock_guard lock(index.mu);
      EXPECT_EQ(index.items.size(), 4u);
    }

    eval("document.querySelector('a[href=\"/me/settings?tab=computer\"]').click();");
    if (!demo("the saved version listed", [](const Json& r) { return r.value("versions", 0) == 1; })) return 12;
    eval("document.querySelector('#local-versions li button').click();");
    auto restored = demo("the version restored", [](const Json& r) {
      return r.value("versions", 0) == 2 && r.value("localStatus", "").find("되돌렸어요") != std::string::npos;
    });
    if (!restored) return 13;
    std::ifstream file(folder / "메모.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), "before");
    const auto audit = (*restored)["audit"];
    EXPECT_TRUE(std::any_of(audit.begin(), audit.end(), [](const Json& line) {
      return line.get<std::string>().find("버전 되돌림") != std::string::npos;
    })) << audit.dump();
    return 0;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace vantu::testing
