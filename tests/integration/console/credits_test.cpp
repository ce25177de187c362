// The credits line and the low-balance alert, on the application over the headless backend with a scripted
// notification server: which feeds post the one notification, and what it says.
#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "src/console/auth.hpp"
#include "src/console/console_state.hpp"
#include "src/console/credits.hpp"
#include "tests/support/dev_service_fixture.hpp"

namespace vantu::testing {
namespace {

using framework::plugins::FakeNotifications;

// Checks how balances read as text and when a falling balance raises a notification. An alert case
// starts its own application with a sign-in already saved, then hands balances one at a time to
// credits::check_alert, which weighs each against the balance kept from earlier feeds. The
// application's loop is settled before the fake server's list is counted. The case table says when
// an alert is due, and a last run checks its words.
TEST(CreditsTest, AmountsHaveOneDecimalAtMost) {
  // Halves round away from zero, so 0.05 gives 0.1 and -0.25 gives -0.3. A zero decimal is
  // dropped: 12.96 rounds to 13.0 and shows as 13. -0.04 rounds to zero and must lose its minus
  // sign as well.
  const std::pair<double, const char*> cases[] = {
      {12.96, "13"}, {12.34, "12.3"}, {-0.25, "-0.3"},        {2.04, "2"},
      {-0.04, "0"},  {0.05, "0.1"},   {1234567.0, "1234567"}, {0, "0"},
  };
  for (const auto& [amount, text] : cases) EXPECT_EQ(credits::format_amount(amount), text) << amount;
  // A day's spend of 0 and a missing one read the same: the second part is left out.
  EXPECT_EQ(credits::tray_line({12.96, 0.0}), "크레딧 13 남음");
  EXPECT_EQ(credits::tray_line({12.96, std::nullopt}), "크레딧 13 남음");
  EXPECT_EQ(credits::tray_line({12.96, 2.04}), "크레딧 13 남음 · 오늘 2");
}

// Signed in as u1, with a notification server that shows everything.
struct CreditsApp {
  explicit CreditsApp(const nlohmann::json& threshold) {
    s.notifications =
        [this](
            framework::plugins::MainDispatcher dispatch) -> Result<std::unique_ptr<framework::plugins::Notifications>> {
      auto fake = std::make_unique<FakeNotifications>(std::move(dispatch));
      // The fake is moved into the application just below, so this pointer is taken first and does
      // not own it. It stays null until the application asks for its server.
      server = fake.get();
      return std::unique_ptr<framework::plugins::Notifications>(std::move(fake));
    };
    nlohmann::json settings{{"onboardingCompleted", true}};
    // A null threshold leaves the key out of the file, while 0 is written and must still raise no
    // alert.
    if (!threshold.is_null()) settings["creditAlertBelow"] = threshold;
    dev.write_settings(settings);
    dev.save_sign_in(*s.credentials);
    EXPECT_TRUE(s.start().ok()) << s.log();
    EXPECT_TRUE(s.backend->pump_until([&] { return !console().restoring.load(); }));
    s.settle();
  }
  console::ConsoleState& console() { return s.app->state<console::ConsoleState>(); }
  // Another account is signed in from here on.
  void sign_in_as(const std::string& sub) {
    const std::string token = "eyJhbGciOiJub25lIn0." + base64::url_encode(nlohmann::json{{"sub", sub}}.dump()) + ".sig";
    ASSERT_TRUE(auth::store_session(*s.app, "dev", token, 900));
  }

  StartupApp s;
  DevServiceHome dev{s.home};
  FakeNotifications* server = nullptr;
};

TEST(CreditAlertTest, OneAlertForEachFallBelowTheThreshold) {
  // A step is a feed's balance (none: a feed without credits), or another account signing in.
  struct Step {
    std::optional<double> balance;
    const char* account = nullptr;
  };
  struct Case {
    const char* what;
    nlohmann::json threshold;
    std::vector<Step> steps;
    std::size_t alerts;
  };
  // After 12, a feed of 9.5 alerts and 8 does not, as the balance was already below 10. A feed of
  // 11 arms the alert again, so 9 alerts a second time. With no earlier balance, or one from
  // another account, there is no fall to report.
  const Case cases[] = {
      {"a fall", 10, {{12}, {9.5}}, 1},
      {"staying below", 10, {{12}, {9.5}, {8}}, 1},
      {"up and down again", 10, {{12}, {9.5}, {11}, {9}}, 2},
      {"a feed without credits keeps the last balance", 10, {{12}, {std::nullopt}, {9}}, 1},
      {"the first feed", 10, {{9}}, 0},
      {"exactly at the threshold is not below it", 10, {{12}, {10}}, 0},
      {"another account between the two", 10, {{12}, {std::nullopt, "u9"}, {9}}, 0},
      {"no threshold", nullptr, {{12}, {9.5}}, 0},
      {"a threshold of 0", 0, {{12}, {-1}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CreditsApp a(c.threshold);
    ASSERT_NE(a.server, nullptr);
    for (const Step& step : c.steps) {
      if (step.account) {
        a.sign_in_as(step.account);
        continue;
      }
      credits::check_alert(*a.s.app, step.balance ? std::optional(tray::Credits{*step.balance, 1.55}) : std::nullopt);
    }
    a.s.settle();
    EXPECT_EQ(a.server->shown().size(), c.alerts);
  }

  // The threshold goes in as 10.0, and the summary still has to say 10.
  CreditsApp a(10.0);
  credits::check_alert(*a.s.app, tray::Credits{12, std::nullopt});
  credits::check_alert(*a.s.app, tray::Credits{9.5, 2.04});
  a.s.settle();
  ASSERT_EQ(a.server->shown().size(), 1u);
  const auto posted = a.server->shown()[0].notification;
  EXPECT_EQ(posted.summary, "크레딧이 10 아래로 내려갔어요");
  EXPECT_EQ(posted.body, "크레딧 9.5 남음 · 오늘 2 — 누르면 충전 · 구독 화면을 열어요");
  EXPECT_TRUE(a.s.logged("credit balance fell below the alert threshold"));
}

}  // namespace
}  // namespace vantu::testing
