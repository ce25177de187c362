// Staying signed in: the session in memory, one refresh for every caller, rotation, sign-out, the start-up restore
// and the commands pages use, on the application over the headless backend against the dev service.
#include <gtest/gtest.h>

#include <thread>

#include "base/base64.hpp"
#include "src/app/state.hpp"
#include "src/console/accounts.hpp"
#include "src/console/auth.hpp"
#include "src/console/console_state.hpp"
#include "src/console/windows.hpp"
#include "tests/support/dev_service_fixture.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using framework::headless::CallResult;
using namespace std::chrono_literals;

// Runs the application's sign-in state against a dev service and checks it in three places: the
// session in memory, the refresh token in the credential store, and the requests the service
// received. A session gets into memory either through store_session or through a refresh that
// trades the stored token for an access token, and sign-out, start-up restore and page commands
// all act on that same pair. SessionApp prepares the store, starts the application and waits for
// the restore to end. Failures have to be set up before the call that should meet them. Expiry is
// reached by moving the clock by hand.
constexpr const char* kRefresh = "/api/v1/auth/refresh";
constexpr const char* kLogout = "/api/v1/auth/logout";

// A token shaped like the service's: header, payload, signature.
std::string jwt(const Json& claims) { return "eyJhbGciOiJub25lIn0." + base64::url_encode(claims.dump()) + ".sig"; }

// The application on the dev service's environment "dev". Onboarded with `signed_in`, it starts into `main` with a
// refresh token of u1 that the dev service knows.
struct SessionApp {
  // Settings and token are written before start() because the start-up restore reads them.
  // before_start runs after that, so it can still replace the token or stop the service. The
  // constructor returns only after the restore has ended, so a test never races with it. The
  // checks are EXPECT because a fatal assertion returns from the function, which a constructor
  // does not allow.
  explicit SessionApp(bool signed_in = false, std::function<void(SessionApp&)> before_start = {}) {
    if (signed_in) {
      dev.write_settings({{"onboardingCompleted", true}});
      keep(issue("u1"));
    }
    if (before_start) before_start(*this);
    EXPECT_TRUE(s.start().ok()) << s.log();
    wait_restored();
  }

  framework::App& app() { return *s.app; }
  console::ConsoleState& console() { return s.app->state<console::ConsoleState>(); }
  devservice::DevService& service() { return dev.service(); }

  // Only the service learns of this token; the application can use it once keep() has stored it. A
  // failed issue is recorded as a test failure and gives an empty string.
  std::string issue(const std::string& user) {
    auto token = service().issue_refresh_token(user);
    EXPECT_TRUE(token.ok());
    return token.value_or("");
  }
  // Writes under the same service and account that auth::keychain_entry("dev") yields, so the
  // application finds it as its own entry. A token already there is replaced.
  void keep(const std::string& token) {
    EXPECT_TRUE(s.credentials->set("io.vantu.desktop", "refresh-token:dev", token).ok());
  }
  std::optional<std::string> kept() { return s.credentials->token("dev"); }

  bool signed_in() { return auth::session_identity(console(), "dev").has_value(); }
  // The start-up restore has ended and what it handed the main thread has run.
  void wait_restored() {
    EXPECT_TRUE(s.backend->pump_until([&] { return !console().restoring.load(); }));
    s.settle();
  }
  // Counts from the start of the service, so for an app started signed in the restore's own
  // refresh is included. Compare with an earlier count there instead of expecting 1.
  int requests(std::string_view path) {
    int n = 0;
    for (const auto& r : service().requests()) n += r.path == path ? 1 : 0;
    return n;
  }
  void script(const char* path, int status, Json body, std::chrono::milliseconds delay = 0ms) {
    service().script(path, devservice::ScriptedAnswer{status, body.dump(), delay, 1});
  }
  // The access token lives 900 s at the dev service: past that, a refresh is needed.
  void expire() { s.clock.advance(std::chrono::seconds(901)); }

  StartupApp s;
  // Must stay below s: members are built in declaration order and this one is built from s.home.
  // It is also destroyed first, while that home still exists.
  DevServiceHome dev{s.home};
};

// ---- the session in memory ----

TEST(SessionTest, AFreshTokenIsServedFromMemoryUntilOnlyAMinuteIsLeft) {
  SessionApp a;
  a.keep(a.issue("u1"));
  const std::string first = jwt({{"sub", "u1"}});
  // 121 s puts the two clock steps on either side of the limit: 121 - 60 = 61 s left is still
  // served from memory, and one second later 60 s left already asks for a refresh.
  ASSERT_TRUE(auth::store_session(a.app(), "dev", first, 121).ok());

  a.s.clock.advance(60s);  // 61 s left
  auto token = auth::access_token(a.app());
  ASSERT_TRUE(token) << token.error().text();
  EXPECT_EQ(*token, first);
  EXPECT_EQ(a.requests(kRefresh), 0);

  a.s.clock.advance(1s);  // 60 s left
  token = auth::access_token(a.app());
  ASSERT_TRUE(token) << token.error().text();
  EXPECT_NE(*token, first);
  EXPECT_EQ(a.requests(kRefresh), 1);
  // The refreshed token has taken the old one's place in memory, so the next caller needs no
  // request.
  EXPECT_EQ(auth::cached_access_token(a.app(), "dev"), *token);
}

TEST(SessionTest, CallersThatFindTheTokenExpiredTogetherShareOneRefresh) {
  SessionApp a;
  const std::string old = a.issue("u1");
  a.keep(old);
  // The refresh stays in flight long enough for every caller to find the token expired.
  a.service().script(kRefresh, devservice::ScriptedAnswer{std::nullopt, "", 300ms, 1});
  // Every slot starts as an error, so a caller that never wrote its result fails the loop below.
  // Each thread writes only its own slot and the vector never grows, so no lock is needed.
  std::vector<Result<std::string>> got(4, Error("not run"));
  std::vector<std::thread> callers;
  for (auto& slot : got) callers.emplace_back([&] { slot = auth::access_token(a.app()); });
  for (auto& t : callers) t.join();

  for (const auto& r : got) {
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, *got[0]);
  }
  // Equal tokens alone would not show how many requests were made; this count does. Four callers
  // refreshing separately would give up to 4.
  EXPECT_EQ(a.requests(kRefresh), 1);
  ASSERT_TRUE(a.kept());
  EXPECT_NE(*a.kept(), old) << "the rotated token is kept";
  EXPECT_EQ(auth::session_identity(a.console(), "dev"), (auth::AccountSummary{"u1", "u1@vantu.test", "김하나"}));
}

TEST(SessionTest, WithoutAStoredTokenNoRequestIsSent) {
  SessionApp a;
  auto token = auth::access_token(a.app());
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().text(), "로그인이 필요해요");
  // The store is looked at before anything is sent, so a missing entry ends the call without a
  // request.
  EXPECT_EQ(a.requests(kRefresh), 0);
}

TEST(SessionTest, OnlyARefusedRefreshDropsTheEntryAndTheSession) {
  struct Case {
    const char* name;
    std::function<void(SessionApp&)> fail;
    std::string text;
    // Stands for the stored entry and the session in memory alike: a case loses both or keeps
    // both.
    bool dropped;
  };
  const Case cases[] = {
      {"401",
       [](SessionApp& a) {
         a.script(kRefresh, 401, {{"error", {{"message", "expired"}}}});
       },
       "인증 서버가 요청을 거절했어요 (401): expired", true},
      {"500",
       [](SessionApp& a) {
         a.script(kRefresh, 500, {{"message", "down"}});
       },
       "인증 서버 오류 (500 Internal Server Error): down", false},
      {"listener down",
       [](SessionApp& a) { ASSERT_TRUE(a.service().set_listener(devservice::Listener::Service, false).ok()); },
       "세션 갱신 요청에 실패했어요: ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionApp a;
    a.keep(a.issue("u1"));
    // A lifetime of 0 stores a session that is present but already expired. The next call has to
    // refresh, and there is still a session whose removal can be seen.
    ASSERT_TRUE(auth::store_session(a.app(), "dev", jwt({{"sub", "u1"}}), 0).ok());
    // Arranged after start-up, so the scripted answer is met by the access_token call below and
    // not by the restore.
    c.fail(a);
    auto token = auth::access_token(a.app());
    ASSERT_FALSE(token);
    // Only the beginning is compared, because the failed connection's text goes on with a cause
    // that the case leaves open.
    EXPECT_TRUE(token.error().text().starts_with(c.text)) << token.error().text();
    EXPECT_EQ(!a.kept().has_value(), c.dropped);
    EXPECT_EQ(!a.signed_in(), c.dropped);
  }
}

TEST(SessionTest, ASessionOfAnotherEnvironmentIsNeitherServedNorNamed) {
  SessionApp a;
  ASSERT_TRUE(auth::store_session(a.app(), "dev", jwt({{"sub", "u1"}}), 900).ok());
  EXPECT_TRUE(auth::cached_access_token(a.app(), "dev"));
  EXPECT_FALSE(auth::cached_access_token(a.app(), "staging"));
  EXPECT_TRUE(auth::session_identity(a.console(), "dev"));
  EXPECT_FALSE(auth::session_identity(a.console(), "staging"));

  // access_token takes no environment name; it follows the settings, so switching means saving
  // them with a new name.
  auto settings = state::settings_snapshot(a.s.state());
  settings.environment.name = "staging";
  ASSERT_TRUE(state::save_settings(a.s.state(), settings).ok());
  auto token = auth::access_token(a.app());
  ASSERT_FALSE(token) << "staging has no entry, and dev's session is not staging's";
  EXPECT_EQ(token.error().text(), "로그인이 필요해요");
}

TEST(SessionTest, TheAccountComesFromTheTokensPayload) {
  struct Case {
    std::string token;
    std::optional<auth::AccountSummary> account;  // none: refused with `error`
    std::string error = {};
  };
  // Puts "=" signs behind the payload, which tokens of this shape normally leave off. The first
  // case expects them to be accepted.
  const std::string padded = "h." + base64::url_encode(R"({"sub":"u1","email":"e@x"})") + "==.s";
  // The rules behind the accepted cases: name wins over preferred_username, and a claim of the
  // wrong type counts as absent, so name 5 falls through to "pu". An absent sub becomes an empty
  // string, while an absent email or name stays empty as an optional. The signature part may be
  // missing altogether, but the payload must be there, decode and parse.
  const Case cases[] = {
      {padded, auth::AccountSummary{"u1", "e@x", std::nullopt}},
      {jwt({{"email", "e@x"}}), auth::AccountSummary{"", "e@x", std::nullopt}},
      {jwt({{"sub", "u1"}, {"name", 5}, {"preferred_username", "pu"}}), auth::AccountSummary{"u1", std::nullopt, "pu"}},
      {jwt({{"sub", "u1"}, {"name", "N"}, {"preferred_username", "pu"}}),
       auth::AccountSummary{"u1", std::nullopt, "N"}},
      {jwt({{"sub", 7}, {"email", false}}), auth::AccountSummary{"", std::nullopt, std::nullopt}},
      {"h." + base64::url_encode(R"({"sub":"u1"})"), auth::AccountSummary{"u1", std::nullopt, std::nullopt}},
      {"no-dot", std::nullopt, "access token 형식이 올바르지 않아요"},
      {"h.!!.s", std::nullopt, "invalid base64url character"},
      {"h." + base64::url_encode("{not json") + ".s", std::nullopt, "the access token's payload is not JSON"},
  };
  SessionApp a;
  const std::string before = jwt({{"sub", "before"}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    // Stored anew for each case, so that a refused token is checked against a known session and
    // not against what the case before left behind.
    ASSERT_TRUE(auth::store_session(a.app(), "dev", before, 900).ok());
    auto stored = auth::store_session(a.app(), "dev", c.token, 900);
    if (c.account) {
      ASSERT_TRUE(stored) << stored.error().text();
      EXPECT_EQ(*stored, *c.account);
      EXPECT_EQ(auth::session_identity(a.console(), "dev"), *c.account);
      EXPECT_EQ(auth::cached_access_token(a.app(), "dev"), c.token);
    } else {
      ASSERT_FALSE(stored);
      EXPECT_EQ(stored.error().text(), c.error);
      EXPECT_EQ(auth::cached_access_token(a.app(), "dev"), before) << "the previous session stays";
    }
  }
  // A lifetime far beyond any clock cannot wrap the expiry into the past.
  ASSERT_TRUE(auth::store_session(a.app(), "dev", before, UINT64_MAX).ok());
  EXPECT_EQ(auth::cached_access_token(a.app(), "dev"), before);
}

TEST(SessionTest, KeychainAccountsNameTheCurrentAndTheSavedEntries) {
  EXPECT_EQ(auth::keychain_entry("dev").account, "refresh-token:dev");
  // The name goes behind the prefix unchanged. That lets a saved account, "dev@u1", sit beside the
  // current entry "dev" without either overwriting the other.
  EXPECT_EQ(auth::keychain_entry("dev@u1").account, "refresh-token:dev@u1");
  EXPECT_EQ(auth::keychain_entry("dev").service, "io.vantu.desktop");
  SessionApp a;
  auth::keychain_delete(a.app(), "nothing-here");  // no item: nothing to report
  a.s.credentials->fail_writes("locked");
  auth::keychain_delete(a.app(), "dev");  // a failure: ignored too
  // The store is still failing here. Unlike a delete, a failed write is handed back to the caller,
  // with the store's cause at the end of the message.
  auto set = auth::keychain_set(a.app(), "dev", "x");
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().text(), "키 모음에 로그인 정보를 저장하지 못했어요: locked");
}

// ---- refresh and rotation ----

TEST(SessionTest, WithoutARotatedCookieTheStoredTokenStaysAndTheSessionIsStored) {
  SessionApp a;
  const std::string old = a.issue("u1");
  a.keep(old);
  a.service().set_rotation(false);
  auto token = auth::access_token(a.app());
  ASSERT_TRUE(token) << token.error().text();
  // An answer that brings no new refresh token must leave the entry alone, since the old token is
  // still what the next refresh will send.
  EXPECT_EQ(a.kept(), old);
  EXPECT_TRUE(a.signed_in());
}

TEST(SessionTest, ARotatedTokenThatCannotBeKeptStoresNoSession) {
  SessionApp a;
  const std::string old = a.issue("u1");
  a.keep(old);
  a.s.credentials->fail_writes("locked");
  auto token = auth::access_token(a.app());
  ASSERT_FALSE(token);
  EXPECT_EQ(token.error().text(), "키 모음에 로그인 정보를 저장하지 못했어요: locked");
  // The refresh itself succeeded, so this holds only if the rotated token is stored before the
  // session is set. In the other order the user would look signed in with a token that was never
  // kept.
  EXPECT_FALSE(a.signed_in());
  EXPECT_EQ(a.kept(), old);
}

// ---- sign-out ----

TEST(SessionTest, SignOutClearsEverythingLocalWhateverTheServiceDoes) {
  for (bool service_up : {true, false}) {
    SCOPED_TRACE(service_up ? "service up" : "service down");
    SessionApp a(/*signed_in=*/true);
    ASSERT_TRUE(a.signed_in());
    // The start-up restore recorded u1 as an account. Without that, the empty list after sign-out
    // would prove nothing.
    ASSERT_EQ(accounts::load_accounts(a.s.home.data()).size(), 1u);
    ASSERT_TRUE(a.s.credentials->set("io.vantu.desktop", "refresh-token:dev@u2", "parked").ok());
    if (!service_up) {
      ASSERT_TRUE(a.service().set_listener(devservice::Listener::Service, false).ok());
    }

    auth::logout(a.app());
    EXPECT_FALSE(a.kept());
    EXPECT_FALSE(a.signed_in());
    EXPECT_TRUE(accounts::load_accounts(a.s.home.data()).empty());
    EXPECT_EQ(a.s.credentials->token("dev@u2"), "parked") << "other accounts stay saved";
    EXPECT_EQ(a.s.logged("server logout failed (local session cleared anyway): "), !service_up);
    if (service_up) {
      EXPECT_EQ(a.requests(kLogout), 1);
      for (const auto& r : a.service().requests())
        if (r.path == kLogout) {
          // The sign-out request carries its token in the cookie alone, with no authorization
          // header, so it does not depend on a live access token.
          EXPECT_TRUE(r.cookie && !r.authorization);
        }
    }
  }
}

TEST(SessionTest, SignOutWithoutAnEntrySendsNothing) {
  SessionApp a;
  auth::logout(a.app());
  EXPECT_EQ(a.requests(kLogout), 0);
}

TEST(SessionTest, ARefreshInFlightCannotBringATokenBackAfterSignOut) {
  SessionApp a;
  a.keep(a.issue("u1"));
  a.service().script(kRefresh, devservice::ScriptedAnswer{std::nullopt, "", 300ms, 1});
  std::thread refresh([&] { (void)auth::access_token(a.app()); });
  // 100 ms falls inside the 300 ms delay, so sign-out starts roughly 200 ms before the refresh is
  // answered. With a much shorter sleep, sign-out could run before the refresh had begun.
  std::this_thread::sleep_for(100ms);  // the refresh request is in flight
  auth::logout(a.app());
  refresh.join();
  // Checked after the join, when the refresh can no longer write. A late answer that stored its
  // token would show up here.
  EXPECT_FALSE(a.kept());
  EXPECT_FALSE(a.signed_in());
  EXPECT_EQ(a.requests(kLogout), 1) << "the rotated token is the one revoked";
}

// ---- the start-up restore ----

TEST(SessionTest, TheStartUpRestoreActsOnWhatItFinds) {
  enum class Windows { Main, Setup };
  struct Case {
    const char* name;
    bool signed_in;
    std::function<void(SessionApp&)> before_start;
    const char* log;  // empty: none expected
    Windows windows;
    bool notice;
    bool entry;
  };
  // What separates the cases is whether the service refused the token. A refusal removes the
  // entry, opens set-up and leaves a notice; an unreachable service keeps both the entry and the
  // console window. "forgotten" is a token the service never issued, and it replaces the valid one
  // just before start.
  const Case cases[] = {
      {"refreshed", true, {}, R"(session restored sub="u1")", Windows::Main, false, true},
      {"no entry", false, {}, "", Windows::Setup, false, false},
      {"rejected", true, [](SessionApp& a) { a.keep("forgotten"); },
       "saved session rejected: 인증 서버가 요청을 거절했어요 (401): expired", Windows::Setup, true, false},
      {"service down", true,
       [](SessionApp& a) { ASSERT_TRUE(a.service().set_listener(devservice::Listener::Service, false).ok()); },
       "session restore failed: 세션 갱신 요청에 실패했어요: ", Windows::Main, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SessionApp a(c.signed_in, c.before_start);
    EXPECT_FALSE(a.console().restoring.load());
    if (*c.log) {
      EXPECT_TRUE(a.s.logged(c.log)) << a.s.log();
    }
    const bool main = c.windows == Windows::Main;
    // The window may still be changing after the restore has ended, so this pumps until it
    // matches. The next check then makes sure that exactly one of the two windows is open.
    EXPECT_TRUE(a.s.backend->pump_until([&] { return a.s.backend->has_window("main") == main; }));
    EXPECT_NE(a.s.backend->has_window("setup"), main);
    EXPECT_EQ(a.console().notice.has_value(), c.notice);
    EXPECT_EQ(a.kept().has_value(), c.entry);
    EXPECT_EQ(a.signed_in(), std::string_view(c.name) == "refreshed");
    // An account is recorded only by a successful refresh. With the service down the entry
    // survives, but the list stays empty.
    EXPECT_EQ(accounts::load_accounts(a.s.home.data()).size(), std::string_view(c.name) == "refreshed" ? 1u : 0u);
  }
}

TEST(SessionTest, ARestoreThatFindsNoEntryWhileTheConsoleIsOpenSaysTheSessionExpired) {
  SessionApp a(/*signed_in=*/true);
  ASSERT_TRUE(a.s.backend->has_window("main"));
  auth::keychain_delete(a.app(), "dev");
  // The start-up restore has already cleared the flag, so it is raised again by hand to see
  // restore_session clear it on this path too.
  a.console().restoring.store(true);
  windows::restore_session(a.app());
  EXPECT_FALSE(a.console().restoring.load());
  // The same missing entry gives no notice when the app starts into set-up. Here the console was
  // open, so the user has to be told why it closed.
  EXPECT_EQ(a.console().notice, console::Notice::SessionExpired);
  EXPECT_TRUE(a.s.backend->has_window("setup"));
  EXPECT_FALSE(a.s.backend->has_window("main"));
}

TEST(SessionTest, AKeychainThatCannotBeReadLeavesTheWindowsAsTheyAre) {
  // Reads have to fail before start, since the restore runs inside the constructor. A store that
  // cannot be read is not taken for an empty one: no notice is left.
  SessionApp a(/*signed_in=*/false, [](SessionApp& a) { a.s.credentials->fail_reads("locked"); });
  EXPECT_FALSE(a.console().restoring.load());
  EXPECT_TRUE(a.s.logged("session restore failed: locked"));
  EXPECT_TRUE(a.s.backend->has_window("setup"));
  EXPECT_FALSE(a.console().notice.has_value());
}

// ---- the commands ----

TEST(SessionTest, HostAccessTokenSaysWhetherSigningInAgainIsTheOnlyWayOn) {
  SessionApp a(/*signed_in=*/true);
  ASSERT_TRUE(a.s.backend->has_window("main"));
  CallResult r = a.s.backend->call("main", "host_access_token");
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_EQ(r.value, *auth::cached_access_token(a.app(), "dev")) << "the dev service's token";
  EXPECT_TRUE(a.s.logged("console access token served"));
  EXPECT_EQ(a.s.log().find(r.value.get<std::string>()), std::string::npos) << "the token is never logged";

  struct Case {
    const char* name;
    std::function<void(SessionApp&)> fail;
    // The prefix tells the page what to do: "unavailable" when the service could not be reached,
    // "auth_required" when signing in is needed. An unreadable store counts as the second.
    std::string text;
  };
  // The cases share one application, so their order matters. "refused" removes the stored entry,
  // and that is the state "no entry" relies on.
  const Case cases[] = {
      {"service down",
       [](SessionApp& a) { ASSERT_TRUE(a.service().set_listener(devservice::Listener::Service, false).ok()); },
       "unavailable: 세션 갱신 요청에 실패했어요: "},
      {"keychain unreadable", [](SessionApp& a) { a.s.credentials->fail_reads("locked"); }, "auth_required: locked"},
      {"refused",
       [](SessionApp& a) {
         a.script(kRefresh, 401, {{"error", {{"message", "expired"}}}});
       },
       "auth_required: 인증 서버가 요청을 거절했어요 (401): expired"},
      {"no entry", [](SessionApp&) {}, "auth_required: 로그인이 필요해요"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the token in memory could still be served, and the failure would not be
    // reached.
    a.expire();
    c.fail(a);
    r = a.s.backend->call("main", "host_access_token");
    ASSERT_EQ(r.state, CallResult::State::Rejected);
    EXPECT_TRUE(r.error.starts_with(c.text)) << r.error;
    a.s.credentials->fail_reads(std::nullopt);
    ASSERT_TRUE(a.service().set_listener(devservice::Listener::Service, true).ok());
  }
}

// Dialogs wait on the person for as long as they take, and never on a blocking-pool thread: with more open than
// that pool has threads, a token refresh still answers.
TEST(SessionTest, OpenDialogsDoNotKeepATokenRefreshWaiting) {
  SessionApp a(/*signed_in=*/true);
  a.s.backend->hold_file_dialogs(true);
  std::vector<std::shared_ptr<framework::headless::PendingCall>> pickers;
  for (int i = 0; i < 8; ++i) pickers.push_back(a.s.backend->invoke("main", "host_choose_download_dir"));
  // Waits until all 8 dialogs are open at once; asking for the token earlier would not test it
  // against the full load.
  ASSERT_TRUE(a.s.backend->pump_until([&] { return a.s.backend->held_file_dialogs() == 8; }, 20s));
  a.expire();
  // The start-up restore has already sent a refresh, so the check below looks for one more than
  // this.
  const int refreshes = a.requests(kRefresh);
  auto token = a.s.backend->invoke("main", "host_access_token");
  ASSERT_TRUE(a.s.backend->pump_until([&] { return token->done(); }, 20s)) << "the refresh waited behind the dialogs";
  EXPECT_EQ(token->result().state, CallResult::State::Resolved) << token->result().error;
  EXPECT_EQ(a.requests(kRefresh), refreshes + 1);
  // The held calls are released and seen to finish, so none is still pending when the application
  // is torn down.
  a.s.backend->hold_file_dialogs(false);
  EXPECT_TRUE(a.s.backend->pump_until(
      [&] { return std::all_of(pickers.begin(), pickers.end(), [](const auto& p) { return p->done(); }); }, 20s));
}

TEST(SessionTest, HostLogoutSignsOutAndReturnsToSetUp) {
  SessionApp a(/*signed_in=*/true);
  CallResult r = a.s.backend->call("main", "host_logout");
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_EQ(r.value, nullptr);
  EXPECT_FALSE(a.kept());
  EXPECT_FALSE(a.signed_in());
  // The command may resolve before the windows have changed, so the loop is pumped until set-up
  // appears.
  EXPECT_TRUE(a.s.backend->pump_until([&] { return a.s.backend->has_window("setup"); }));
  EXPECT_FALSE(a.s.backend->has_window("main"));
}

}  // namespace
}  // namespace vantu::testing
