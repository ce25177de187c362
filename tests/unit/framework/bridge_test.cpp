// The road of a page call: frame, capability check, framework and plugin commands, the invoke handler, and the
// promise that every call is answered exactly once.

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>

#include "framework/page_api.hpp"
#include "framework/plugin.hpp"
#include "tests/unit/framework/fixture.hpp"

namespace vantu::framework::testing {
namespace {

using headless::CallResult;
using headless::InvokeOptions;
using State = CallResult::State;

// Matched against call names of the form plugin:echo|say. The plugin receives only the part after
// the bar, so on_command compares with "say" while refusals elsewhere still quote the full name.
class EchoPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "echo"; }
  bool on_command(App&, std::string_view command, Invocation& call) override {
    // Returning false declines without touching the responder, and the page then gets the "not
    // found" rejection.
    if (command != "say") return false;
    call.responder->resolve({{"plugin", "echo"}, {"args", std::get<Json>(call.payload)}});
    return true;
  }
};

class BridgeTest : public HeadlessApp {
 protected:
  void SetUp() override {
    builder_.plugin(std::make_shared<EchoPlugin>());
    // Each command is recorded before it is decided on, so handled_ shows that a call got this far
    // even when the handler then declines or throws.
    builder_.invoke_handler([this](Invocation& call) {
      handled_.push_back(call.command);
      if (call.command == "ping") {
        EXPECT_EQ(call.window ? call.window->label() : "", call.window_label);
        // A payload object without "n" answers 0. With {"n": 3} the page gets {"pong": 3}.
        call.responder->resolve({{"pong", std::get<Json>(call.payload).value("n", 0)}});
        return true;
      }
      if (call.command == "throws") throw std::runtime_error("boom");
      if (call.command == "drops") return true;  // claims the call, then loses the responder
      // Only the first answer may count: the page must see 1, with neither the 2 nor the rejection
      // after it.
      if (call.command == "twice") {
        call.responder->resolve(1);
        call.responder->resolve(2);
        call.responder->reject("late");
        return true;
      }
      if (call.command == "bytes") {
        const auto& body = std::get<Bytes>(call.payload);
        call.responder->resolve_bytes(Bytes(body.rbegin(), body.rend()));
        return true;
      }
      return false;
    });
    // Grants use the full command name. "unknown", "plugin:echo|nothing" and "plugin:nobody|x" are
    // granted although nobody answers them, so their failure must come from dispatch and not from
    // the check. "settings_get", "Ping" and "plugin:event|unlisten" are left out on purpose,
    // because the table below expects them to be refused.
    for (const char* c : {"ping", "unknown", "throws", "drops", "twice", "bytes", "plugin:echo|say",
                          "plugin:echo|nothing", "plugin:nobody|x", "plugin:event|listen"})
      allow("palette", c);
    start();
    open("palette");
  }

  std::vector<std::string> handled_;
};

// The error text tells which stage stopped the call: "from a sub-frame" is the frame, "not allowed
// by ACL" the capability check, "not found" dispatch. The sub-frame row uses a granted command, so
// its refusal cannot be put down to a missing grant.
TEST_F(BridgeTest, CallsPassFrameThenCapabilityThenDispatch) {
  struct Case {
    const char* name;
    std::string label;
    std::string command;
    InvokeOptions options;
    State state;
    std::string error;
    bool reaches_handler;
  };
  const std::vector<Case> cases = {
      {"granted and answered", "palette", "ping", {}, State::Resolved, "", true},
      {"sub-frame refused before the check", "palette", "ping", sub_frame(), State::Rejected,
       "Command ping not allowed from a sub-frame", false},
      {"not granted to the window",
       "palette",
       "settings_get",
       {},
       State::Rejected,
       "Command settings_get not allowed by ACL",
       false},
      {"granted name with other case is not granted",
       "palette",
       "Ping",
       {},
       State::Rejected,
       "Command Ping not allowed by ACL",
       false},
      {"granted to another origin only", "palette", "ping", from_url("https://evil.example/"), State::Rejected,
       "Command ping not allowed by ACL", false},
      {"granted but the handler declines",
       "palette",
       "unknown",
       {},
       State::Rejected,
       "Command unknown not found",
       true},
      {"plugin command", "palette", "plugin:echo|say", {}, State::Resolved, "", false},
      {"plugin declines",
       "palette",
       "plugin:echo|nothing",
       {},
       State::Rejected,
       "Command plugin:echo|nothing not found",
       false},
      {"no such plugin", "palette", "plugin:nobody|x", {}, State::Rejected, "Command plugin:nobody|x not found", false},
      {"framework command under the same check",
       "palette",
       "plugin:event|unlisten",
       {},
       State::Rejected,
       "Command plugin:event|unlisten not allowed by ACL",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows share one fixture, so a command recorded by an earlier row would otherwise count as
    // reaching the handler in this one.
    handled_.clear();
    CallResult r = backend_->call(c.label, c.command, {{"n", 7}}, c.options);
    EXPECT_EQ(r.state, c.state);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.answers, 1);
    EXPECT_EQ(!handled_.empty(), c.reaches_handler);
  }
}

TEST_F(BridgeTest, CheckSeesLabelPageUrlAndFullCommandName) {
  checked_.clear();
  backend_->call("palette", "plugin:echo|say");
  ASSERT_EQ(checked_.size(), 1u);
  // An entry is the window label, the page URL and the command, separated by spaces. The command
  // keeps its plugin prefix here, although the plugin itself is handed just "say".
  EXPECT_EQ(checked_[0], "palette vantu://localhost/__vantu/page plugin:echo|say");
}

TEST_F(BridgeTest, AnswersReachThePageWithTheirValues) {
  EXPECT_EQ(backend_->call("palette", "ping", {{"n", 3}}).value, Json({{"pong", 3}}));
  EXPECT_EQ(backend_->call("palette", "plugin:echo|say", {{"a", 1}}).value,
            Json({{"plugin", "echo"}, {"args", {{"a", 1}}}}));

  // The body holds a 0 and a 255 so that text handling or cutting at a zero byte would show, and
  // the handler reverses it so that a plain echo of the request cannot pass.
  auto bytes = backend_->invoke_bytes("palette", "bytes", Bytes{1, 2, 3, 0, 255});
  backend_->pump_until([&] { return bytes->done(); });
  EXPECT_EQ(bytes->result().bytes, (Bytes{255, 0, 3, 2, 1}));
}

TEST_F(BridgeTest, EveryCallIsAnsweredExactlyOnce) {
  struct Case {
    const char* command;
    State state;
    std::string error;
    Json value;
  };
  // An exception thrown in the handler itself carries its message into the rejection, while a
  // responder lost without an answer yields the fixed "dropped" text.
  const std::vector<Case> cases = {
      {"throws", State::Rejected, "Command throws failed: boom", nullptr},
      {"drops", State::Rejected, "Command drops was dropped without an answer", nullptr},
      {"twice", State::Resolved, "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    CallResult r = backend_->call("palette", c.command);
    backend_->pump();
    EXPECT_EQ(r.state, c.state);
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.answers, 1);
  }
}

// The request names a granted command, yet it must fail before the capability check runs, so both
// logs stay empty.
TEST_F(BridgeTest, MalformedRequestIsRefusedWithoutReachingAnyone) {
  auto r = backend_->invoke_raw("palette", "{\"cmd\":\"ping\"}");
  backend_->pump();
  EXPECT_EQ(r->result().state, State::Rejected);
  EXPECT_TRUE(handled_.empty());
  EXPECT_TRUE(checked_.empty());
}

// Asynchronous commands answer in the order they finish, not the order they were called, once each.
class AsyncBridgeTest : public HeadlessApp {};

TEST_F(AsyncBridgeTest, AnswersArriveInCompletionOrder) {
  // The latches fix the order without sleeping: "slow" waits on the first, and "fast" releases the
  // second once it has answered. Tasks hold them by reference, so they must outlive that use.
  std::latch first_may_finish(1), second_done(1);
  std::vector<std::string> order;
  builder_.invoke_handler([&](Invocation& call) {
    if (call.command != "slow" && call.command != "fast") return false;
    // The call is copied into the task because the handler returns before the answer is given.
    // Returning true claims the call while it is still open.
    call.app->spawn([&, call]() mutable {
      if (call.command == "slow") first_may_finish.wait();
      call.responder->resolve(call.command);
      if (call.command == "fast") second_done.count_down();
      call.responder->reject("again");  // ignored: the first answer won
    });
    return true;
  });
  allow("main", "slow");
  allow("main", "fast");
  start();
  open("main");

  auto slow = backend_->invoke("main", "slow");
  auto fast = backend_->invoke("main", "fast");
  // This blocks without pumping, so it relies on "fast" running while "slow" is parked on its
  // latch. Tasks run strictly one after another would hang here.
  second_done.wait();
  ASSERT_TRUE(backend_->pump_until([&] { return fast->done(); }));
  // This cannot race, since "slow" stays blocked until the count_down below.
  EXPECT_FALSE(slow->done());
  first_may_finish.count_down();
  ASSERT_TRUE(backend_->pump_until([&] { return slow->done(); }));
  // One more pump lets a late second answer arrive before the answers are counted.
  backend_->pump();
  EXPECT_EQ(fast->result().value, "fast");
  EXPECT_EQ(slow->result().value, "slow");
  EXPECT_EQ(fast->result().answers, 1);
  EXPECT_EQ(slow->result().answers, 1);
}

TEST_F(AsyncBridgeTest, ExceptionInsideAnAsyncTaskStillRejectsOnce) {
  builder_.invoke_handler([&](Invocation& call) {
    call.app->spawn([call]() mutable {
      // Unlike a throw in the handler itself, "task failed" never reaches the page. It gets the
      // "dropped" rejection.
      auto keep = std::move(call);  // the task owns the call; the throw unwinds it
      throw std::runtime_error("task failed");
    });
    return true;
  });
  allow("main", "job");
  start();
  open("main");
  auto r = backend_->invoke("main", "job");
  ASSERT_TRUE(backend_->pump_until([&] { return r->done(); }));
  backend_->pump();
  EXPECT_EQ(r->result().state, State::Rejected);
  EXPECT_EQ(r->result().error, "Command job was dropped without an answer");
  EXPECT_EQ(r->result().answers, 1);
}

// The handler would resolve any command, so the error can only come from the check stage, which
// refuses when no check is there.
TEST_F(AsyncBridgeTest, NoCapabilityCheckRefusesEverything) {
  builder_.invoke_handler([](Invocation& call) {
    call.responder->resolve(true);
    return true;
  });
  auto built = builder_.build(Context{}, backend_);
  ASSERT_TRUE(built.ok());
  app_ = *built;
  ASSERT_TRUE(app_->start().ok());
  open("main");
  EXPECT_EQ(backend_->call("main", "anything").error, "Command anything not allowed by ACL");
}

// Only pages of our own origins get the page API and the bridge: each scheme's localhost origin from the start,
// plus the origin of a development address while the application says one is in force.
TEST(PageOriginsTest, OwnOriginsAndTheDevelopmentOriginWhileInForce) {
  auto backend = std::make_shared<headless::HeadlessBackend>();
  Builder b;
  b.register_uri_scheme("vantu", [](App&, SchemeRequest, SchemeResponder) {});
  auto built = b.build(Context{}, backend);
  ASSERT_TRUE(built.ok());
  App& app = **built;
  // The lists are compared as vectors, so order counts: these two first, then the development
  // origin.
  const std::vector<std::string> own = {"vantu-app://localhost", "vantu://localhost"};
  EXPECT_EQ(backend->page_origins(), own);  // before any window exists

  // An accepted address is cut down to its origin: scheme and host in lower case, path, query and
  // fragment gone, and the default port dropped. So port 80 on http and 443 on https vanish, while
  // 8443 stays. An origin that is already ours is accepted but not listed twice.
  struct Case {
    std::optional<std::string> url;
    bool accepted;
    std::optional<std::string> origin;  // the development origin it leaves
  } cases[] = {
      {"HTTP://LocalHost:3300/index.html?x#y", true, "http://localhost:3300"},
      {"http://127.0.0.1:80/", true, "http://127.0.0.1"},
      {"https://dev.example:443", true, "https://dev.example"},
      {"https://dev.example:8443/app", true, "https://dev.example:8443"},
      {"http://[::1]:5173/", true, "http://[::1]:5173"},
      {"vantu://localhost/", true, std::nullopt},  // ours already
      {std::nullopt, true, std::nullopt},
      {"localhost:3300", false, std::nullopt},
      {"http://user@localhost:3300/", false, std::nullopt},
      {"http:///path", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.value_or("(none)"));
    // With an origin already in force, each row also shows that the old one goes away. That holds
    // for refused addresses too: they leave no development origin, not the previous one.
    ASSERT_TRUE(app.set_development_origin("http://localhost:1/").ok());  // something to replace
    EXPECT_EQ(app.set_development_origin(c.url).ok(), c.accepted);
    auto expected = own;
    if (c.origin) expected.push_back(*c.origin);
    EXPECT_EQ(backend->page_origins(), expected);
    EXPECT_EQ(app.page_origins(), expected);
  }
}

TEST_F(BridgeTest, PageApiScriptsComeFirstAndAreCounted) {
  WindowOptions o = options("main", "vantu://localhost/");
  o.initialization_scripts = {"window.__own = 1;"};
  ASSERT_TRUE(app_->create_window(o).ok());
  const auto recipe = backend_->window("main").recipe;
  // If there were two global scripts, this would be 3, scripts would hold 4, and the window's own
  // script would sit last at index 3.
  EXPECT_EQ(recipe.page_api_scripts, 1 + page_api::global_scripts().size());
  EXPECT_EQ(recipe.scripts.size(), recipe.page_api_scripts + 1);
  EXPECT_EQ(recipe.scripts.back(), "window.__own = 1;");
}

}  // namespace
}  // namespace vantu::framework::testing
