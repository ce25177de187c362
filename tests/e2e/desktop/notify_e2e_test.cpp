// Notifications of the assembled application on the GTK backend, shown by a real dunst on a private bus: a button
// shows, a click opens the console at the notification's path, a dismissal does nothing, a withdrawal leaves
// nothing displayed, and a body with markup characters reaches dunst escaped without a markup warning. And the
// console at its development address, signed in through a slow browser, notifies with another program's window in
// front.
#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "src/app/state.hpp"
#include "src/console/windows.hpp"
#include "src/desktop/notify.hpp"
#include "tests/e2e/support/assembled_gtk_app.hpp"
#include "tests/support/dunst.hpp"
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

std::string read_file(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class NotifyE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus.ok());
    ASSERT_NO_FATAL_FAILURE(e2e.install_signed_in_console());

    // Markup on, and a context menu that only writes down what it was offered.
    std::ofstream(e2e.tmp / "dunstrc") << "[global]\n    markup = full\n    dmenu = /bin/cp /dev/stdin "
                                       << (e2e.tmp / "menu.txt").string() << "\n";
    dunst = Child::spawn({"dunst", "-config", (e2e.tmp / "dunstrc").string()}, env, e2e.tmp / "dunst.out",
                         e2e.tmp / "dunst.err");
    ASSERT_TRUE(eventually([&] { return dunst_count(env, "displayed") == 0; }));
    e2e.notifications =
        [address = bus.address()](
            framework::plugins::MainDispatcher dispatch) -> Result<std::unique_ptr<framework::plugins::Notifications>> {
      auto n = framework::plugins::DbusNotifications::connect(std::move(dispatch), {.bus_address = address});
      if (!n) return n.error();
      return std::unique_ptr<framework::plugins::Notifications>(std::move(*n));
    };
  }

  template <class F>
  auto on_main(F fn) {
    decltype(fn(*e2e.app)) out{};
    e2e.app->run_on_main_sync([&] { out = fn(*e2e.app); });
    return out;
  }
  bool main_visible() {
    return on_main([](framework::App& a) { return a.get_window(kMain)->is_visible().value_or(false); });
  }
  bool hide_main() {
    return on_main([](framework::App& a) { return a.get_window(kMain)->hide().ok(); });
  }
  notify::NotifyOutcome post(const std::string& id, const std::string& path) {
    return on_main([&](framework::App& a) {
      notify::HostNotification n;
      n.id = id;
      n.title = "vantu";
      n.body = "a < b & <i>c</i>";
      n.path = path;
      n.actions = {{"a", "확인", false}};
      return notify::send_notification(a, std::move(n));
    });
  }
  bool dunstctl_ok(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"dunstctl"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Child::spawn(argv, env).wait() == 0;
  }

  PrivateBus bus;
  std::map<std::string, std::string> env{{"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
  Child dunst;
  AssembledGtkApp e2e;
};

TEST_F(NotifyE2E, DunstShowsTheButtonRoutesTheClickAndTakesBackWhatIsWithdrawn) {
  ASSERT_NO_FATAL_FAILURE(e2e.build(kMain, "vantu://localhost/"));
  const int code = e2e.run([this]() -> int {
    auto ready = e2e.await(kMain, "the console ready at /home", &AssembledGtkApp::console_probe, [&](const Json& r) {
      return r.value("href", "") == "vantu://localhost/home" && r.value("ready", 0) == 1 &&
             e2e.app->state<state::AppState>().console_ready.load();
    });
    if (!ready) return 1;

    // Out of sight: a test notification keeps its button.
    if (!hide_main()) return 2;
    const auto first = post("vantu-test:e2e", "/agents/7");
    EXPECT_TRUE(first.shown);
    EXPECT_TRUE(first.actions);
    if (!eventually([&] { return dunst_count(env, "displayed") == 1; })) return 3;
    EXPECT_TRUE(dunstctl_ok({"context"}));
    EXPECT_TRUE(eventually([&] {
      return read_file(e2e.tmp / "menu.txt").find("#확인 (vantu) [") != std::string::npos;
    })) << read_file(e2e.tmp / "menu.txt");

    // A click opens the console at the notification's path.
    EXPECT_TRUE(dunstctl_ok({"action", "0"}));
    auto opened = e2e.await(kMain, "the console at the notification's path", &AssembledGtkApp::console_probe,
                            [](const Json& r) { return r.value("href", "") == "vantu://localhost/agents/7"; });
    if (!opened) return 4;
    EXPECT_TRUE(main_visible());
    EXPECT_TRUE(dunstctl_ok({"close-all"}));
    if (!eventually([&] { return dunst_count(env, "displayed") == 0; })) return 5;

    // A dismissal does nothing: the window stays hidden and the console where it was.
    if (!hide_main()) return 6;
    (void)post("e2e-2", "/tasks/1");
    if (!eventually([&] { return dunst_count(env, "displayed") == 1; })) return 7;
    EXPECT_TRUE(dunstctl_ok({"close"}));
    if (!eventually([&] { return dunst_count(env, "displayed") == 0; })) return 8;
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(main_visible());
    auto still = e2e.await(kMain, "the console where it was", &AssembledGtkApp::console_probe,
                           [](const Json& r) { return !r.value("href", "").empty(); });
    if (!still) return 9;
    EXPECT_EQ((*still)["href"], "vantu://localhost/agents/7");

    // A withdrawal leaves nothing displayed.
    (void)post("e2e-3", "/tasks/3");
    if (!eventually([&] { return dunst_count(env, "displayed") == 1; })) return 10;
    on_main([](framework::App& a) {
      notify::withdraw(a, {" e2e-3 "});
      return true;
    });
    EXPECT_TRUE(eventually([&] { return dunst_count(env, "displayed") == 0; }));

    // The body reached dunst escaped, so it drew the characters and warned about nothing.
    const std::string history = dunstctl(env, {"history"});
    EXPECT_NE(history.find(R"("data" : "a &lt; b &amp; &lt;i&gt;c&lt;/i&gt;")"), std::string::npos) << history;
    EXPECT_EQ(history.find(R"("data" : "a < b & <i>c</i>")"), std::string::npos) << history;
    EXPECT_EQ(read_file(e2e.tmp / "dunst.err").find("Unable to parse markup"), std::string::npos)
        << read_file(e2e.tmp / "dunst.err");
    return 0;
  });
  EXPECT_EQ(code, 0);
}

// A browser that takes its time, as a person signing in does: the sign-in page is approved only after `delay`.
class SlowBrowser final : public platform::Opener {
 public:
  explicit SlowBrowser(std::chrono::seconds delay) : delay_(delay) { browser_.set_mode(RecordingOpener::Mode::Browse); }
  ~SlowBrowser() override {
    if (thread_.joinable()) thread_.join();
  }
  Status open(std::string_view url) override {
    if (thread_.joinable()) return Error("a sign-in is already in the browser");
    thread_ = std::thread([this, url = std::string(url)] {
      std::this_thread::sleep_for(delay_);
      (void)browser_.open(url);
      browser_.join();
      visited_.store(true);
    });
    return {};
  }
  bool visited() const { return visited_.load(); }
  std::optional<RecordingOpener::Visit> visit() const { return browser_.visit(); }

 private:
  std::chrono::seconds delay_;
  RecordingOpener browser_;
  std::thread thread_;
  std::atomic<bool> visited_{false};
};

// The console at its development address (a loopback site serving the test console), signed in against the dev
// service, with a recording notification server. The page signs in through a browser that takes longer than the
// web engine keeps the script context it delivered that call in; once another program's window is in front and
// the page has said nothing for as long, a notification with two buttons that it asks for reaches the server with
// its title, its body escaped and both buttons, the page hears that it was shown, and a click on a button comes
// back to the page as the notification's answer.
class DevConsoleNotifyE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ScopedEnv::set("VANTU_AUTH_CALLBACK_PORT", std::to_string(20000 + ::getpid() % 20000).c_str());
    ScopedEnv::set("VANTU_AUTH_REDIRECT", nullptr);
    ASSERT_TRUE(bus.ok());
    for (auto& file : devservice::console_files("1.0.0")) pages.emplace("/" + file.name, std::move(file.bytes));
    // Every address that is not a file of the console is its page, as the service's console serves it.
    site.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      auto it = pages.find(req.path);
      if (it == pages.end()) it = pages.find("/app.html");
      const std::string& name = it->first;
      const char* type = name.ends_with(".js")    ? "text/javascript; charset=utf-8"
                         : name.ends_with(".css") ? "text/css; charset=utf-8"
                                                  : "text/html; charset=utf-8";
      res.set_content(it->second, type);
    });
    site.set_keep_alive_max_count(1);  // no idle connection holds up stop()
    // The console's grants name the development address's port.
    ASSERT_TRUE(eventually([&] { return site.bind_to_port("127.0.0.1", port); }, 30s)) << "port " << port << " taken";
    site_thread = std::thread([this] { site.listen_after_bind(); });

    auto started = devservice::DevService::start({});
    ASSERT_TRUE(started) << started.error().text();
    service = std::move(*started);
    auto token = service->issue_refresh_token("u1");
    ASSERT_TRUE(token) << token.error().text();
    ASSERT_TRUE(e2e.credentials->set("io.vantu.desktop", "refresh-token:dev", *token).ok());
    fs::create_directories(e2e.config_dir());
    const Json settings = {{"onboardingCompleted", true},
                           {"consoleDevUrl", origin()},
                           {"environment",
                            {{"name", "dev"},
                             {"platformUrl", service->service_url()},
                             {"keycloakUrl", service->identity_url()},
                             {"keycloakRealm", devservice::kRealm},
                             {"keycloakClientId", devservice::kClientId}}}};
    std::ofstream(e2e.config_dir() / "settings.json") << settings.dump(2);
    e2e.notifications =
        [address = bus.address()](
            framework::plugins::MainDispatcher dispatch) -> Result<std::unique_ptr<framework::plugins::Notifications>> {
      auto n = framework::plugins::DbusNotifications::connect(std::move(dispatch), {.bus_address = address});
      if (!n) return n.error();
      return std::unique_ptr<framework::plugins::Notifications>(std::move(*n));
    };
  }
  void TearDown() override {
    site.stop();
    if (site_thread.joinable()) site_thread.join();
  }

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
  // On the driver thread.
  bool console_ready();
  int notify_with_another_window_in_front(Child& other);

  // The sign-in's loopback callback on a port of this test program's own, so that parallel runs do not meet.
  ScopedEnv env{"VANTU_AUTH_CALLBACK_PORT", "VANTU_AUTH_REDIRECT"};
  PrivateBus bus;
  NotificationServer server{bus.address(), {"actions", "body", "body-markup"}};
  std::shared_ptr<SlowBrowser> browser = std::make_shared<SlowBrowser>(12s);
  httplib::Server site;
  std::map<std::string, std::string> pages;
  int port = 3300;
  std::thread site_thread;
  std::unique_ptr<devservice::DevService> service;
  AssembledGtkApp e2e;
};

// What the page recorded of its notification call, and the console actions it heard.
std::string notified_probe(int seq) {
  return R"JS((() => {
  const api = window.__VANTU__;
  const t = window.__testConsole;
  if (!api || !t) return;
  api.core.invoke(')JS" +
         std::string(ReportPlugin::kCommand) + R"JS(', {
    seq: )JS" +
         std::to_string(seq) + R"JS(,
    href: location.href,
    ready: t.calls.filter((c) => c.cmd === 'host_console_ready' && c.ok).length,
    notified: window.__notified || null,
    actions: t.actions,
  });
})();)JS";
}

// Once another program's window has taken the keyboard, the page asks for a notification with two buttons: it
// reaches the server with its title, its body escaped and both buttons, the page hears that it was shown, and the
// second button's click comes back to the page. The driver's exit code, 0 when all went well.
int DevConsoleNotifyE2E::notify_with_another_window_in_front(Child& other) {
  // Another program's window takes the keyboard.
  other = Child::spawn({"zenity", "--entry", "--title=other-program", "--text=other-program"});
  const std::string found = xdotool({"search", "--sync", "--onlyvisible", "--name", "other-program"});
  const std::string window = found.substr(0, found.find('\n'));
  if (window.empty()) return 2;
  const auto main_focused = [&] {
    bool focused = true;
    e2e.app->run_on_main_sync([&] { focused = e2e.app->get_window(kMain)->is_focused().value_or(true); });
    return focused;
  };
  if (!eventually(
          [&] {
            (void)xdotool({"windowfocus", "--sync", window});
            return !main_focused();
          },
          20s))
    return 3;
  // The person looks at the other program for a while, longer than the engine keeps a context; the page says
  // nothing meanwhile.
  std::this_thread::sleep_for(12s);

  bool evaluated = false;
  e2e.app->run_on_main_sync([&] {
    evaluated = e2e.app->get_window(kMain)
                    ->eval(R"JS(window.__VANTU__.core.invoke('host_notify', { notification: {
  id: 'task-7', title: '작업이 끝났어요', body: '보고서 <b>초안</b> & 표', path: '/tasks/7',
  actions: [{ id: 'open', label: '열기' }, { id: 'later', label: '나중에' }] } }).then(
  (value) => { window.__notified = { ok: true, value }; },
  (error) => { window.__notified = { ok: false, error: String(error) }; });)JS")
                    .ok();
  });
  if (!evaluated) return 4;
  auto answered = e2e.await(kMain, "the page's call answered", &notified_probe,
                            [](const Json& r) { return r["notified"].is_object(); });
  if (!answered) return 5;
  EXPECT_EQ((*answered)["notified"], (Json{{"ok", true}, {"value", {{"shown", true}, {"actions", true}}}}));
  if (!eventually([&] { return !server.shown().empty(); }, 10s)) return 6;
  const auto shown = server.shown().front();
  EXPECT_EQ(shown.summary, "작업이 끝났어요");
  EXPECT_EQ(shown.body, "보고서 &lt;b&gt;초안&lt;/b&gt; &amp; 표");
  EXPECT_EQ(shown.actions, (std::vector<std::string>{"default", "", "b0", "열기", "b1", "나중에"}));

  // The second button's click is the page's answer.
  server.emit("ActionInvoked", g_variant_new("(us)", shown.id, "b1"));
  auto heard = e2e.await(kMain, "the button's answer in the page", &notified_probe, [](const Json& r) {
    for (const auto& a : r["actions"])
      if (a.value("action", "") == "notification-response") return true;
    return false;
  });
  if (!heard) return 7;
  const auto actions = (*heard)["actions"];
  const auto response = std::find_if(actions.begin(), actions.end(),
                                     [](const Json& a) { return a.value("action", "") == "notification-response"; });
  EXPECT_EQ(response->value("id", ""), "task-7") << response->dump();
  EXPECT_EQ(response->value("button", ""), "later") << response->dump();
  return 0;
}

bool DevConsoleNotifyE2E::console_ready() {
  return e2e
      .await(kMain, "the development console ready at /home", &notified_probe,
             [&](const Json& r) {
               return r.value("href", "") == origin() + "/home" && r.value("ready", 0) >= 1 &&
                      e2e.app->state<state::AppState>().console_ready.load();
             })
      .has_value();
}

TEST_F(DevConsoleNotifyE2E, ANotificationWithButtonsArrivesWhileAnotherWindowIsInFrontAndItsAnswerComesBack) {
  e2e.adjust = [this](main::Options& options) { options.services.opener = browser; };
  ASSERT_NO_FATAL_FAILURE(e2e.build(kMain, origin() + "/"));
  Child other;
  const int code = e2e.run(
      [&]() -> int {
        if (!console_ready()) return 11;
        bool evaluated = false;
        e2e.app->run_on_main_sync([&] {
          evaluated =
              e2e.app->get_window(kMain)
                  ->eval(R"JS(window.__signingIn = true; window.__VANTU__.core.invoke('host_account_add', {});)JS")
                  .ok();
        });
        if (!evaluated) return 12;
        // Not a word from the page meanwhile: a probe is a message, and the engine lets its context go only after
        // a quiet spell.
        if (!eventually([&] { return browser->visited(); }, 60s)) return 13;
        EXPECT_EQ(browser->visit().value_or(RecordingOpener::Visit{}).status, 200);
        // The account's views start again: a new console page, ready once more.
        auto again = e2e.await(
            kMain, "a new console page after the sign-in",
            [](int seq) {
              return R"JS((() => { window.__VANTU__.core.invoke(')JS" + std::string(ReportPlugin::kCommand) +
                     R"JS(', { seq: )JS" + std::to_string(seq) +
                     R"JS(, old: !!window.__signingIn, href: location.href }); })();)JS";
            },
            [&](const Json& r) { return !r.value("old", true) && r.value("href", "") == origin() + "/home"; }, 60s);
        if (!again) return 14;
        if (!console_ready()) return 15;
        return notify_with_another_window_in_front(other);
      },
      std::chrono::seconds(170));
  EXPECT_EQ(code, 0) << e2e.log();
}

}  // namespace
}  // namespace vantu::testing
