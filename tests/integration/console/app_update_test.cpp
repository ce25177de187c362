// The self-update as this build has it, switched off: its commands from a console window, and where it would
// ask for releases.
#include <gtest/gtest.h>

#include "src/app/settings.hpp"
#include "src/console/app_update.hpp"
#include "tests/support/dev_service_fixture.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using framework::headless::CallResult;

// Compared as text with what dump() gives, so key order and spacing count as well as the values.
constexpr const char* kSwitchedOff =
    R"({"enabled":false,"currentVersion":"0.1.0","readyVersion":null,"checking":false,"lastError":null})";

// Makes the same calls with three values of the variable: the dev service's own address, a local
// port, and text that is no address. The expected answers are the same for each, so a switched-off
// update may not depend on the address.
TEST(AppUpdateOffTest, StatusCheckAndApplySayNotEnabledAndAskNoServer) {
  // Stops the build if the update is switched on, because the expectations below hold only for the
  // switched-off state.
  static_assert(!app_update::kEnabled, "this build carries no update public key");
  for (const char* variable : {"", "http://127.0.0.1:1/updates/{{target}}", "\x01 not a url"}) {
    SCOPED_TRACE(variable);
    ScopedEnv env{"VANTU_APP_UPDATE_URL"};
    StartupApp s;
    DevServiceHome dev(s.home);
    const std::string at_service = dev.service().service_url() + "/updates/{{target}}";
    // The dev service's address is known only once it is up, so it cannot stand in the list; the
    // empty entry takes its place, since *variable is then the terminating zero.
    ScopedEnv::set("VANTU_APP_UPDATE_URL", *variable ? variable : at_service.c_str());
    // The setting names the dev service too, so a request made through it would show in the
    // service's list. The console's own auto-update is off to keep its requests out of that list.
    dev.write_settings({{"onboardingCompleted", true}, {"consoleAutoUpdate", false}, {"appUpdateUrl", at_service}});
    dev.save_sign_in(*s.credentials);
    ASSERT_TRUE(s.start().ok()) << s.log();
    ASSERT_TRUE(s.backend->has_window("main"));

    CallResult status = s.backend->call("main", "host_app_update_status");
    ASSERT_EQ(status.state, CallResult::State::Resolved) << status.error;
    EXPECT_EQ(status.value.dump(), kSwitchedOff);
    CallResult check = s.backend->call("main", "host_app_update_check");
    ASSERT_EQ(check.state, CallResult::State::Resolved) << check.error;
    EXPECT_EQ(check.value.dump(), kSwitchedOff);
    CallResult apply = s.backend->call("main", "host_app_update_apply");
    ASSERT_EQ(apply.state, CallResult::State::Rejected);
    EXPECT_EQ(apply.error, "받아 둔 업데이트가 없어요");
    // Start-up may refresh the saved sign-in; a request on another path, such as /updates/, would
    // mean that a release was asked for.
    for (const auto& r : dev.service().requests()) EXPECT_EQ(r.path, "/api/v1/auth/refresh") << "only the session's";
    EXPECT_FALSE(s.backend->restarted());
  }
}

TEST(AppUpdateTest, TheEndpointIsTheFirstNonBlankOfTheVariableTheSettingAndTheDefault) {
  struct Case {
    const char* name;
    const char* variable;  // nullptr: unset
    std::optional<std::string> setting;
    std::optional<std::string> endpoint;  // none: an error
  };
  const std::string dflt(app_update::kDefaultEndpoint);
  const Case cases[] = {
      {"the variable", " https://a.example/u ", "https://b.example/u", "https://a.example/u"},
      {"a blank variable falls to the setting", " \t", "https://b.example/{{arch}}", "https://b.example/{{arch}}"},
      {"unset, to the setting", nullptr, "  https://b.example/u\n", "https://b.example/u"},
      {"both blank give the default", "", " ", dflt},
      {"nothing set gives the default", nullptr, std::nullopt, dflt},
      {"a malformed variable is an error, not passed over", "no url", "https://b.example/u", std::nullopt},
      {"a malformed setting is an error", nullptr, "http://", std::nullopt},
  };
  ScopedEnv env{"VANTU_APP_UPDATE_URL"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each case, so that no value is left over from the one before.
    ScopedEnv::set("VANTU_APP_UPDATE_URL", c.variable);
    state::Settings settings = state::default_settings();
    settings.app_update_url = c.setting;
    auto got = app_update::endpoint(settings);
    ASSERT_EQ(got.ok(), c.endpoint.has_value()) << (got.ok() ? *got : got.error().text());
    if (got) {
      EXPECT_EQ(*got, *c.endpoint);
    } else {
      EXPECT_TRUE(got.error().text().starts_with("앱 업데이트 주소가 올바르지 않아요: ")) << got.error().text();
    }
  }
  EXPECT_TRUE(dflt.starts_with("https://"));
  // The default still has its placeholders when endpoint() returns it: the caller gets a template,
  // not a finished address.
  EXPECT_TRUE(dflt.ends_with("/updates/mac/{{target}}-{{arch}}/{{current_version}}"));
}

}  // namespace
}  // namespace vantu::testing
