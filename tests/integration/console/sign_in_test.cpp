// Signing in through the browser (loopback and deep-link redirects) and vantu:// links, on the application over the
// headless backend against the dev service, with a browser that records and, when told to, follows the redirect.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <thread>

#include "base/text.hpp"
#include "src/console/accounts.hpp"
#include "src/console/auth.hpp"
#include "src/console/console_state.hpp"
#include "src/console/deeplink.hpp"
#include "src/console/windows.hpp"
#include "tests/support/dev_service_fixture.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/recording_opener.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using framework::headless::CallResult;
using namespace std::chrono_literals;

// A port of its own for each test program, so that parallel runs do not meet.
std::uint16_t test_port() { return static_cast<std::uint16_t>(20000 + ::getpid() % 20000); }

// A raw connection to the loopback listener.
class Connection {
 public:
  explicit Connection(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  }
  ~Connection() { ::close(fd_); }
  bool connected() const { return connected_; }
  // Requests here are short, so one call is expected to take them whole; a partial send fails the
  // test and is not retried.
  void send(std::string_view bytes) {
    EXPECT_EQ(::send(fd_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
  }
  // Everything until the listener closes, or none when nothing came within `wait`.
  std::optional<std::string> answer(std::chrono::milliseconds wait = 5s) {
    std::string out;
    pollfd p{fd_, POLLIN, 0};
    // The wait covers the first sign of activity, not the whole answer. A close without data also
    // wakes poll, and recv then returns 0, so "" means closed unanswered while nullopt means
    // nothing happened in time.
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
    char buffer[4096];
    // These reads block with no limit of their own and stop when recv returns 0 or fails, so they
    // rely on the listener closing the connection after it answers.
    for (ssize_t n; (n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    return out;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

std::string request(std::string_view target) {
  return "GET " + std::string(target) + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
}

// The value of a parameter of the authorization URL.
std::string param(const std::string& url, std::string_view name) {
  // Without a '?', find gives npos and npos + 1 wraps to 0, so the whole string is parsed. The
  // first pair with the name wins; an absent name gives an empty string.
  for (auto& [key, value] : text::form_pairs(url.substr(url.find('?') + 1)))
    if (key == name) return value;
  return {};
}

// Construction starts the application and waits for its restore, so a test body begins with it
// running and no sign-in waiting. The usual path is start_login, then an answer through a
// Connection, the browser or a link, then finish or outcome to pump the main thread until the
// sign-in ends.
struct SignInApp {
  explicit SignInApp(Json settings = Json::object(), std::string filter = "vantu_desktop=info") : s(std::move(filter)) {
    env.set("VANTU_AUTH_CALLBACK_PORT", std::to_string(port).c_str());
    // Cleared so that a value inherited from the shell cannot choose the redirect in place of the
    // settings a test passes in.
    env.set("VANTU_AUTH_REDIRECT", nullptr);
    s.opener = browser;
    dev.write_settings(settings);
    EXPECT_TRUE(s.start().ok()) << s.log();
    EXPECT_TRUE(s.backend->pump_until([&] { return !console().restoring.load(); }));
    browser->on_deep_link([this](std::string url) { deeplink::handle_url(*s.app, url); });
  }

  framework::App& app() { return *s.app; }
  console::ConsoleState& console() { return s.app->state<console::ConsoleState>(); }

  // A sign-in on a thread of its own (as the blocking pool runs it); its URL has been opened when this returns.
  std::future<Result<auth::AccountSummary>> start_login() {
    // Counted before the thread starts, so that a later sign-in on the same application waits for
    // its own URL and not for one opened earlier.
    const std::size_t before = browser->opened().size();
    // A future from std::async waits for its thread when it is destroyed, so a sign-in left
    // pending would block the end of the test. Tests therefore bring each one to an end through
    // finish or outcome.
    auto done = std::async(std::launch::async, [this] { return auth::login(app()); });
    // A finished future counts as well: a sign-in that fails before a URL is recorded would
    // otherwise keep this waiting until it gave up.
    EXPECT_TRUE(eventually(
        [&] { return browser->opened().size() > before || done.wait_for(0s) == std::future_status::ready; }));
    return done;
  }
  std::string opened_state() { return param(browser->opened().back(), "state"); }

  // The sign-in's end, with the main thread kept running meanwhile (a deep link brings a window forward there).
  Result<auth::AccountSummary> finish(std::future<Result<auth::AccountSummary>>& done) {
    if (!s.backend->pump_until([&] { return done.wait_for(0s) == std::future_status::ready; }, 20s))
      return Error("still waiting");
    // get() empties the future, so a sign-in can be finished once. The emptied variable can then
    // take the next sign-in without blocking.
    return done.get();
  }
  std::string outcome(std::future<Result<auth::AccountSummary>>& done) {
    auto r = finish(done);
    return r ? "signed in" : r.error().text();
  }

  // Members are built in this order: `dev` takes `s.home`, so it must follow `s`. Destruction runs
  // in reverse, so the application goes while `env` still exists.
  const std::uint16_t port = test_port();
  ScopedEnv env{"VANTU_AUTH_CALLBACK_PORT", "VANTU_AUTH_REDIRECT"};
  std::shared_ptr<RecordingOpener> browser = std::make_shared<RecordingOpener>();
  StartupApp s;
  DevServiceHome dev{s.home};
};

// ---- the loopback listener ----

TEST(SignInTest, TheLoopbackListenerAnswersOnlyItsPathAndWaitsOnForIt) {
  SignInApp a;
  auto done = a.start_login();
  const std::string url = a.browser->opened().back();
  EXPECT_EQ(param(url, "redirect_uri"), "http://localhost:" + std::to_string(a.port) + "/auth/callback");

  // Other paths get an empty 404, and the sign-in waits on.
  for (const char* target : {"/favicon.ico", "/auth/callback/", "/auth", "/auth/callbacks?state=x"}) {
    // A new connection for each target, since the listener closes after every answer. The targets
    // are near misses (a trailing slash, a shorter path, a longer one), so only an exact match of
    // the path before the query may count as the callback.
    Connection c(a.port);
    ASSERT_TRUE(c.connected());
    c.send(request(target));
    EXPECT_EQ(c.answer(),
              "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 0\r\n"
              "Connection: close\r\n\r\n")
        << target;
  }
  // A zero wait just asks whether the thread has finished; timeout here means that four wrong
  // requests did not end the sign-in.
  EXPECT_EQ(done.wait_for(0s), std::future_status::timeout);

  // A client that says nothing holds the listener only until its read limit.
  Connection silent(a.port);
  // Connected after the silent client, so it queues behind it. Its request is already sent when
  // the 300 ms check below finds no answer.
  Connection real(a.port);
  real.send(request("/auth/callback?error=access_denied"));
  EXPECT_EQ(real.answer(300ms), std::nullopt) << "served after the silent one";
  // The read limit runs on the application's clock, which the test moves, so the silent client is
  // dropped without waiting that long in real time.
  a.s.advance(auth::kCallbackReadLimit);
  EXPECT_EQ(silent.answer(), "") << "closed unanswered";
  auto page = real.answer();
  ASSERT_TRUE(page);
  EXPECT_TRUE(
      page->starts_with("HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: "));
  EXPECT_NE(page->find("<h1>로그인하지 못했어요</h1>"), std::string::npos);
  EXPECT_NE(page->find("<p class=\"message\">access_denied</p>"), std::string::npos);
  EXPECT_EQ(a.outcome(done), "로그인에 실패했어요: access_denied");
  // Checked after outcome() has collected the result, when the sign-in has returned and its port
  // must already refuse connections.
  EXPECT_FALSE(Connection(a.port).connected()) << "the listener closes when the wait ends";
}

TEST(SignInTest, TheCallbackIsCheckedInOrder) {
  struct Case {
    std::string query;  // "{state}" is replaced by the sign-in's own
    const char* status;
    std::string outcome;
  };
  // The rows pin the order of the checks. An error is reported even with no state, so it comes
  // first; the empty query lacks both state and code and is blamed on the state, so the code comes
  // last. Where a parameter is repeated the last one counts: a right state followed by "other"
  // fails, and the reverse passes. An error_description is shown in place of the bare error.
  const Case cases[] = {
      {"", "400 Bad Request", "로그인 응답의 state 가 일치하지 않아요"},
      {"?code=c&state=other", "400 Bad Request", "로그인 응답의 state 가 일치하지 않아요"},
      {"?state={state}&code=c&state=other", "400 Bad Request", "로그인 응답의 state 가 일치하지 않아요"},
      {"?state={state}", "400 Bad Request", "로그인 응답에 code 가 없어요"},
      {"?error=x&error_description=%3Cb%3E+%26", "400 Bad Request", "로그인에 실패했어요: <b> &"},
      // The right state and a code: the page says so before the exchange, which this made-up code fails.
      {"?state=other&state={state}&code=made-up", "200 OK", "인증 서버가 요청을 거절했어요 (400): invalid_grant"},
  };
  // One application serves all the rows, so each sign-in must also have released the port before
  // the next can listen on it.
  SignInApp a;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto done = a.start_login();
    std::string query = c.query;
    // 7 is the length of "{state}". Just the first occurrence is replaced, which is enough as no
    // row has more than one. The state has to come from the URL opened in this round, since it
    // belongs to that sign-in.
    if (auto at = query.find("{state}"); at != std::string::npos) query.replace(at, 7, a.opened_state());
    Connection conn(a.port);
    conn.send(request("/auth/callback" + query));
    auto page = conn.answer();
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->starts_with("HTTP/1.1 " + std::string(c.status) + "\r\n")) << page->substr(0, 40);
    // The success page does not mean that the sign-in succeeded: in this row the exchange fails
    // afterwards, and the outcome below is an error.
    if (std::string(c.status) == "200 OK") {
      EXPECT_NE(page->find("<h1>성공!</h1>"), std::string::npos);
    }
    // The decoded description is "<b> &". The page must carry it escaped, while the error text in
    // the outcome keeps it plain.
    if (c.query.starts_with("?error")) {
      EXPECT_NE(page->find("&lt;b&gt; &amp;"), std::string::npos);
    }
    EXPECT_EQ(a.outcome(done), c.outcome);
  }
  const std::string log = a.s.log();
  EXPECT_EQ(log.find("made-up"), std::string::npos) << "no code in the log";
}

TEST(SignInTest, APortTakenOnEitherLoopbackFailsAtOnceWithoutABrowser) {
  // "localhost" in the redirect may reach either address: someone else holding the port on one of them could take
  // the callback, so the wait does not start.
  struct Case {
    const char* name;
    int family;
  };
  for (const Case c : {Case{"127.0.0.1", AF_INET}, Case{"::1", AF_INET6}}) {
    SCOPED_TRACE(c.name);
    // A fresh application for each address, so the check for no opened URL covers this case alone.
    SignInApp a;
    const int taken = ::socket(c.family, SOCK_STREAM, 0);
    ASSERT_GE(taken, 0);
    // Earlier tests' connections may linger on the port in TIME_WAIT.
    const int on = 1;
    ::setsockopt(taken, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    int bound = -1;
    if (c.family == AF_INET) {
      sockaddr_in at{};
      at.sin_family = AF_INET;
      at.sin_port = htons(a.port);
      at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bound = ::bind(taken, reinterpret_cast<sockaddr*>(&at), sizeof at);
    } else {
      ::setsockopt(taken, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
      sockaddr_in6 at{};
      at.sin6_family = AF_INET6;
      at.sin6_port = htons(a.port);
      at.sin6_addr = in6addr_loopback;
      bound = ::bind(taken, reinterpret_cast<sockaddr*>(&at), sizeof at);
      if (bound != 0 && (errno == EADDRNOTAVAIL || errno == EAFNOSUPPORT)) {
        ::close(taken);
        // The skip leaves the whole test, but the IPv4 case stands first in the list and has
        // already run.
        GTEST_SKIP() << "no IPv6 loopback here";
      }
    }
    ASSERT_EQ(bound, 0) << std::strerror(errno);
    // Listening matters: on Linux two sockets that both set SO_REUSEADDR may bind the same port as
    // long as neither listens, so a merely bound socket might not make the sign-in fail.
    ASSERT_EQ(::listen(taken, 1), 0);
    // Called directly on the test's thread, as it should return at once. start_login is not needed
    // because no URL is expected.
    auto r = auth::login(a.app());
    ::close(taken);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "로그인 콜백 포트 " + std::to_string(a.port) +
                                    " 를 열 수 없어요 (다른 프로그램이 쓰고 있어요): Address already in use");
    EXPECT_TRUE(a.browser->opened().empty());
  }
}

// ---- how a wait ends ----

TEST(SignInTest, ANewerSignInCancelsTheWaitingOneAndTakesItsPort) {
  SignInApp a;
  auto first = a.start_login();
  // start_login returns once the second URL is out, by which time the first sign-in must have been
  // told to stop and given up the shared port.
  auto second = a.start_login();
  EXPECT_EQ(a.outcome(first), "로그인을 취소했어요");
  EXPECT_EQ(a.browser->opened().size(), 2u);
  EXPECT_EQ(second.wait_for(100ms), std::future_status::timeout) << "the newer one waits on";

  // The command answers whether there was a waiting sign-in to cancel: true here, and false on the
  // repeat below, which is not an error.
  CallResult r = a.s.backend->call("setup", "auth_cancel_login");
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_EQ(r.value, true);
  EXPECT_EQ(a.outcome(second), "로그인을 취소했어요");
  r = a.s.backend->call("setup", "auth_cancel_login");
  EXPECT_EQ(r.value, false) << "nothing waits any more";
}

TEST(SignInTest, TheTimeLimitTheBrowserAndAClosedDeepLinkChannelEndTheWait) {
  SignInApp a;
  auto done = a.start_login();
  // Stops one second short of the limit, then adds that second: the sign-in must still wait at
  // 4:59 and end at 5:00, the five minutes named in the message.
  a.s.advance(auth::kSignInTimeLimit - 1s);
  EXPECT_EQ(done.wait_for(100ms), std::future_status::timeout);
  a.s.advance(1s);
  EXPECT_EQ(a.outcome(done), "로그인 시간이 초과됐어요 (5분)");

  a.browser->set_mode(RecordingOpener::Mode::Fail);
  done = a.start_login();
  EXPECT_EQ(a.outcome(done), "브라우저를 열 수 없어요: no browser here");
  a.browser->set_mode(RecordingOpener::Mode::Record);

  // Changed while the application is running, so the redirect has to be chosen anew at each
  // sign-in and not fixed at start-up.
  a.env.set("VANTU_AUTH_REDIRECT", "deep-link");
  done = a.start_login();
  EXPECT_EQ(param(a.browser->opened().back(), "redirect_uri"), "vantu://auth/callback");
  {
    // The slot is shared with the sign-in's thread, hence the lock. Emptying it drops the sending
    // end, and the waiting sign-in must take that as an end of its own instead of waiting for the
    // time limit.
    std::lock_guard lock(a.console().login_callback_mu);
    a.console().login_callback.reset();
  }
  EXPECT_EQ(a.outcome(done), "로그인 콜백을 받지 못했어요");
}

// ---- whole sign-ins ----

TEST(SignInTest, SigningInThroughTheLoopbackFillsTheKeychainTheSessionAndAccounts) {
  SignInApp a;
  a.browser->set_mode(RecordingOpener::Mode::Browse);
  // Goes through the window's command instead of auth::login, so the JSON handed to the page is
  // checked too. The call stays pending while the main thread is pumped.
  auto pending = a.s.backend->invoke("setup", "auth_login");
  ASSERT_TRUE(a.s.backend->pump_until([&] { return pending->done(); }, 20s));
  CallResult r = pending->result();
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_EQ(r.value.dump(), R"({"sub":"u1","email":"u1@vantu.test","name":"김하나"})");
  // The success page is sent before the exchange, and the sign-in may end while the browser is
  // still busy, so its visit is read after the join.
  a.browser->join();
  ASSERT_TRUE(a.browser->visit());
  EXPECT_EQ(a.browser->visit()->status, 200);
  EXPECT_NE(a.browser->visit()->body.find("성공!"), std::string::npos);
  EXPECT_TRUE(a.s.credentials->token("dev").has_value());
  EXPECT_EQ(auth::session_identity(a.console(), "dev")->sub, "u1");
  auto accounts = accounts::load_accounts(a.s.home.data());
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0].sub, "u1");
  // The dev service took the code only with the verifier of the challenge it was sent; the slots are empty again.
  std::lock_guard lock(a.console().login_cancel_mu);
  EXPECT_FALSE(a.console().login_cancel.has_value());
}

TEST(SignInTest, SigningInThroughTheDeepLinkFillsTheKeychainTheSessionAndAccounts) {
  SignInApp a(Json{{"authRedirect", "deepLink"}});
  a.browser->set_mode(RecordingOpener::Mode::Browse);
  // The loopback test gets u1 without choosing anyone; picking u3 here shows that the identity
  // comes from the service's answer.
  ASSERT_TRUE(a.dev.service().sign_in_as("u3").ok());
  auto done = a.start_login();
  auto account = a.finish(done);
  ASSERT_TRUE(account) << account.error().text();
  EXPECT_EQ(account->sub, "u3");
  EXPECT_TRUE(a.s.credentials->token("dev").has_value());
  EXPECT_EQ(accounts::load_accounts(a.s.home.data()).at(0).sub, "u3");
  EXPECT_TRUE(a.s.logged("deep link login callback delivered=true"));
  EXPECT_EQ(a.s.log().find("code="), std::string::npos) << "no callback query in the log";
}

// The keychain asks the person first (held writes stand for the keyring's prompt), with no time limit: their answer
// completes the sign-in; cancelling the sign-in meanwhile ends it as cancelled, with nothing kept.
TEST(SignInTest, TheSignInWaitsForTheKeychainPromptAndCanBeCancelledThere) {
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled" : "answered");
    SignInApp a;
    a.browser->set_mode(RecordingOpener::Mode::Browse);
    // Held before the sign-in starts, so that the write cannot slip through before the test gets
    // to choose.
    a.s.credentials->hold_writes(true);
    auto done = a.start_login();
    ASSERT_TRUE(a.s.backend->pump_until([&] { return a.s.credentials->write_held(); }, 20s));
    // In the cancelled case the write is never released, so the sign-in has to end while the
    // keychain is still waiting.
    if (cancel) EXPECT_TRUE(auth::cancel_login(a.console()));
    else a.s.credentials->hold_writes(false);
    EXPECT_EQ(a.outcome(done), cancel ? "로그인을 취소했어요" : "signed in");
    // Token and session must agree: both present after the answer, neither after the cancel.
    EXPECT_EQ(a.s.credentials->token("dev").has_value(), !cancel);
    EXPECT_EQ(auth::session_identity(a.console(), "dev").has_value(), !cancel);
    std::lock_guard lock(a.console().login_cancel_mu);
    EXPECT_FALSE(a.console().login_cancel.has_value());
  }
}

TEST(SignInTest, AnExchangeWithoutARefreshCookieStoresNothing) {
  SignInApp a;
  a.browser->set_mode(RecordingOpener::Mode::Browse);
  // The scripted answer has status 200 and an access token but no cookie. That must not count as
  // half a sign-in: keychain, session and account list are each checked to be empty below.
  a.dev.service().script("/api/v1/auth/exchange",
                         devservice::ScriptedAnswer{200, R"({"data":{"access_token":"a.e30.s"}})", 0ms, 1});
  auto done = a.start_login();
  auto account = a.finish(done);
  ASSERT_FALSE(account);
  EXPECT_EQ(account.error().text(), "서버가 refresh 토큰을 보내지 않았어요");
  EXPECT_FALSE(a.s.credentials->token("dev"));
  EXPECT_FALSE(auth::session_identity(a.console(), "dev"));
  EXPECT_TRUE(accounts::load_accounts(a.s.home.data()).empty());
}

// ---- vantu:// links ----

TEST(DeepLinkTest, EachLinkFindsItsOneOutcome) {
  struct Case {
    const char* url;
    std::string log;  // the line it leaves
  };
  // In a console link the host becomes the first path segment; the query stays, even a bare '?',
  // and the fragment goes. The palette opens for exactly "palette" or "palette/", and its count is
  // of decoded characters: "hello%20world" gives 11, not 13. Hosts that are localhost or contain a
  // dot are ignored, as are dot segments, plain or percent-encoded. Lines about auth links leave
  // out the query.
  const Case cases[] = {
      {"vantu://agents/42?tab=files#top", R"(deep link opened in console path="/agents/42?tab=files")"},
      {"vantu://agents/42?", R"(deep link opened in console path="/agents/42?")"},
      {"vantu://home", R"(deep link opened in console path="/home")"},
      {"vantu://spaces/", R"(deep link opened in console path="/spaces/")"},
      {"vantu://Agents/A%20B", R"(deep link opened in console path="/Agents/A%20B")"},
      {"vantu://auth/other?code=secret", R"(deep link opened in console path="/auth/other")"},
      {"vantu://palette/recent", R"(deep link opened in console path="/palette/recent")"},
      {"vantu://palette?q=hello%20world", R"(palette shown surface="" has_query=true chars=11)"},
      {"vantu://palette/?x=1&q=a&q=b", R"(palette shown surface="" has_query=true chars=1)"},
      {"vantu://palette", R"(palette shown surface="" has_query=false chars=0)"},
      {"vantu://auth/callback?code=secret&state=s", "deep link login callback delivered=false"},
      {"vantu://localhost/home", R"(deep link ignored url="vantu://localhost/home")"},
      {"vantu://vantu.localhost/home", R"(deep link ignored url="vantu://vantu.localhost/home")"},
      {"vantu:home", R"(deep link ignored url="vantu:home")"},
      {"vantu:///home", R"(deep link ignored url="vantu:///home")"},
      {"vantu://a.b/c", R"(deep link ignored url="vantu://a.b/c")"},
      {"vantu://agents/../x", R"(deep link ignored url="vantu://agents/../x")"},
      {"vantu://agents/%2E%2e", R"(deep link ignored url="vantu://agents/%2E%2e")"},
      {"vantu://auth.x/y?code=secret", R"(deep link ignored url="vantu://auth.x/y")"},
      {"https://example.com/home", R"(deep link ignored url="https://example.com/home")"},
  };
  // The debug level lets quieter lines through as well, so the search for "secret" below covers
  // them too.
  SignInApp a(Json::object(), "vantu_desktop=debug");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // Only lines added after this mark are searched, so a row cannot pass on the text of an
    // earlier one.
    const std::size_t before = a.s.lines().size();
    deeplink::handle_url(a.app(), c.url);
    std::string added;
    const auto lines = a.s.lines();
    for (std::size_t i = before; i < lines.size(); ++i) added += lines[i];
    EXPECT_NE(added.find(c.log), std::string::npos) << added;
    EXPECT_EQ(added.find("secret"), std::string::npos) << added;
  }
  // Without `main`, the last console path waits as the pending route, and set-up stays in front.
  std::lock_guard lock(a.console().pending_route_mu);
  // The rows' order matters: "/palette/recent" is the last one to open a console path, and the
  // palette, callback and ignored links after it must leave the pending route alone.
  EXPECT_EQ(a.console().pending_route, "/palette/recent");
  EXPECT_TRUE(a.s.backend->has_window("setup"));
}

TEST(DeepLinkTest, ACallbackReachesTheWaitingSignInOnce) {
  SignInApp a(Json{{"authRedirect", "deepLink"}});
  auto done = a.start_login();
  const std::string link = "vantu://auth/callback?code=made-up&state=" + a.opened_state();
  deeplink::handle_url(a.app(), link);
  // The first delivery uses up the waiting slot, so the identical link finds no one to give its
  // code to and is logged as not delivered.
  deeplink::handle_url(a.app(), link);
  EXPECT_EQ(a.outcome(done), "인증 서버가 요청을 거절했어요 (400): invalid_grant") << "the code reached the exchange";
  EXPECT_TRUE(a.s.logged("deep link login callback delivered=true"));
  EXPECT_TRUE(a.s.logged("deep link login callback delivered=false"));
}

TEST(DeepLinkTest, WithTheConsoleOpenALinkNavigatesIt) {
  SignInApp a;
  // With no saved sign-in, start-up's check sends the application back to set-up just after it clears
  // `restoring`: let that happen first, or it closes the window built below.
  for (int i = 0; i < 10; ++i) a.s.settle();
  auto built = windows::build_main_window(a.app());
  ASSERT_TRUE(built) << built.error().text();
  a.s.backend->pump();
  deeplink::handle_url(a.app(), "vantu://agents/42?tab=files#top");
  a.s.backend->pump();
  const auto loaded = a.s.backend->window("main").loaded_urls;
  ASSERT_FALSE(loaded.empty());
  // The console's page is served under the host localhost, so "agents" moves from the link's host
  // into the path. The query is kept and "#top" is dropped.
  EXPECT_EQ(loaded.back(), "vantu://localhost/agents/42?tab=files");
}

TEST(DeepLinkTest, APayloadIsHandledWholeOrNotAtAll) {
  struct Case {
    Json payload;
    int handled;
  };
  // A bad entry after a good one gives 0, not 1, so the whole array has to be checked before its
  // first link is handled. A bare string and an empty array also handle nothing.
  const Case cases[] = {
      {Json::array({"vantu://home", "vantu://spaces"}), 2},
      {Json::array({"vantu://home", "not a url"}), 0},
      {Json::array({"vantu://home", 1}), 0},
      {Json("vantu://home"), 0},
      {Json::array(), 0},
  };
  SignInApp a;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload.dump());
    const std::size_t before = a.s.lines().size();
    deeplink::on_open_urls(a.app(), c.payload);
    int handled = 0;
    const auto lines = a.s.lines();
    // Both valid links used in the rows are console paths, so counting this one message counts the
    // links handled.
    for (std::size_t i = before; i < lines.size(); ++i)
      handled += lines[i].find("deep link opened in console") != std::string::npos ? 1 : 0;
    EXPECT_EQ(handled, c.handled);
  }
}

}  // namespace
}  // namespace vantu::testing
