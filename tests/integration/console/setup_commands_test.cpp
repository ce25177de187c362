// The set-up window's commands, called as its page calls them, on the whole application over the headless backend.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "src/console/auth.hpp"
#include "src/console/console_state.hpp"
#include "tests/integration/startup/startup_fixture.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using framework::headless::CallResult;

// Calls app_state, settings_get, settings_save and setup_complete as the set-up page and checks
// both the answer and what is left in memory, on disk and in the windows. Each test gets a freshly
// started application. Sessions, notices and settings are planted directly in the shared state,
// with no real sign-in, each under its own mutex, which is released before the next command is
// called. The session built here has no name, so the page sees null for it, and its environment
// decides whether it counts as signed in.
auth::AuthSession session_of(std::string environment) {
  auth::AuthSession s;
  s.access_token = "at";
  s.sub = "user-1";
  s.email = "a@example.com";
  s.environment = std::move(environment);
  return s;
}

class SetupCommandsTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can rely on a started
  // application.
  void SetUp() override { ASSERT_TRUE(app.start().ok()); }

  CallResult call(std::string_view command, Json args = Json::object()) {
    return app.backend->call("setup", command, std::move(args));
  }
  void sign_in(std::string environment = "dev") {
    std::lock_guard lock(app.app->state<console::ConsoleState>().session_mu);
    app.app->state<console::ConsoleState>().session = session_of(std::move(environment));
  }
  // True for a session of any environment. Whether it belongs to the current one is decided by the
  // commands, not here.
  bool signed_in() {
    std::lock_guard lock(app.app->state<console::ConsoleState>().session_mu);
    return app.app->state<console::ConsoleState>().session.has_value();
  }

  StartupApp app;
};

TEST_F(SetupCommandsTest, AppStateReportsTheSessionOfTheCurrentEnvironmentOnly) {
  CallResult r = call("app_state");
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_EQ(r.value["user"], nullptr);
  EXPECT_EQ(r.value["notice"], nullptr);
  EXPECT_EQ(r.value["onboardingCompleted"], false);
  EXPECT_EQ(r.value["environment"], "dev");
  EXPECT_EQ(r.value["platform"], "linux");
  EXPECT_EQ(r.value["version"], "0.1.0");
  EXPECT_TRUE(r.value["restoring"].is_boolean());

  // There is a session in memory, but the application is on dev, so the page must see nobody
  // signed in.
  sign_in("staging");
  EXPECT_EQ(call("app_state").value["user"], nullptr);

  sign_in("dev");
  {
    std::lock_guard lock(app.app->state<console::ConsoleState>().notice_mu);
    app.app->state<console::ConsoleState>().notice = console::Notice::SessionExpired;
  }
  r = call("app_state");
  EXPECT_EQ(r.value["user"].dump(), R"({"sub":"user-1","email":"a@example.com","name":null})");
  EXPECT_EQ(r.value["notice"], "sessionExpired");
  EXPECT_EQ(call("app_state").value["notice"], "sessionExpired");  // reading leaves it in place
}

TEST_F(SetupCommandsTest, SettingsGetAnswersTheRecordWithNonFiniteNumbersAsNull) {
  {
    std::unique_lock lock(app.state().settings_mu);
    // JSON cannot express infinity, so the first coordinate has to come out as null while 12.5
    // beside it is kept.
    app.state().settings.call_island["HDMI-1"] = {std::numeric_limits<double>::infinity(), 12.5};
  }
  CallResult r = call("settings_get");
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  // The full record is sent, so adding or removing a setting changes this count.
  EXPECT_EQ(r.value.size(), 31u);
  EXPECT_EQ(r.value["callIsland"].dump(), R"({"HDMI-1":[null,12.5]})");
}

TEST_F(SetupCommandsTest, SettingsSaveReplacesTheWholeRecordAndDropsTheSessionOfAnotherEnvironment) {
  // Keys left out take their defaults, not their current values.
  {
    std::unique_lock lock(app.state().settings_mu);
    // false differs from the default. If saving merged with the current values, closeToTray would
    // come back false below; it comes back true.
    app.state().settings.close_to_tray = false;
  }
  sign_in();
  CallResult r = call("settings_save", {{"settings", {{"onboardingCompleted", true}}}});
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_EQ(r.value["onboardingCompleted"], true);
  EXPECT_EQ(r.value["closeToTray"], true);
  EXPECT_TRUE(signed_in()) << "same environment: the session stays";
  EXPECT_NE(read_file(app.home.config() / "settings.json").find("\"onboardingCompleted\": true"), std::string::npos);

  Json other = r.value;
  // The environment's name stays "dev". A different realm alone is enough to make it another
  // environment and end the session.
  other["environment"]["keycloakRealm"] = "other";
  r = call("settings_save", {{"settings", other}});
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_FALSE(signed_in());
}

TEST_F(SetupCommandsTest, SettingsSaveRefusesWhatDoesNotReadOrCannotBeWritten) {
  struct Case {
    Json args;
    const char* error;
  };
  const Case cases[] = {
      {Json::object(),
       "invalid args `settings` for command `settings_save`: command settings_save missing required key settings"},
      {{{"settings", {{"authRedirect", "deep-link"}}}},
       "invalid args `settings` for command `settings_save`: unknown variant `deep-link`, expected `loopback` or "
       "`deepLink`"},
  };
  for (const auto& c : cases) {
    CallResult r = call("settings_save", c.args);
    EXPECT_EQ(r.state, CallResult::State::Rejected);
    EXPECT_EQ(r.error, c.error);
  }
  // The same key with the accepted spelling goes through, so the refusal above was about the value
  // and not the key.
  EXPECT_EQ(call("settings_save", {{"settings", {{"authRedirect", "deepLink"}}}}).state, CallResult::State::Resolved);

  // A write that fails changes nothing, the session of the old environment included.
  sign_in();
  // A directory in the place of the temporary file makes the save fail before settings.json is
  // touched.
  std::filesystem::create_directories(app.home.config() / "settings.json.tmp");
  Json other = call("settings_get").value;
  other["environment"]["name"] = "prod";
  CallResult r = call("settings_save", {{"settings", other}});
  EXPECT_EQ(r.state, CallResult::State::Rejected);
  EXPECT_FALSE(r.error.empty());
  // The session may be dropped only once the write has succeeded. Dropping it first would sign the
  // user out for a change that never happened.
  EXPECT_TRUE(signed_in());
  EXPECT_EQ(call("settings_get").value["environment"]["name"], "dev");
}

TEST_F(SetupCommandsTest, SetupCompleteNeedsASessionAndAConsoleThenOpensTheConsoleWindow) {
  CallResult r = call("setup_complete");
  EXPECT_EQ(r.state, CallResult::State::Rejected);
  EXPECT_EQ(r.error, "먼저 로그인해 주세요");

  sign_in("staging");
  // A session of another environment gets the same answer as no session at all.
  EXPECT_EQ(call("setup_complete").error, "먼저 로그인해 주세요");

  sign_in("dev");
  r = call("setup_complete");
  // The session is checked first and the console second, so this message appears only once the
  // sign-in is accepted.
  EXPECT_EQ(r.error, "콘솔을 먼저 받아 주세요");
  // A refused call must leave onboarding open, or the next start would skip set-up.
  EXPECT_FALSE(state::settings_snapshot(app.state()).onboarding_completed);

  {
    std::unique_lock lock(app.state().settings_mu);
    // A console address in the settings meets the second condition without any console having been
    // downloaded.
    app.state().settings.console_dev_url = "http://localhost:3300";
  }
  {
    std::lock_guard lock(app.app->state<console::ConsoleState>().notice_mu);
    // Planted so that the check below can show that completing set-up clears an old notice.
    app.app->state<console::ConsoleState>().notice = console::Notice::ConsoleSignedOut;
  }
  r = call("setup_complete");
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_EQ(r.value, nullptr);
  // Gives the loop a turn before the windows are checked, since work queued by the command may
  // still be waiting.
  app.backend->pump();
  EXPECT_TRUE(state::settings_snapshot(app.state()).onboarding_completed);
  // The flag has to reach the file as well as memory, or set-up would come back after a restart.
  EXPECT_NE(read_file(app.home.config() / "settings.json").find("\"onboardingCompleted\": true"), std::string::npos);
  {
    std::lock_guard lock(app.app->state<console::ConsoleState>().notice_mu);
    EXPECT_FALSE(app.app->state<console::ConsoleState>().notice.has_value());
  }
  EXPECT_TRUE(app.backend->has_window("main"));
  EXPECT_FALSE(app.backend->has_window("setup"));
}

}  // namespace
}  // namespace vantu::testing
