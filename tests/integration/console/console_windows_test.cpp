// The main and set-up windows, console actions and the console page's readiness, on the application over the
// headless backend with the test console installed as 1.0.0.
#include <gtest/gtest.h>

#include <functional>

#include "src/console/console_action.hpp"
#include "src/console/console_state.hpp"
#include "src/console/windows.hpp"
#include "tests/support/dev_service_fixture.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using framework::headless::CallResult;
using windows::ConsoleAction;
namespace action = windows::action;

// The address `main` loads with default settings. Tests list it once per load, so {kEntry, kEntry}
// means a reload and not a second page.
constexpr const char* kEntry = "vantu://localhost/home";

// The application with the test console installed; onboarded with a saved sign-in, it starts into `main`.
struct ConsoleApp {
  // Settings and the saved token are written before the start, which reads them. Failures are
  // recorded with EXPECT because an ASSERT cannot return from a constructor. This is a plain
  // struct and not a fixture, so one test can run several applications with different set-ups.
  explicit ConsoleApp(bool onboarded = true, Json settings = Json::object()) {
    // An empty `{}` in a case table makes a null Json, not an empty object.
    if (settings.is_null()) settings = Json::object();
    if (onboarded) {
      settings["onboardingCompleted"] = true;
      // A token the dev service knows: the start-up restore refreshes with it.
      auto token = dev.service().issue_refresh_token("u1");
      EXPECT_TRUE(token.ok());
      EXPECT_TRUE(s.credentials->set("io.vantu.desktop", "refresh-token:dev", token.value_or("")).ok());
    }
    dev.write_settings(settings);
    EXPECT_TRUE(s.start().ok()) << s.log();
    // Runs the work that start left queued, so a test finds the first windows and loads already in
    // place.
    s.backend->pump();
  }

  framework::App& app() { return *s.app; }
  state::AppState& state() { return s.state(); }
  console::ConsoleState& console() { return s.app->state<console::ConsoleState>(); }
  // Returns a copy of the record as it is now. After a change the window has to be asked for
  // again.
  framework::headless::WindowRecord window(const char* label) { return s.backend->window(label); }
  std::vector<std::string> loaded(const char* label) { return window(label).loaded_urls; }

  // The page in the window listens for console actions, then says it is ready (as the test console does).
  CallResult page_ready(const char* label = "main", Json args = {{"features", {"call"}}}) {
    // The order matters: once the page is ready the host sends actions as events, and without a
    // listener they would be missed.
    auto listened = s.backend->call(label, "plugin:event|listen", {{"event", "host://action"}, {"handler", 1}});
    EXPECT_EQ(listened.state, CallResult::State::Resolved) << listened.error;
    // The result goes back unchecked, so a caller can expect either outcome.
    return s.backend->call(label, "host_console_ready", std::move(args));
  }
  // Pumps first so that actions still queued are counted, then keeps only the console's event. The
  // payloads stay in the order they were emitted, which the tests compare.
  std::vector<Json> actions(const char* label = "main") {
    s.backend->pump();
    std::vector<Json> out;
    for (auto& [event, payload] : s.backend->emitted(label))
      if (event == "host://action") out.push_back(payload);
    return out;
  }
  // Builds a window directly, without the application's own window functions, so a test can give
  // it any label. The address need not name a real page.
  framework::WindowPtr open(const std::string& label, const std::string& url = "vantu://localhost/x") {
    auto w = framework::WindowBuilder(app(), label, framework::WebviewUrl::url(url)).build();
    EXPECT_TRUE(w.ok());
    s.backend->pump();
    return w.ok() ? *w : nullptr;
  }

  // Has to come before dev, which is made from s.home.
  StartupApp s;
  DevServiceHome dev{s.home};
};

TEST(ConsoleWindowsTest, StartsIntoTheConsoleBuiltAsTheWindowTableSays) {
  ConsoleApp c;
  ASSERT_TRUE(c.s.backend->has_window("main"));
  EXPECT_FALSE(c.s.backend->has_window("setup"));
  auto main = c.window("main");
  EXPECT_EQ(main.recipe.url, kEntry);
  EXPECT_EQ(main.recipe.options.title, "vantu");
  EXPECT_EQ(main.recipe.options.size, (framework::LogicalSize{1280, 820}));
  EXPECT_EQ(main.recipe.options.min_size, (framework::LogicalSize{960, 640}));
  const std::array<std::uint8_t, 4> background{20, 20, 22, 255};
  EXPECT_EQ(main.recipe.options.background_color, background);
  // Exactly one load: the entry page is not fetched twice on the way up.
  EXPECT_EQ(c.loaded("main"), std::vector<std::string>{kEntry});
  EXPECT_TRUE(main.swipe_navigation);
  // Console windows stay in the desktop's window lists; the auxiliary windows leave them.
  EXPECT_FALSE(main.panel.skip_taskbar_and_pager);
  for (const char* label : {"palette", "gadget", "launcher"})
    EXPECT_TRUE(c.window(label).panel.skip_taskbar_and_pager) << label;

  // A second application in the same test, not yet onboarded: it shows `setup` in the same
  // background colour and builds no `main`.
  ConsoleApp first_use(false);
  auto setup = first_use.window("setup");
  EXPECT_EQ(setup.recipe.options.background_color, background);
  EXPECT_FALSE(first_use.s.backend->has_window("main"));
}

// Every load start in `main` begins a new page life: not ready, no inline title bar, one more load counted.
TEST(ConsoleWindowsTest, EachLoadOfMainClearsReadinessUntilThePageCallsAgain) {
  ConsoleApp c;
  // The start has already loaded the entry page, so the count is compared with this value and not
  // with zero.
  const auto loads = c.console().console_loads.load();
  ASSERT_EQ(c.page_ready().state, CallResult::State::Resolved);
  EXPECT_TRUE(c.state().console_ready.load());
  // Set by hand, so the next load has something to clear.
  c.console().titlebar_inline.store(true);

  c.s.backend->load_page("main", "vantu://localhost/agents/7");
  EXPECT_FALSE(c.state().console_ready.load());
  EXPECT_FALSE(c.console().titlebar_inline.load());
  EXPECT_EQ(c.console().console_loads.load(), loads + 1);
  // The page that was ready is gone and the new one has not called yet, so this search is dropped.
  windows::send_console_action(c.app(), action::Search{});
  EXPECT_TRUE(c.actions().empty());

  ASSERT_EQ(c.page_ready().state, CallResult::State::Resolved);
  windows::send_console_action(c.app(), action::Search{});
  // The whole list is compared: one search and not two shows that the dropped one was not kept for
  // later.
  EXPECT_EQ(c.actions(), std::vector<Json>{Json::parse(R"({"action":"search"})")});

  // Another window's loads leave the page in `main` as it is.
  c.open("mini");
  c.s.backend->load_page("mini", "vantu://localhost/tasks/1");
  EXPECT_TRUE(c.state().console_ready.load());
}

TEST(ConsoleWindowsTest, ActionsReachOnlyTheReadyPageInMain) {
  ConsoleApp c;
  c.open("mini");
  // The call from `mini` succeeds but changes nothing, so a page there need not know which window
  // it runs in.
  ASSERT_EQ(c.page_ready("mini").state, CallResult::State::Resolved);
  EXPECT_FALSE(c.state().console_ready.load()) << "only the page in main counts";
  // The result tells whether the action was delivered; false means that no ready page took it.
  EXPECT_FALSE(windows::send_console_action_quiet(c.app(), action::CallEnd{"c1"}));

  ASSERT_EQ(c.page_ready().state, CallResult::State::Resolved);
  // Hidden first, so that the checks below can tell an action that shows the window from one that
  // does not.
  ASSERT_TRUE(c.app().get_window("main")->hide().ok());
  EXPECT_TRUE(windows::send_console_action_quiet(c.app(), action::CallEnd{"c1"}));
  EXPECT_FALSE(c.window("main").state.visible) << "a quiet action shows nothing";
  // Unlike the quiet form, this one also brings `main` forward.
  windows::send_console_action(c.app(), action::Navigate{"/agents/7"});
  EXPECT_TRUE(c.window("main").state.visible);
  EXPECT_TRUE(c.window("main").state.focused);

  EXPECT_EQ(c.actions(), (std::vector<Json>{Json::parse(R"({"action":"call-end","callId":"c1"})"),
                                            Json::parse(R"({"action":"navigate","path":"/agents/7"})")}));
  EXPECT_TRUE(c.actions("mini").empty());
  // The load list stays at one entry, because a ready page gets the path as an event. Loading the
  // URL instead would throw away what the page holds.
  EXPECT_EQ(c.loaded("main"), std::vector<std::string>{kEntry}) << "a ready page navigates by itself";
  EXPECT_TRUE(c.s.logged("console action (quiet) action=\"call-end\"")) << c.s.log();
  EXPECT_TRUE(c.s.logged("console action action=\"navigate\"")) << c.s.log();
}

// The edge cases of the main and set-up windows, each on a fresh application.
TEST(ConsoleWindowsTest, MainAndSetupWindowEdgeCases) {
  // One row: how the application is started and what is then done with it. Each run gets an
  // application that has started and been pumped.
  struct Case {
    const char* name;
    bool onboarded;
    Json settings;
    std::function<void(ConsoleApp&)> run;
  };
  const Case cases[] = {
      {"building main while it exists focuses it, does not reload it and still removes setup",
       true,
       {},
       [](ConsoleApp& c) {
         // An onboarded start makes no `setup`, so it is built here to give build_main_window
         // something to remove.
         ASSERT_TRUE(windows::build_setup_window(c.app()).ok());
         c.s.backend->pump();
         // Counted before the call, since the start may already have focused the window.
         const int focused = c.window("main").focus_count;
         auto again = windows::build_main_window(c.app());
         ASSERT_TRUE(again.ok());
         c.s.backend->pump();
         EXPECT_EQ((*again)->label(), "main");
         EXPECT_EQ(c.window("main").focus_count, focused + 1);
         EXPECT_EQ(c.loaded("main"), std::vector<std::string>{kEntry});
         EXPECT_FALSE(c.s.backend->has_window("setup"));
       }},
      // No console update at start: it would install the bundle the case removes.
      {"without a bundle or a development console main is not built and setup stays",
       false,
       {{"consoleAutoUpdate", false}},
       [](ConsoleApp& c) {
         // Removed only now, after the start: the lookup happens when `main` is built, so this
         // decides the outcome.
         std::filesystem::remove_all(c.dev.console_dir());
         auto built = windows::build_main_window(c.app());
         ASSERT_FALSE(built.ok());
         EXPECT_EQ(built.error().text(), "콘솔이 아직 설치되지 않았어요");
         // If `setup` were removed before the console is found, the user would be left without
         // either window.
         EXPECT_TRUE(c.s.backend->has_window("setup"));
         EXPECT_FALSE(c.s.backend->has_window("main"));
       }},
      {"before the page is ready a navigate loads its path, anything else is lost",
       true,
       {},
       [](ConsoleApp& c) {
         (void)c.s.backend->call("main", "plugin:event|listen", {{"event", "host://action"}, {"handler", 1}});
         // The page is listening but has not said it is ready, and listening alone does not count.
         // The path is therefore loaded as a URL.
         windows::send_console_action(c.app(), action::Navigate{"/agents/7?tab=files"});
         windows::send_console_action(c.app(), action::Search{});
         // A path that names another host is refused and logged, and `main` stays on the page it
         // has.
         windows::send_console_action(c.app(), action::Navigate{"//elsewhere.example/x"});
         EXPECT_FALSE(windows::send_console_action_quiet(c.app(), action::NewTask{}));
         EXPECT_TRUE(c.actions().empty());
         // Two loads: the entry page and the one good path. The search and the refused path add
         // none.
         EXPECT_EQ(c.loaded("main"), (std::vector<std::string>{kEntry, "vantu://localhost/agents/7?tab=files"}));
         EXPECT_TRUE(c.s.logged("console url: 콘솔 안 경로가 아니에요")) << c.s.log();
       }},
      {"with only setup an action brings setup forward and is dropped",
       false,
       {},
       [](ConsoleApp& c) {
         // Hidden first, so that being visible afterwards is the action's doing.
         ASSERT_TRUE(c.app().get_window("setup")->hide().ok());
         windows::send_console_action(c.app(), action::Navigate{"/agents/7"});
         c.s.backend->pump();
         EXPECT_TRUE(c.window("setup").state.visible);
         EXPECT_TRUE(c.window("setup").state.focused);
         EXPECT_FALSE(c.s.backend->has_window("main"));
         // The action is dropped before the log line for a sent action is written.
         EXPECT_FALSE(c.s.logged("console action"));
       }},
      {"a new console waits while main is in use and loads when it loses the focus",
       true,
       {},
       [](ConsoleApp& c) {
         // Having the focus is what counts as in use here. A reload now would take the page away
         // under the user.
         c.s.backend->user_focus("main", true);
         c.console().new_console_pending.store(true);
         windows::apply_pending_console(c.app());
         c.s.backend->pump();
         // The flag stays set, because it is what the later loss of focus acts on.
         EXPECT_TRUE(c.console().new_console_pending.load());
         EXPECT_TRUE(c.s.logged("new console ready — applies when the window loses focus"));
         EXPECT_EQ(c.loaded("main").size(), 1u);

         // No second call to apply_pending_console is made here: losing the focus is enough to
         // apply the waiting console.
         c.s.backend->user_focus("main", false);
         c.s.backend->pump();
         EXPECT_FALSE(c.console().new_console_pending.load());
         EXPECT_TRUE(c.s.logged("applying new console"));
         // The same URL twice: the window stays and only its page is loaded again, now from the
         // new bundle.
         EXPECT_EQ(c.loaded("main"), (std::vector<std::string>{kEntry, kEntry}));
       }},
      {"a new console for a main that is gone is only forgotten",
       true,
       {},
       [](ConsoleApp& c) {
         ASSERT_TRUE(c.app().get_window("main")->destroy().ok());
         c.console().new_console_pending.store(true);
         windows::apply_pending_console(c.app());
         // The flag is cleared although nothing was reloaded, so a `main` built later is not
         // loaded twice.
         EXPECT_FALSE(c.console().new_console_pending.load());
         EXPECT_FALSE(c.s.logged("applying new console"));
       }},
      {"after an account change the mini windows are gone and main loads the entry URL again",
       true,
       {},
       [](ConsoleApp& c) {
         c.open("mini");
         c.open("mini-3");
         // Shares the first letters but is no mini window. The label has to be "mini" itself or
         // begin with "mini-", so this one must survive.
         c.open("minis");
         windows::reset_account_views(c.app());
         c.s.backend->pump();
         EXPECT_FALSE(c.s.backend->has_window("mini"));
         EXPECT_FALSE(c.s.backend->has_window("mini-3"));
         EXPECT_TRUE(c.s.backend->has_window("minis"));
         EXPECT_EQ(c.loaded("main"), (std::vector<std::string>{kEntry, kEntry}));
       }},
      {"returning to setup with closeToTray off removes main and the application runs on",
       true,
       {{"closeToTray", false}},
       [](ConsoleApp& c) {
         windows::return_to_setup(c.app());
         c.s.backend->pump();
         EXPECT_TRUE(c.s.backend->has_window("setup"));
         EXPECT_FALSE(c.s.backend->has_window("main"));
         // Removing `main` must not count as quitting, even with closeToTray off. An empty exit
         // code shows that the application goes on with `setup`.
         EXPECT_FALSE(c.s.backend->exit_code().has_value());
       }},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The settings are passed by value, so what the constructor adds does not reach the table.
    ConsoleApp c(test.onboarded, test.settings);
    test.run(c);
  }
}

TEST(ConsoleWindowsTest, ConsoleActionsAreCompactWithActionFirstAndNoNulls) {
  // What is absent is left out and not written as null: no files, no agent, and flags that are
  // false. A false "success" and a size of 0 are written, because there the value itself is the
  // news. Text keeps its Korean letters, while quotes and line breaks are escaped.
  const std::pair<ConsoleAction, const char*> cases[] = {
      {action::NewTask{}, R"({"action":"new-task"})"},
      {action::Search{}, R"({"action":"search"})"},
      {action::Settings{}, R"({"action":"settings"})"},
      {action::Navigate{"/agents/7?tab=files"}, R"({"action":"navigate","path":"/agents/7?tab=files"})"},
      {action::LaunchTask{"할 일 \"정리\"\n", {}, std::nullopt, false, false},
       R"({"action":"launch-task","text":"할 일 \"정리\"\n"})"},
      {action::LaunchTask{"t", {}, std::nullopt, true, false},
       R"({"action":"launch-task","text":"t","detached":true})"},
      {action::LaunchTask{"t", {{"f1", "a.pdf", 12}, {"f2", "b", 0}}, "agent-9", true, true},
       R"({"action":"launch-task","text":"t","files":[{"token":"f1","name":"a.pdf","size":12},)"
       R"({"token":"f2","name":"b","size":0}],"agentId":"agent-9","detached":true,"openMini":true})"},
      {action::AppUpdateReady{"0.2.0"}, R"({"action":"app-update-ready","version":"0.2.0"})"},
      {action::DownloadFinished{"a.zip", "/tmp/a.zip", false},
       R"({"action":"download-finished","name":"a.zip","path":"/tmp/a.zip","success":false})"},
      {action::NotificationResponse{"n1", std::nullopt, std::nullopt},
       R"({"action":"notification-response","id":"n1"})"},
      {action::NotificationResponse{"n1", "reply", "네"},
       R"({"action":"notification-response","id":"n1","button":"reply","text":"네"})"},
      {action::CallStart{"c1", "agent-9"}, R"({"action":"call-start","callId":"c1","agentId":"agent-9"})"},
      {action::CallEnd{"c1"}, R"({"action":"call-end","callId":"c1"})"},
  };
  // Compared as text and not as Json, so that the order of the keys is checked as well.
  for (const auto& [a, want] : cases) EXPECT_EQ(json::dump_compact(windows::to_json(a)), want);
}

TEST(ConsoleWindowsTest, ConsoleReadyIsTakenFromMainOnly) {
  struct Case {
    const char* name;
    const char* label;
    Json args;
    bool ready;
    std::vector<std::string> features;
    const char* error;  // a part of the rejection, or nullptr
  };
  // Put in before the call, so that a list replaced by an empty one can be told from a list left
  // alone.
  const std::vector<std::string> before = {"old"};
  // A missing or null "features" still makes the page ready, with an empty list. A list holding a
  // number is refused as a whole: the old list stays and the page is not ready. From `mini` the
  // call resolves without any effect.
  const Case cases[] = {
      {"features from main", "main", {{"features", {"new-task", "call"}}}, true, {"new-task", "call"}, nullptr},
      {"no features key", "main", Json::object(), true, {}, nullptr},
      {"null features", "main", {{"features", nullptr}}, true, {}, nullptr},
      {"from a mini window", "mini", {{"features", {"new-task"}}}, false, before, nullptr},
      {"features that are not texts", "main", {{"features", {1}}}, false, before, "invalid args `features`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ConsoleApp app;
    app.open("mini");
    {
      // The block gives the lock back before the call below, whose handler has to write the same
      // field.
      std::lock_guard lock(app.state().console_features_mu);
      app.state().console_features = before;
    }
    auto r = app.s.backend->call(c.label, "host_console_ready", c.args);
    if (c.error) {
      EXPECT_EQ(r.state, CallResult::State::Rejected);
      EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
    } else {
      EXPECT_EQ(r.state, CallResult::State::Resolved) << r.error;
      EXPECT_EQ(r.value, nullptr);
    }
    EXPECT_EQ(app.state().console_ready.load(), c.ready);
    std::lock_guard lock(app.state().console_features_mu);
    EXPECT_EQ(app.state().console_features, c.features);
  }
}

TEST(ConsoleWindowsTest, HostInfoNamesTheBridgeTheBundleAndWhatTheHostOffers) {
  // One host and the exact answer expected from it. The "@" in want marks where the service
  // address goes.
  struct Case {
    const char* name;
    std::optional<std::vector<std::string>> server;  // none: no notification server
    const char* dev_url;
    bool bundle;
    bool signed_in;
    const char* want;
  };
  // "notification-actions" appears only if the notification server lists "actions", and "gadget"
  // in every row. The version is that of the installed bundle, even when the page comes from a
  // development address, and null without a bundle. A user without an email has the key with null.
  const Case cases[] = {
      {"signed out, no server", std::nullopt, nullptr, true, false,
       R"({"bridgeVersion":2,"appVersion":"0.1.0","platform":"linux","environment":"dev","platformUrl":"@",)"
       R"("consoleVersion":"1.0.0","user":null,"features":["gadget"]})"},
      {"a server with actions, a development console", std::vector<std::string>{"body", "actions"},
       "http://localhost:3300", true, true,
       R"({"bridgeVersion":2,"appVersion":"0.1.0","platform":"linux","environment":"dev","platformUrl":"@",)"
       R"("consoleVersion":"1.0.0","user":{"sub":"u1","email":null,"name":"Ann"},)"
       R"("features":["notification-actions","gadget"]})"},
      {"a server without actions, no bundle", std::vector<std::string>{"body"}, "http://localhost:3300", false, false,
       R"({"bridgeVersion":2,"appVersion":"0.1.0","platform":"linux","environment":"dev","platformUrl":"@",)"
       R"("consoleVersion":null,"user":null,"features":["gadget"]})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StartupApp s;
    // The factory has to be in place before the start. It keeps its own copy of the capabilities,
    // so it does not depend on the row.
    if (c.server)
      s.notifications = [caps = *c.server](framework::plugins::MainDispatcher dispatch)
          -> Result<std::unique_ptr<framework::plugins::Notifications>> {
        return std::unique_ptr<framework::plugins::Notifications>(
            std::make_unique<framework::plugins::FakeNotifications>(std::move(dispatch), caps));
      };
    DevServiceHome dev(s.home);
    dev.write_settings(c.dev_url ? Json{{"consoleDevUrl", c.dev_url}} : Json::object());
    if (!c.bundle) std::filesystem::remove_all(dev.console_dir());
    ASSERT_TRUE(s.start().ok()) << s.log();
    if (c.signed_in) {
      auto& console = s.app->state<console::ConsoleState>();
      // The session is put in by hand under its lock, so the row needs no sign-in with the
      // service. The nullopt is the email and shows up as null.
      std::lock_guard lock(console.session_mu);
      console.session = auth::AuthSession{"at", "u1", std::nullopt, "Ann", "dev", {}};
    }
    // The page has to come from the console's own origin, which is the development address when
    // one is set.
    auto page = c.dev_url ? std::string(c.dev_url) + "/home" : std::string(kEntry);
    ASSERT_TRUE(framework::WindowBuilder(*s.app, "mini", framework::WebviewUrl::url(page)).build().ok());
    s.backend->pump();
    // Asked from `mini`, so the answer is shown not to be reserved for `main`.
    auto r = s.backend->call("mini", "host_info");
    ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
    std::string want = c.want;
    // The address belongs to this row's service and is known only now, so it is written into the
    // text before the comparison.
    want.replace(want.find('@'), 1, dev.service().service_url());
    EXPECT_EQ(r.value.dump(), want);
  }
}

}  // namespace
}  // namespace vantu::testing
