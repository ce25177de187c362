// Who may call what, played as pages call: the assembled application on the headless backend, each call passing
// the frame check, the window grants and the dispatcher, with the texts a page receives.
#include <gtest/gtest.h>

#include "framework/window.hpp"
#include "tests/integration/startup/startup_fixture.hpp"

namespace vantu::testing {
namespace {

using framework::headless::CallResult;
using framework::headless::InvokeOptions;

std::string acl(const std::string& command) { return "Command " + command + " not allowed by ACL"; }

class CallRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app.start().ok());
    for (const char* label : {"mini-3", "minis", "Mini"}) open(label);
  }
  void open(const std::string& label) {
    auto w = framework::WindowBuilder(*app.app, label, framework::WebviewUrl::url("vantu://localhost/")).build();
    ASSERT_TRUE(w.ok()) << label;
    app.backend->pump();
  }
  // The page's answer: the resolved JSON as text, or the rejection.
  std::string answer(const std::string& label, const std::string& command, InvokeOptions options = {}) {
    CallResult r = app.backend->call(label, command, framework::Json::object(), options);
    EXPECT_EQ(r.answers, 1) << label << " " << command;
    return r.state == CallResult::State::Rejected ? r.error : "resolved";
  }
  // Through the settings writer, as the console's settings page changes it.
  void set_dev_url(std::optional<std::string> url) {
    ASSERT_TRUE(state::update_settings(app.state(), [&](state::Settings& s) { s.console_dev_url = url; }));
  }

  StartupApp app;
};

TEST_F(CallRoadTest, GrantsFollowTheWindowAndThePage) {
  struct Case {
    std::string label;
    std::optional<std::string> url;  // none: the window's own page
    std::string command;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"setup", {}, "app_state", "resolved"},
      {"setup", {}, "console_status", "resolved"},
      {"setup", {}, "auth_cancel_login", "resolved"},
      {"setup", {}, "palette_query", acl("palette_query")},
      {"setup", {}, "nope", acl("nope")},
      {"palette",
       {},
       "palette_query",
       "invalid args `query` for command `palette_query`: command palette_query missing required key query"},
      {"palette", {}, "app_state", acl("app_state")},
      {"launcher",
       {},
       "launcher_run",
       "invalid args `run` for command `launcher_run`: command launcher_run missing required key run"},
      {"gadget", {}, "gadget_sample", "resolved"},
      {"mini-3", {}, "host_accounts", "resolved"},
      {"minis", {}, "host_accounts", acl("host_accounts")},
      {"Mini", {}, "host_accounts", acl("host_accounts")},
      // A console window showing a page from elsewhere holds no grant.
      {"mini-3", "https://example.com/", "host_accounts", acl("host_accounts")},
      // No development console address in force: its origin is just another remote page.
      {"mini-3", "http://localhost:3300/agents", "host_accounts", acl("host_accounts")},
  };
  for (const auto& c : cases) {
    InvokeOptions options;
    options.url = c.url;
    EXPECT_EQ(answer(c.label, c.command, options), c.want) << c.label << " " << c.url.value_or("") << " " << c.command;
  }
  for (const char* name :
       {"host_runtime_start", "host_runtime_status", "host_runtime_stop", "runtime_start", "runtime_status"}) {
    for (const char* label : {"setup", "palette", "mini-3"}) EXPECT_EQ(answer(label, name), acl(name)) << label;
  }
}

TEST_F(CallRoadTest, DevelopmentOriginOnlyWhileTheConsoleAddressPointsThere) {
  set_dev_url("http://localhost:3300");
  struct Case {
    std::string url;
    bool granted;
  };
  const Case cases[] = {
      {"http://localhost:3300/", true},    {"http://localhost:3300/agents/7?tab=runs#top", true},
      {"https://localhost:3300/", false},  {"http://localhost:3301/", false},
      {"http://127.0.0.1:3300/", false},  // granted in the table, but not the address in force
      {"http://example.com:3300/", false},
  };
  for (const auto& c : cases) {
    InvokeOptions options;
    options.url = c.url;
    EXPECT_EQ(answer("mini-3", "host_accounts", options), c.granted ? "resolved" : acl("host_accounts")) << c.url;
  }
  set_dev_url(std::nullopt);
  InvokeOptions options;
  options.url = "http://localhost:3300/";
  EXPECT_EQ(answer("mini-3", "host_accounts", options), acl("host_accounts"));
}

TEST_F(CallRoadTest, ACallFromASubFrameIsRefusedBeforeAnythingElse) {
  InvokeOptions options;
  options.top_frame = false;
  const std::string refused = answer("setup", "app_state", options);
  EXPECT_NE(refused, "resolved");
  EXPECT_NE(refused.find("app_state"), std::string::npos);
}

}  // namespace
}  // namespace vantu::testing
