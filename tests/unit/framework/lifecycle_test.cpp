// Start-up order, exit requests, restart, the main-thread hand-off, timers and managed state.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <future>
#include <thread>

#include "framework/plugin.hpp"
#include "framework/runtime.hpp"
#include "tests/unit/framework/fixture.hpp"

namespace vantu::framework::testing {
namespace {

using namespace std::chrono_literals;

// Writes its setup and ready calls into a log owned by the test, so that the order across several
// plugins and hooks can be compared as one list. The log is held by reference and must outlive the
// plugin.
class RecordingPlugin final : public Plugin {
 public:
  RecordingPlugin(std::string name, std::vector<std::string>& log, bool end_start = false)
      : name_(std::move(name)), log_(log), end_start_(end_start) {}
  std::string_view name() const override { return name_; }
  Status setup(App& app, const Json& config) override {
    log_.push_back("setup " + name_ + " " + config.dump());
    // Setup still returns success after this, so it is the exit request, not an error, that cuts
    // the start short.
    if (end_start_) app.exit(0);
    return {};
  }
  void on_run_event(App&, RunEvent& event) override {
    if (std::holds_alternative<RunReady>(event)) log_.push_back("ready " + name_);
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  bool end_start_;
};

class LifecycleTest : public HeadlessApp {};

TEST_F(LifecycleTest, PluginsSetUpInOrderWithTheirConfigThenMenuThenSetupThenReady) {
  std::vector<std::string> log;
  builder_.plugin(std::make_shared<RecordingPlugin>("single-instance", log))
      .plugin(std::make_shared<RecordingPlugin>("deep-link", log))
      .menu([&](App&) -> Result<Menu> {
        log.emplace_back("menu");
        return Menu{{MenuItem::submenu("File", {MenuItem::normal("quit", "Quit", "CmdOrCtrl+Q")})}};
      })
      .setup([&](App&) -> Status {
        log.emplace_back("setup hook");
        return {};
      });
  Context ctx = context();
  // Config is looked up by plugin name. The other plugin has no entry and is handed null, hence
  // "setup single-instance null" in the log.
  ctx.plugin_config["deep-link"] = Json::parse(R"({"desktop":{"schemes":["vantu"]}})");
  // Built by hand because the fixture's start() makes its own context, which would lack the plugin
  // config.
  auto app = builder_.build(ctx, backend_);
  ASSERT_TRUE(app.ok());
  app_ = *app;
  ASSERT_TRUE(app_->start([&](App&, RunEvent& e) {
                    if (std::holds_alternative<RunReady>(e)) log.emplace_back("ready app");
                  })
                  .ok());
  EXPECT_EQ(log, (std::vector<std::string>{"setup single-instance null",
                                           R"(setup deep-link {"desktop":{"schemes":["vantu"]}})", "menu", "setup hook",
                                           "ready single-instance", "ready deep-link", "ready app"}));
  backend_->pump();
  ASSERT_TRUE(backend_->app_menu().has_value());
  // The item sits inside the File submenu, so finding it also shows that the search goes into
  // submenus.
  EXPECT_NE(find_menu_item(*backend_->app_menu(), "quit"), nullptr);
}

TEST_F(LifecycleTest, VersionNameAndIdentifierQueriesAnswerFromTheContext) {
  for (const char* c : {"plugin:app|version", "plugin:app|name", "plugin:app|identifier"}) allow("setup", c);
  start();
  open("setup");
  EXPECT_EQ(backend_->call("setup", "plugin:app|version").value, "0.1.0");
  EXPECT_EQ(backend_->call("setup", "plugin:app|name").value, "vantu");
  EXPECT_EQ(backend_->call("setup", "plugin:app|identifier").value, "io.vantu.desktop");
  // The grants above name only the label "setup", so the same command under another label is
  // refused.
  EXPECT_EQ(backend_->call("main", "plugin:app|version").error, "Command plugin:app|version not allowed by ACL");
}

TEST_F(LifecycleTest, APluginMayEndStartBeforeTheSetupHook) {
  std::vector<std::string> log;
  builder_.plugin(std::make_shared<RecordingPlugin>("single-instance", log, true)).setup([&](App&) -> Status {
    log.emplace_back("setup hook");
    return {};
  });
  // The fixture's start() expects success, so an exit asked for during plugin setup must not be
  // reported as a start error.
  start();
  backend_->pump();
  // Neither "setup hook" nor "ready single-instance" may follow: the start stops right after the
  // plugin's setup.
  EXPECT_EQ(log, std::vector<std::string>{"setup single-instance null"});
  EXPECT_EQ(backend_->exit_code(), 0);
}

TEST_F(LifecycleTest, BuildRefusesDuplicatePluginsAndSchemes) {
  std::vector<std::string> log;
  Builder twice;
  twice.plugin(std::make_shared<RecordingPlugin>("dialog", log))
      .plugin(std::make_shared<RecordingPlugin>("dialog", log));
  EXPECT_FALSE(twice.build(context(), backend_).ok());
  Builder scheme;
  // The framework's own scheme cannot be registered a second time, so one registration by the
  // application is enough to make the build fail.
  scheme.register_uri_scheme(std::string(kAppScheme), [](App&, SchemeRequest, SchemeResponder) {});
  EXPECT_FALSE(scheme.build(context(), backend_).ok());
}

TEST_F(LifecycleTest, SetupFailureEndsTheRunAsAFatalError) {
  builder_.setup([](App&) -> Status { return Error("cannot create folders"); });
  auto app = builder_.build(context(), backend_);
  ASSERT_TRUE(app.ok());
  app_ = *app;
  ::testing::internal::CaptureStderr();
  // Unlike start(), which hands the error back, run() prints it to stderr and turns it into exit
  // code 101.
  EXPECT_EQ(app_->run(), 101);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("Failed to setup app: cannot create folders\n"),
            std::string::npos);
}

TEST_F(LifecycleTest, SetupFailureStopsStartWithItsError) {
  // The inner error is the cause. The full text joins the two from the outside in, with a colon
  // between them.
  builder_.setup([](App&) -> Status { return Error("cannot create folders", Error("permission denied")); });
  auto app = builder_.build(context(), backend_);
  ASSERT_TRUE(app.ok());
  app_ = *app;
  bool ready = false;
  // The flag only ever goes from false to true, so a ready event at any moment of the start would
  // be noticed.
  auto st = app_->start([&](App&, RunEvent& e) { ready = ready || std::holds_alternative<RunReady>(e); });
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "cannot create folders: permission denied");
  EXPECT_FALSE(ready);
}

TEST_F(LifecycleTest, ExitWithoutCodeMayBePreventedExitWithCodeEndsTheRun) {
  std::vector<std::string> seen;
  // The handler tries to prevent every request, with or without a code, so the test shows which of
  // them the app lets it keep.
  start([&](App&, RunEvent& e) {
    if (auto* req = std::get_if<RunExitRequested>(&e)) {
      seen.push_back(req->code ? "request " + std::to_string(*req->code) : "request");
      req->prevent_exit();  // only a request without a code can be kept
    } else if (auto* ex = std::get_if<RunExit>(&e)) {
      seen.push_back("exit " + std::to_string(ex->code));
    }
  });
  app_->request_exit();
  backend_->pump();
  EXPECT_FALSE(backend_->exit_code().has_value());
  EXPECT_FALSE(app_->exiting());

  // The last window going away asks to exit without a code, too.
  open("main");
  backend_->user_close("main");
  backend_->pump();
  EXPECT_FALSE(backend_->exit_code().has_value());

  app_->exit(0);
  backend_->pump();
  EXPECT_EQ(backend_->exit_code(), 0);
  EXPECT_TRUE(app_->exiting());
  // The first two entries are request_exit and the closed window, both prevented. The third
  // carries code 0, so preventing it has no effect and "exit 0" follows. The later exit(3) adds
  // nothing, as the exit code stays 0.
  EXPECT_EQ(seen, (std::vector<std::string>{"request", "request", "request 0", "exit 0"}));

  app_->exit(3);  // already ending: nothing more happens
  backend_->pump();
  EXPECT_EQ(backend_->exit_code(), 0);
}

TEST_F(LifecycleTest, RunReturnsTheExitCodeAndRestartEndsTheLoop) {
  auto app = builder_.build(context(), backend_);
  ASSERT_TRUE(app.ok());
  app_ = *app;
  std::vector<std::size_t> seen;
  EXPECT_EQ(app_->run([&](App& app, RunEvent& e) {
    seen.push_back(e.index());
    // The main thread is inside this handler and waits for the join, so exit called from another
    // thread must return without waiting for the main thread. Otherwise neither thread could go
    // on.
    if (std::holds_alternative<RunReady>(e)) std::thread([&] { app.exit(7); }).join();
  }),
            7);
  EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1, 2}));  // ready, exit requested, exit

  // The run above already ended the first backend with code 7, so the restart gets a backend of
  // its own with no exit code yet.
  auto other = std::make_shared<headless::HeadlessBackend>();
  Builder b;
  auto app2 = b.build(context(), other);
  ASSERT_TRUE(app2.ok());
  ASSERT_TRUE((*app2)->start().ok());
  (*app2)->restart();
  EXPECT_TRUE(other->restarted());
  EXPECT_EQ(other->exit_code(), 0);
}

TEST_F(LifecycleTest, RunOnMainSyncRunsInlineOnTheMainThreadAndWaitsElsewhere) {
  start();
  const auto main_id = std::this_thread::get_id();
  bool ran = false;
  // Only this thread pumps, so work that was queued and waited for here would never run. That is
  // why the call must notice the main thread and run the work directly.
  app_->run_on_main_sync([&] { ran = std::this_thread::get_id() == main_id; });
  EXPECT_TRUE(ran);  // no pump needed: it ran inline

  std::atomic<bool> ran_elsewhere{false};
  std::thread::id ran_on;
  std::thread worker([&] {
    app_->run_on_main_sync([&] {
      ran_on = std::this_thread::get_id();
      // Set last, because it ends the pumping below; by then ran_on already holds its value.
      ran_elsewhere = true;
    });
  });
  // The worker is blocked until the main thread runs its work, so the pumping has to come before
  // the join. Joining first would leave both threads waiting.
  ASSERT_TRUE(backend_->pump_until([&] { return ran_elsewhere.load(); }));
  worker.join();  // returns once the main thread ran the work
  EXPECT_EQ(ran_on, main_id);
  EXPECT_TRUE(app_->is_main_thread());
}

TEST_F(LifecycleTest, TimersRunOnTheInjectedClockAndCancel) {
  ManualClock clock;
  auto scheduler = std::make_shared<ManualScheduler>(clock);
  // The runtime options go into the builder, so they must be set before start. Time then moves
  // only through advance, and 600 seconds pass without real waiting.
  builder_.runtime(RuntimeOptions{2, 1, scheduler});
  start();
  std::atomic<int> fired{0};
  app_->after(600s, [&] { fired += 1; });
  // Adds 100 rather than 1, so a cancelled timer that fired anyway could be told from the other
  // one in the total.
  auto cancelled = app_->after(10s, [&] { fired += 100; });
  EXPECT_TRUE(app_->cancel_timer(cancelled));
  scheduler->advance(599s);
  // At 599 seconds the cancelled timer's 10 seconds are long past and the other has one second
  // left. Draining first means that any callback already handed to the pool would have been
  // counted before the check.
  app_->runtime().shutdown();  // drains the pool
  EXPECT_EQ(fired.load(), 0);
  scheduler->advance(1s);  // due after shutdown: dropped
  EXPECT_EQ(fired.load(), 0);
}

TEST_F(LifecycleTest, TimerFiresWhenDue) {
  ManualClock clock;
  auto scheduler = std::make_shared<ManualScheduler>(clock);
  builder_.runtime(RuntimeOptions{1, 1, scheduler});
  start();
  std::atomic<int> fired{0};
  app_->after(20s, [&] { fired += 1; });
  scheduler->advance(20s);
  // The callback may still be waiting in the pool when advance returns. Shutdown drains the pool,
  // so the count is final when it is read.
  app_->runtime().shutdown();
  EXPECT_EQ(fired.load(), 1);
}

struct Settings {
  int n = 0;
};
// No test registers this type, so a lookup for it has to miss.
struct Never {};

TEST_F(LifecycleTest, ManagedStateFirstRegistrationWinsAndAMissingTypeIsFatal) {
  // In this style the death test runs the test program anew for its child instead of only forking,
  // which matters in a process that may already have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  start();
  EXPECT_TRUE(app_->manage(std::make_shared<Settings>(Settings{1})));
  // The second object is refused and not swapped in, so n stays 1.
  EXPECT_FALSE(app_->manage(std::make_shared<Settings>(Settings{2})));
  EXPECT_EQ(app_->state<Settings>().n, 1);
  EXPECT_EQ(app_->try_state<Never>(), nullptr);
  // try_state answers a missing type with null, while state ends the process and names the type.
  // The parentheses are escaped because the expected text is a regular expression.
  EXPECT_DEATH(app_->state<Never>(), "vantu::framework::testing::\\(anonymous namespace\\)::Never");
}

// The loopback listener of sign-in lives on the runtime's executor.
TEST(RuntimeTest, ExecutorServesSockets) {
  namespace asio = boost::asio;
  Runtime runtime(RuntimeOptions{2, 1, nullptr});
  // Port 0 lets the system pick a free port, which the client then reads from local_endpoint.
  asio::ip::tcp::acceptor acceptor(runtime.executor(), {asio::ip::make_address("127.0.0.1"), 0});
  std::promise<std::string> accepted;
  acceptor.async_accept([&](const boost::system::error_code& ec, asio::ip::tcp::socket peer) {
    // A failed accept passes on its error text, so the test fails at the comparison with a reason
    // instead of running into the timeout.
    accepted.set_value(ec ? ec.message() : peer.remote_endpoint().address().to_string());
  });
  // This context is never run: connect blocks on its own, so only the accepting side depends on
  // the runtime's threads.
  asio::io_context client_io;
  asio::ip::tcp::socket client(client_io);
  client.connect(acceptor.local_endpoint());
  auto result = accepted.get_future();
  // The wait has a limit because get() alone would hang for good if the executor never ran the
  // accept handler.
  ASSERT_EQ(result.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(result.get(), "127.0.0.1");
  acceptor.close();
  runtime.shutdown();
}

}  // namespace
}  // namespace vantu::framework::testing
