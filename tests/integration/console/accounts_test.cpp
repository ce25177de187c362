// Several accounts side by side, on the application over the headless backend against the dev service: switching
// without the browser, adding through it while the first stays saved, forgetting one, and the list pages read.
// The dev service keeps refresh tokens as they are (no rotation), so the keychain can be compared token by token.
#include <gtest/gtest.h>

#include <future>

#include "src/console/accounts.hpp"
#include "src/console/auth.hpp"
#include "src/console/console_state.hpp"
#include "tests/support/dev_service_fixture.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/recording_opener.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using framework::headless::CallResult;
using namespace std::chrono_literals;

using Tokens = std::map<std::string, std::string>;

constexpr const char* kRefresh = "/api/v1/auth/refresh";
constexpr const char* kLogout = "/api/v1/auth/logout";

// Signed in as u1 (A) in the environment "dev", with u2 (B) saved beside it; both rows in accounts.json.
struct AccountsApp {
  // The order matters: environment variables, settings and both tokens must be in place before
  // s.start(), because the start-up restore reads the token under "dev" and signs u1 in from it.
  // Only u2's row is written by hand, after the restore has ended; u1's row comes from the start
  // itself, which is why "dev/u1" is listed first.
  AccountsApp() {
    // The port comes from the process id, so test processes running side by side rarely meet on
    // one port: pid 45678 gives 20000 + 5678 = 25678. The range is 20000 to 39999, and pids 20000
    // apart would still collide.
    env.set("VANTU_AUTH_CALLBACK_PORT", std::to_string(20000 + ::getpid() % 20000).c_str());
    env.set("VANTU_AUTH_REDIRECT", nullptr);
    s.opener = browser;
    dev.write_settings({{"onboardingCompleted", true}});
    service().set_rotation(false);
    a = issue("u1");
    b = issue("u2");
    keep("dev", a);
    keep("dev@u2", b);
    EXPECT_TRUE(s.start().ok()) << s.log();
    // Until the restore is over it may still send a refresh or touch the session, which would
    // upset the tests that count requests or compare identities.
    EXPECT_TRUE(s.backend->pump_until([&] { return !console().restoring.load(); }));
    s.settle();
    accounts::upsert_account(s.home.data(), "dev", {"u2", "u2@vantu.test", std::nullopt}, WallTime{});
    browser->on_deep_link([](std::string) {});
  }

  framework::App& app() { return *s.app; }
  console::ConsoleState& console() { return s.app->state<console::ConsoleState>(); }
  devservice::DevService& service() { return dev.service(); }
  std::string issue(const std::string& user) {
    auto token = service().issue_refresh_token(user);
    EXPECT_TRUE(token.ok());
    return token.value_or("");
  }
  // The "refresh-token:" prefix belongs to the stored entry only. Tokens are compared without it:
  // keep("dev@u2", b) is expected back from tokens() as {"dev@u2", b}. The plain environment name
  // holds the account in use, and "environment@sub" holds a saved one.
  void keep(const std::string& key, const std::string& token) {
    EXPECT_TRUE(s.credentials->set("io.vantu.desktop", "refresh-token:" + key, token).ok());
  }
  Tokens tokens() { return s.credentials->tokens(); }
  // Reads the identity of the session in memory, not the keychain, so it can be empty while a
  // token still lies under "dev".
  std::optional<std::string> active() {
    auto who = auth::session_identity(console(), "dev");
    return who ? std::optional(who->sub) : std::nullopt;
  }
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    for (const auto& account : accounts::load_accounts(s.home.data()))
      out.push_back(account.environment + "/" + account.sub);
    return out;
  }
  // Counts from the start of the service, the start-up's own requests included, so a test
  // interested in one step takes the count before it and compares the difference.
  int requests(std::string_view path) {
    int n = 0;
    for (const auto& r : service().requests()) n += r.path == path ? 1 : 0;
    return n;
  }
  // An add on a thread of its own, as the blocking pool runs it, waiting in its sign-in when this returns.
  std::future<Result<auth::AccountSummary>> start_add() {
    // Counted before the thread starts; taken later, the add might already have opened its page
    // and the wait below would run out.
    const auto before = browser->opened().size();
    // The future of std::async blocks in its destructor until the thread ends, so a test has to
    // cancel the add or otherwise end it before leaving. The thread also uses this fixture, which
    // must outlive it.
    auto done = std::async(std::launch::async, [this] { return accounts::add_account(app()); });
    EXPECT_TRUE(eventually([&] { return browser->opened().size() > before; }, 10s));
    return done;
  }

  // Members are destroyed in reverse order: dev, built on the home directory inside s, goes before
  // s, and the environment variables are put back after the application is gone.
  ScopedEnv env{"VANTU_AUTH_CALLBACK_PORT", "VANTU_AUTH_REDIRECT"};
  std::shared_ptr<RecordingOpener> browser = std::make_shared<RecordingOpener>();
  StartupApp s;
  DevServiceHome dev{s.home};
  std::string a, b;
};

// Each case gets a fresh application, so the expected tokens are functions of the fixture: a and b
// are issued anew each time. An expected token map is the whole keychain, so a leftover entry
// fails a case just as a lost one does.
TEST(SavedAccountsTest, SwitchingMovesTheTokensOrPutsThemBack) {
  struct Case {
    const char* what;
    std::function<void(AccountsApp&)> arrange;
    std::string sub;
    std::optional<std::string> rejection;  // none: answered null
    std::function<Tokens(AccountsApp&)> tokens;
    std::optional<std::string> active;
    std::vector<std::string> rows;
  };
  const std::vector<std::string> both = {"dev/u1", "dev/u2"};
  const Case cases[] = {
      {"to the signed-in account", [](AccountsApp&) {}, "u1", "이미 이 계정이에요",
       [](AccountsApp& t) {
         return Tokens{{"dev", t.a}, {"dev@u2", t.b}};
       },
       "u1", both},
      {"to an account with no saved token", [](AccountsApp&) {}, "u3", "이 계정은 다시 로그인이 필요해요",
       [](AccountsApp& t) {
         return Tokens{{"dev", t.a}, {"dev@u2", t.b}};
       },
       "u1", both},
      {"success", [](AccountsApp&) {}, "u2", std::nullopt,
       [](AccountsApp& t) {
         // A full exchange: u2's token moves from "dev@u2" to "dev", and u1's moves from "dev" to
         // "dev@u1". Neither token is left in two places.
         return Tokens{{"dev", t.b}, {"dev@u1", t.a}};
       },
       "u2", both},
      {"the target refused",
       [](AccountsApp& t) {
         t.service().script(kRefresh, devservice::ScriptedAnswer{401, R"({"message":"gone"})"});
       },
       "u2",
       "이 계정은 다시 로그인이 필요해요",
       [](AccountsApp& t) {
         // A 401 is a final answer about u2's token, so that token and its row are both dropped,
         // while u1 returns to "dev" and stays the active account.
         return Tokens{{"dev", t.a}};
       },
       "u1",
       {"dev/u1"}},
      {"the service down",
       [](AccountsApp& t) { ASSERT_TRUE(t.service().set_listener(devservice::Listener::Service, false).ok()); }, "u2",
       "세션 갱신 요청에 실패했어요: ",
       [](AccountsApp& t) {
         // An unreachable service says nothing about whether a token is good, so both tokens and
         // both rows stay. There is no active account, though: with the service down no session
         // can be had for u1 either.
         return Tokens{{"dev", t.a}, {"dev@u2", t.b}};
       },
       std::nullopt, both},
      {"no session in memory, a current token", [](AccountsApp& t) { auth::clear_session(t.console()); }, "u2",
       std::nullopt,
       [](AccountsApp& t) {
         // With the session cleared, memory no longer says whose token lies under "dev", yet it
         // must still be saved under u1's name and not be overwritten by u2's.
         return Tokens{{"dev", t.b}, {"dev@u1", t.a}};
       },
       "u2", both},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AccountsApp t;
    // Arranged after the start-up, so a scripted refusal or a stopped listener meets the switch
    // and not the restore's own refresh.
    c.arrange(t);
    auto answer = t.s.backend->call("main", "host_account_switch", {{"sub", c.sub}});
    if (c.rejection) {
      ASSERT_EQ(answer.state, CallResult::State::Rejected);
      // Compared by its beginning because the failed request adds its own detail after the colon.
      EXPECT_TRUE(answer.error.starts_with(*c.rejection)) << answer.error;
    } else {
      ASSERT_EQ(answer.state, CallResult::State::Resolved) << answer.error;
      EXPECT_EQ(answer.value, Json(nullptr));
    }
    EXPECT_EQ(t.tokens(), c.tokens(t));
    EXPECT_EQ(t.active(), c.active);
    EXPECT_EQ(t.rows(), c.rows);
  }
}

TEST(SavedAccountsTest, TheCommandsSwitchFromMainAndListTheEnvironmentsAccounts) {
  AccountsApp t;
  accounts::upsert_account(t.s.home.data(), "prod", {"p1", std::nullopt, std::nullopt}, WallTime{});
  auto listed = t.s.backend->call("main", "host_accounts");
  ASSERT_EQ(listed.state, CallResult::State::Resolved) << listed.error;
  EXPECT_EQ(listed.value["active"], "u1");
  // The file holds three rows by now, and p1 of "prod" must not show up while the environment is
  // "dev".
  ASSERT_EQ(listed.value["accounts"].size(), 2u);
  EXPECT_EQ(listed.value["accounts"][1].dump(),
            R"({"sub":"u2","email":"u2@vantu.test","name":null,"environment":"dev","addedAt":0})");

  auto switched = t.s.backend->call("main", "host_account_switch", {{"sub", "u2"}});
  ASSERT_EQ(switched.state, CallResult::State::Resolved) << switched.error;
  EXPECT_EQ(switched.value, Json(nullptr));
  EXPECT_EQ(t.tokens(), (Tokens{{"dev", t.b}, {"dev@u1", t.a}}));
  listed = t.s.backend->call("main", "host_accounts");
  EXPECT_EQ(listed.value["active"], "u2");
  EXPECT_TRUE(t.s.logged("account switched"));

  // Signed out, with no row of this environment left: an empty list, "active" null; signed in with none: named.
  std::filesystem::remove(accounts::accounts_path(t.s.home.data()));
  // This clears memory only; u2's token is still under "dev". That is why access_token() below can
  // bring the session back without a browser, after which u2 is active although the list has no
  // row for it.
  auth::clear_session(t.console());
  EXPECT_EQ(t.s.backend->call("main", "host_accounts").value.dump(), R"({"accounts":[],"active":null})");
  ASSERT_TRUE(auth::access_token(t.app()));
  EXPECT_EQ(t.s.backend->call("main", "host_accounts").value.dump(), R"({"accounts":[],"active":"u2"})");
}

TEST(SavedAccountsTest, AddingSignsInThroughTheBrowserAndKeepsTheFirstAccount) {
  struct Case {
    const char* what;
    const char* user;  // who the identity server signs in
    std::function<Tokens(AccountsApp&, const std::string& added)> tokens;
    const char* active;
  };
  const Case cases[] = {
      {"the same account again", "u1",
       [](AccountsApp& t, const std::string& added) {
         // Signing in again as u1 replaces the token under "dev" and must not leave the old one
         // behind as "dev@u1", or the account in use would also be a saved one.
         return Tokens{{"dev", added}, {"dev@u2", t.b}};
       },
       "u1"},
      {"another account", "u3",
       [](AccountsApp& t, const std::string& added) {
         return Tokens{{"dev", added}, {"dev@u1", t.a}, {"dev@u2", t.b}};
       },
       "u3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AccountsApp t;
    ASSERT_TRUE(t.service().sign_in_as(c.user).ok());
    t.browser->set_mode(RecordingOpener::Mode::Browse);
    auto answer = t.s.backend->call("main", "host_account_add");
    // The browser follows the sign-in on its own thread; it is joined before the keychain and the
    // session are read.
    t.browser->join();
    ASSERT_EQ(answer.state, CallResult::State::Resolved) << answer.error;
    // The new token is made during the sign-in, so it can only be read back. If "dev" were missing
    // this would be an empty text, and the comparison of whole maps below would still fail.
    const std::string added = t.tokens()["dev"];
    EXPECT_NE(added, t.a);
    EXPECT_EQ(t.tokens(), c.tokens(t, added));
    EXPECT_EQ(t.active(), c.active);
  }
}

TEST(SavedAccountsTest, ACancelledAddPutsTheFirstAccountBack) {
  AccountsApp t;
  const int refreshes = t.requests(kRefresh);
  auto done = t.start_add();
  // While the sign-in waits, "dev" has no entry at all: u1's token is moved aside, not copied.
  EXPECT_EQ(t.tokens(), (Tokens{{"dev@u1", t.a}, {"dev@u2", t.b}})) << "parked for the sign-in";
  EXPECT_TRUE(auth::cancel_login(t.console()));
  ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
  auto outcome = done.get();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text(), "로그인을 취소했어요");
  EXPECT_EQ(t.tokens(), (Tokens{{"dev", t.a}, {"dev@u2", t.b}}));
  EXPECT_EQ(t.active(), "u1");
  // Putting the token back is not enough, as the session has to be obtained again from it: exactly
  // one refresh more than before the add.
  EXPECT_EQ(t.requests(kRefresh), refreshes + 1) << "the session is rebuilt";
}

TEST(SavedAccountsTest, TwoOverlappingAddsLoseNoToken) {
  AccountsApp t;
  auto first = t.start_add();
  // The second cancels the first's sign-in, waits for it to put A back, then parks A itself.
  auto second = t.start_add();
  ASSERT_EQ(first.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(first.get().error().text(), "로그인을 취소했어요");
  // The second start_add() returns only after a second page was opened, so u1's token has made the
  // trip back to "dev" and out again by now. Had the second add parked before the first restored,
  // u1's token could have been lost.
  EXPECT_EQ(t.tokens(), (Tokens{{"dev@u1", t.a}, {"dev@u2", t.b}}));
  auth::cancel_login(t.console());
  ASSERT_EQ(second.wait_for(10s), std::future_status::ready);
  EXPECT_FALSE(second.get());
  EXPECT_EQ(t.tokens(), (Tokens{{"dev", t.a}, {"dev@u2", t.b}}));
  EXPECT_EQ(t.active(), "u1");
}

// Signing out while an add waits in its sign-in: the add is cancelled (A put back), and A is then signed out.
TEST(SavedAccountsTest, SigningOutCancelsAPendingAdd) {
  AccountsApp t;
  auto adding = t.start_add();
  // On a thread of its own, since the sign-out has to wait for the add to finish putting the token
  // back; the test watches both ends.
  auto out = std::async(std::launch::async, [&] { auth::logout(t.app()); });
  ASSERT_EQ(adding.wait_for(10s), std::future_status::ready) << "the sign-out does not wait out the sign-in";
  EXPECT_EQ(adding.get().error().text(), "로그인을 취소했어요");
  ASSERT_EQ(out.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(t.tokens(), (Tokens{{"dev@u2", t.b}}));
  EXPECT_EQ(t.active(), std::nullopt);
  // One server logout, for u1 alone: u2 is only saved, and its token stays usable.
  EXPECT_EQ(t.requests(kLogout), 1);
}

// Removing is for saved accounts: it forgets the token and the row here and tells the server, but
// an unreachable server does not hold it up. The account in use is refused and has to be signed
// out instead.
TEST(SavedAccountsTest, RemovingForgetsASavedAccount) {
  struct Case {
    const char* what;
    std::string sub;
    std::function<void(AccountsApp&)> arrange;
    std::optional<std::string> rejection;
    int logouts;  // with a cookie
    std::function<Tokens(AccountsApp&)> tokens;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"the signed-in account",
       "u1",
       [](AccountsApp&) {},
       "지금 쓰는 계정은 로그아웃으로 빼요",
       0,
       [](AccountsApp& t) {
         return Tokens{{"dev", t.a}, {"dev@u2", t.b}};
       },
       {"dev/u1", "dev/u2"}},
      {"a saved account",
       "u2",
       [](AccountsApp&) {},
       std::nullopt,
       1,
       [](AccountsApp& t) {
         return Tokens{{"dev", t.a}};
       },
       {"dev/u1"}},
      {"an unknown account",
       "u9",
       [](AccountsApp&) {},
       std::nullopt,
       0,
       [](AccountsApp& t) {
         // Nothing is stored for u9, so the command still resolves, changes nothing and sends no
         // logout.
         return Tokens{{"dev", t.a}, {"dev@u2", t.b}};
       },
       {"dev/u1", "dev/u2"}},
      {"the service down",
       "u2",
       [](AccountsApp& t) { ASSERT_TRUE(t.service().set_listener(devservice::Listener::Service, false).ok()); },
       std::nullopt,
       0,
       [](AccountsApp& t) {
         // The token and row go although the server could not be told. The request never reaches
         // the service, hence no logout is counted and a log line is expected instead.
         return Tokens{{"dev", t.a}};
       },
       {"dev/u1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AccountsApp t;
    c.arrange(t);
    auto answer = t.s.backend->call("main", "host_account_remove", {{"sub", c.sub}});
    if (c.rejection) {
      ASSERT_EQ(answer.state, CallResult::State::Rejected);
      EXPECT_EQ(answer.error, *c.rejection);
    } else {
      ASSERT_EQ(answer.state, CallResult::State::Resolved) << answer.error;
    }
    int logouts = 0;
    for (const auto& r : t.service().requests()) logouts += r.path == kLogout && r.cookie ? 1 : 0;
    EXPECT_EQ(logouts, c.logouts);
    EXPECT_EQ(t.tokens(), c.tokens(t));
    EXPECT_EQ(t.rows(), c.rows);
    EXPECT_EQ(t.s.logged("server logout for removed account failed: "), std::string(c.what) == "the service down");
  }
}

}  // namespace
}  // namespace vantu::testing
