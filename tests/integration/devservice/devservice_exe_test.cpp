// The vantu-devservice executable as scripts and tests run it: its first line, a whole sign-in over its two ports,
// its request log, how it ends, and --browse in place of a browser.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tools/devservice/dev_service.hpp"

// Runs the dev service executable as a separate process and judges it from outside: the address
// line on stdout, HTTP on the ports it names, the log on stderr and the exit status. Child owns
// the process and its pipes. Sign-in reads the address line first, since port 0 leaves the ports
// unknown until then, closes stdin, waits for the end and only then reads stderr. Status 0 is a
// normal end, 1 a failure at run time and 2 bad arguments.
extern char** environ;

namespace vantu::testing {
namespace {

using namespace std::chrono_literals;

// A PKCE pair: the challenge is the unpadded base64url SHA-256 of the verifier, so the two must
// change together. The authorize request carries the challenge, the exchange the verifier.
constexpr const char* kVerifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
constexpr const char* kChallenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

// The executable with pipes on stdin, stdout and stderr; killed by its id if a test leaves it running.
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    int in[2], out[2], err[2];
    // Close-on-exec keeps the original descriptors out of the new program. Otherwise the child
    // would hold a write end of its own stdin and would never see it close.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe";
      return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates made by these actions do not inherit close-on-exec, so exactly the three
    // standard streams survive into the child.
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    args.insert(args.begin(), DEVSERVICE_EXE);
    // The array points into the strings of args, so args must not change between here and the
    // spawn. The program path has already been inserted as argv[0].
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, DEVSERVICE_EXE, &actions, nullptr, argv.data(), environ) != 0) {
      ADD_FAILURE() << "cannot start " << DEVSERVICE_EXE;
      // After a failed spawn the id is unspecified; -1 keeps the destructor from killing an
      // unrelated process.
      pid_ = -1;
    }
    // The parent then gives up the child's ends. With its own copies of the write ends still open,
    // reading stdout or stderr would never reach end of file.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
  }
  ~Child() {
    close_stdin();
    // A stored exit code means the process was already reaped and its id may belong to another
    // one, so only an unreaped child is killed. The wait after the kill leaves no zombie.
    if (pid_ > 0 && !exit_code_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(stdout_);
    ::close(stderr_);
  }

  pid_t pid() const { return pid_; }

  // One line of stdout, without its line feed; none when none comes in time.
  std::optional<std::string> read_line(std::chrono::milliseconds limit = 10s) {
    std::string line;
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      // Polling in 50 ms slices lets the loop recheck its deadline when the child prints nothing.
      pollfd p{stdout_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char c;
      // One byte at a time, so nothing after the line feed is consumed and a later call continues
      // there. End of file before a line feed gives none, and the partial line is dropped.
      if (::read(stdout_, &c, 1) != 1) return std::nullopt;
      if (c == '\n') return line;
      line += c;
    }
    return std::nullopt;
  }

  void close_stdin() {
    // May be called twice: the test closes stdin to end the child, and the destructor calls this
    // again.
    if (stdin_ >= 0) ::close(stdin_);
    stdin_ = -1;
  }

  // The exit status once it has ended; none when it is still running after the limit.
  std::optional<int> wait(std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!exit_code_ && std::chrono::steady_clock::now() < end) {
      int status = 0;
      // The status can be collected only once, so it is stored and later calls return it. Death by
      // a signal becomes -1, which keeps it apart from a real exit status.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      else std::this_thread::sleep_for(10ms);
    }
    return exit_code_;
  }

  // All of stderr; call after the process has ended.
  std::string error_output() {
    std::string text;
    char buf[4096];
    // Reads to end of file, which comes only when no process holds the write end; on a running
    // child this would block.
    for (ssize_t n; (n = ::read(stderr_, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    return text;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1, stderr_ = -1;
  std::optional<int> exit_code_;
};

// Returns only the path and query, so it serves both as a client's request target and, after the
// identity address, as a full URL for --browse.
std::string authorize_target(const std::string& redirect) {
  httplib::Params p{{"client_id", "vantu-platform"},
                    {"response_type", "code"},
                    {"scope", "openid"},
                    {"redirect_uri", redirect},
                    {"code_challenge", kChallenge},
                    {"code_challenge_method", "S256"},
                    {"state", "st-9"}};
  return httplib::append_query_params("/realms/vantu/protocol/openid-connect/auth", p);
}

// Gives the decoded value, or an empty string when the URL has no query or the key is absent.
std::string param(const std::string& url, const std::string& key) {
  httplib::Params params;
  auto q = url.find('?');
  if (q != std::string::npos) httplib::detail::parse_query_text(url.substr(q + 1), params);
  auto it = params.find(key);
  return it == params.end() ? "" : it->second;
}

TEST(DevServiceExeTest, PrintsItsAddressesThenSignsInWithAKnownVerifierAndEndsWhenStdinCloses) {
  Child child({"--service-port", "0", "--identity-port", "0"});
  auto line = child.read_line();
  ASSERT_TRUE(line);
  auto urls = nlohmann::ordered_json::parse(*line);
  std::vector<std::string> keys;
  // ordered_json keeps the order in the text, so this checks the order of the printed keys as well
  // as their names.
  for (const auto& [k, v] : urls.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"service", "identity", "manifest"}));
  const std::string service = urls["service"], identity = urls["identity"];
  const std::regex loopback(R"(http://127\.0\.0\.1:[1-9][0-9]*)");
  EXPECT_TRUE(std::regex_match(service, loopback)) << service;
  EXPECT_TRUE(std::regex_match(identity, loopback)) << identity;
  EXPECT_NE(service, identity);
  EXPECT_EQ(urls["manifest"], service + "/desktop/console/manifest.json");

  httplib::Client idp(identity);
  auto authorized = idp.Get(authorize_target("http://localhost:47300/auth/callback"));
  ASSERT_TRUE(authorized);
  // The client does not follow redirects by default, so the 302 itself is visible and nothing has
  // to listen on the callback port.
  ASSERT_EQ(authorized->status, 302);
  const std::string code = param(authorized->get_header_value("Location"), "code");
  httplib::Client api(service);
  nlohmann::json body{
      {"code", code}, {"code_verifier", kVerifier}, {"redirect_uri", "http://localhost:47300/auth/callback"}};
  auto exchanged = api.Post("/api/v1/auth/exchange", body.dump(), "application/json");
  ASSERT_TRUE(exchanged);
  EXPECT_EQ(exchanged->status, 200);
  const std::string cookie = exchanged->get_header_value("Set-Cookie");
  EXPECT_TRUE(cookie.starts_with("vantu_rt=")) << cookie;
  const std::string token = nlohmann::json::parse(exchanged->body)["data"]["access_token"];

  child.close_stdin();
  EXPECT_EQ(child.wait(), 0);
  // Read after the exit, so the log is complete and the read ends.
  const std::string log = child.error_output();
  EXPECT_NE(log.find("identity GET /realms/vantu/protocol/openid-connect/auth 302"), std::string::npos) << log;
  EXPECT_NE(log.find("service POST /api/v1/auth/exchange 200"), std::string::npos) << log;
  // The log names requests but must not leak what they carried. The cookie's first 9 characters
  // are "vantu_rt=", so the 43 after them are taken as its value.
  for (const std::string& secret : {code, token, cookie.substr(9, 43), std::string(kVerifier)})
    EXPECT_EQ(log.find(secret), std::string::npos);
}

TEST(DevServiceExeTest, EndsOnSigterm) {
  Child child({"--service-port", "0", "--identity-port", "0"});
  // The address line shows that the process is up. A signal sent before it could handle one would
  // end it by default, and wait() would give -1.
  ASSERT_TRUE(child.read_line());
  ASSERT_EQ(::kill(child.pid(), SIGTERM), 0);
  EXPECT_EQ(child.wait(), 0);
}

TEST(DevServiceExeTest, RefusesBadArgumentsAndATakenPort) {
  // In turn: no arguments, a missing identity port, a port that is not a number, one above 65535,
  // and an unknown option.
  for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                               {"--service-port", "0"},
                                               {"--service-port", "x", "--identity-port", "0"},
                                               {"--service-port", "70000", "--identity-port", "0"},
                                               {"--port", "1"}}) {
    Child child(args);
    EXPECT_EQ(child.wait(), 2);
  }
  // This service runs inside the test and holds its port until the test ends, so the child below
  // cannot bind it. Its arguments are valid, hence status 1 and not 2.
  auto taken = devservice::DevService::start({});
  ASSERT_TRUE(taken);
  const std::string port = (*taken)->service_url().substr(std::string("http://127.0.0.1:").size());
  Child child({"--service-port", port, "--identity-port", "0"});
  EXPECT_EQ(child.wait(), 1);
  EXPECT_NE(child.error_output().find("cannot listen on 127.0.0.1:" + port), std::string::npos);
}

TEST(DevServiceExeTest, BrowseFollowsTheRedirectToTheApplicationsLoopbackCallback) {
  auto dev = devservice::DevService::start({});
  ASSERT_TRUE(dev);
  // The application's side: a loopback listener that answers the callback.
  std::mutex mu;
  // The callback runs on a server thread, so these three are touched only under the mutex once
  // serving starts.
  std::string code, state;
  int answer = 200;
  httplib::Server app;
  app.Get("/auth/callback", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mu);
    code = req.get_param_value("code");
    state = req.get_param_value("state");
    res.status = answer;
    res.set_content("<p>done</p>", "text/html");
  });
  // Binding before the thread starts makes the port known in time to build the redirect address.
  const int port = app.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { app.listen_after_bind(); });
  const std::string redirect = "http://localhost:" + std::to_string(port) + "/auth/callback";
  const std::string url = (*dev)->identity_url() + authorize_target(redirect);

  {
    Child browser({"--browse", url});
    EXPECT_EQ(browser.wait(), 0) << browser.error_output();
  }
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(state, "st-9");
    EXPECT_FALSE(code.empty());
    // The second browse receives the same redirect but a 400 from the callback, so the final
    // answer decides the exit status, not the redirect alone.
    answer = 400;
  }
  {
    Child browser({"--browse", url});
    EXPECT_EQ(browser.wait(), 1);
  }
  {
    // Only a client id is given, so the identity side answers 400 with no address to follow, and
    // the message says so.
    Child browser({"--browse", (*dev)->identity_url() + "/realms/vantu/protocol/openid-connect/auth?client_id=x"});
    EXPECT_EQ(browser.wait(), 1);
    EXPECT_NE(browser.error_output().find("answered 400 without a redirect"), std::string::npos);
  }
  // Listening blocks its thread until stop(), so stop comes before join. The handler refers to
  // locals of this test, so the thread must be finished before they go.
  app.stop();
  serving.join();
}

}  // namespace
}  // namespace vantu::testing
