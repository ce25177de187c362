/*
 * Sends real requests from Client to an httplib server running inside the test process, and checks
 * what comes back or how the request fails. Tests that need a server start their own before
 * creating the client, so nothing carries over between them. The handlers either echo part of the
 * request, which shows what the client sent, or delay their answer to trigger a time-out. The
 * atomic stopping_ flag links the test thread to the delaying handlers, so that teardown need not
 * wait for them.
 */
#include "src/app/http_client.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <set>
#include <thread>

namespace vantu::http {
namespace {

// A loopback server on a free port, stopped when the test ends.
class LoopbackServer {
 public:
  // Handlers are registered before the server starts to listen. Those that capture this read
  // stopping_ or port_ when a request arrives, by which time both are set.
  LoopbackServer() {
    server_.Get("/agent", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.get_header_value("User-Agent"), "text/plain");
    });
    server_.Get("/cookies", [](const httplib::Request&, httplib::Response& res) {
      res.set_header("Set-Cookie", "a=1; Path=/");
      // set_header adds a header instead of replacing one of the same name, so the answer carries
      // two Set-Cookie lines.
      res.set_header("Set-Cookie", "b=2; HttpOnly");
      res.set_content("ok", "text/plain");
    });
    server_.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
      // Waits up to 100 times 20 ms, about two seconds, and looks at stopping_ between the steps
      // so that the destructor is not held up.
      for (int i = 0; i < 100 && !stopping_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      res.set_content("late", "text/plain");
    });
    server_.Get("/port", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.remote_port), "text/plain");
    });
    server_.Get("/moved", [this](const httplib::Request&, httplib::Response& res) { res.set_redirect(url("/agent")); });
    // Sends the headers and a first part, then nothing for twenty seconds (the transfer speed is averaged over the
    // last few, so a one-second read time-out ends it after about five to nine).
    server_.Get("/stall", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [this](std::size_t offset, httplib::DataSink& sink) {
        // The first call has offset 0 and sends four bytes; the next call therefore comes with
        // offset 4 and goes on to the silent wait.
        if (offset == 0) return sink.write("part", 4);
        for (int i = 0; i < 1000 && !stopping_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sink.done();
        return true;
      });
    });
    server_.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.status = 201;
      res.set_content(req.get_header_value("X-Test") + ":" + req.body, "text/plain");
    });
    // Binding happens on the test's own thread, so port_ is known before the constructor returns
    // and url() can be used at once. Only the accept loop runs on the other thread.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~LoopbackServer() {
    // The flag goes first so that sleeping handlers finish early; stop() then ends the accept
    // loop, and the join must come before thread_ is destroyed, because destroying a joinable
    // thread terminates the process.
    stopping_ = true;
    server_.stop();
    thread_.join();
  }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  httplib::Server server_;
  // Written by the test thread and read by the server's worker threads, hence atomic.
  std::atomic<bool> stopping_{false};
  int port_ = 0;
  std::thread thread_;
};

TEST(HttpClientTest, SendsUserAgentAndReadsEveryHeader) {
  LoopbackServer server;
  auto client = Client::create();
  ASSERT_TRUE(client);

  auto agent = client->get(server.url("/agent"));
  ASSERT_TRUE(agent) << agent.error().text();
  EXPECT_EQ(agent->status, 200);
  EXPECT_EQ(agent->body, "vantu-desktop/0.1.0");

  auto cookies = client->get(server.url("/cookies"));
  ASSERT_TRUE(cookies);
  // Header names are looked up without regard to case, and both values are kept in the order sent.
  // The extra parentheses keep the macro from splitting the list at its comma.
  EXPECT_EQ(cookies->header_values("set-cookie"), (std::vector<std::string>{"a=1; Path=/", "b=2; HttpOnly"}));
  EXPECT_EQ(cookies->header("content-type"), "text/plain");
  EXPECT_EQ(cookies->header("x-missing"), std::nullopt);

  auto posted =
      client->send({.method = "POST", .url = server.url("/echo"), .headers = {{"X-Test", "t"}}, .body = "{}"});
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 201);
  // The handler joins the X-Test value and the body with a colon, so "t" and "{}" show that both
  // arrived.
  EXPECT_EQ(posted->body, "t:{}");

  auto missing = client->get(server.url("/none"));
  ASSERT_TRUE(missing);  // an HTTP error status is still a response
  EXPECT_EQ(missing->status, 404);
}

TEST(HttpClientTest, WholeRequestTimeout) {
  LoopbackServer server;
  // The limit of 200 ms is far below the two seconds /slow takes, so the request must end by
  // time-out.
  auto client = Client::create({.user_agent = "vantu-desktop/0.1.0", .timeout = std::chrono::milliseconds(200)});
  ASSERT_TRUE(client);
  auto r = client->get(server.url("/slow"));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().text().find("timed out"), std::string::npos) << r.error().text();
  // The error text must name the address as well as the reason.
  EXPECT_NE(r.error().text().find(server.url("/slow")), std::string::npos);

  // A request may set its own timeout instead.
  auto shorter = Client::create();
  ASSERT_TRUE(shorter);
  auto s = shorter->send({.url = server.url("/slow"), .timeout = std::chrono::milliseconds(100)});
  EXPECT_FALSE(s);
}

TEST(HttpClientTest, RedirectsAreFollowedOnlyWhereTheRequestAllows) {
  LoopbackServer server;
  auto client = Client::create();
  ASSERT_TRUE(client);
  auto followed = client->get(server.url("/moved"));
  ASSERT_TRUE(followed) << followed.error().text();
  EXPECT_EQ(followed->status, 200);

  // With None the 302 itself is the result, so the caller can read its Location header.
  auto kept = client->send({.url = server.url("/moved"), .redirects = Redirects::None});
  ASSERT_TRUE(kept) << kept.error().text();
  EXPECT_EQ(kept->status, 302);
  EXPECT_EQ(kept->header("location"), server.url("/agent"));

  // The redirect leads to plain http.
  EXPECT_FALSE(client->send({.url = server.url("/moved"), .redirects = Redirects::HttpsOnly}));
  auto https_only = Client::create({.redirects = Redirects::HttpsOnly});
  ASSERT_TRUE(https_only);
  EXPECT_FALSE(https_only->get(server.url("/moved")));
  // The rule covers redirect targets only: a first address in plain http is still accepted.
  EXPECT_TRUE(https_only->get(server.url("/agent")));
}

TEST(HttpClientTest, AReadTimeoutEndsARequestOnceNothingArrivesWithoutAWholeRequestLimit) {
  LoopbackServer server;
  // A whole-request timeout of zero means no limit, which leaves the one-second read time-out as
  // the only thing that can end /stall.
  auto client = Client::create({.timeout = std::chrono::milliseconds(0), .read_timeout = std::chrono::seconds(1)});
  ASSERT_TRUE(client);
  auto stalled = client->get(server.url("/stall"));
  ASSERT_FALSE(stalled);
  EXPECT_NE(stalled.error().text().find("slow"), std::string::npos) << stalled.error().text();
  // No whole-request limit: an answer that comes late, but within the read time-out, completes.
  auto slow = client->send({.url = server.url("/slow"), .read_timeout = std::chrono::seconds(5)});
  ASSERT_TRUE(slow) << slow.error().text();
  EXPECT_EQ(slow->body, "late");
}

TEST(HttpClientTest, ConnectionsAreReusedAcrossRequestsAndThreads) {
  LoopbackServer server;
  auto client = Client::create();
  ASSERT_TRUE(client);
  // /port answers with the client's own port number, so a second connection would add a second
  // entry to the set.
  std::set<std::string> ports;
  for (int i = 0; i < 3; ++i) {
    auto r = client->get(server.url("/port"));
    ASSERT_TRUE(r);
    ports.insert(r->body);
  }
  // The thread is joined at once, so the set is never touched by two threads together; what is
  // tested is that a connection opened on one thread serves another.
  std::thread([&] {
    auto r = client->get(server.url("/port"));
    ASSERT_TRUE(r);
    ports.insert(r->body);
  }).join();
  EXPECT_EQ(ports.size(), 1u);  // one client port: the same connection each time
}

TEST(HttpClientTest, TransportFailureIsAnError) {
  auto client = Client::create();
  ASSERT_TRUE(client);
  // Nothing is expected to listen on port 1, so the connection fails before any HTTP is exchanged.
  // The message names the address and the underlying reason is kept among the causes.
  auto r = client->get("http://127.0.0.1:1/");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("error sending request for url (http://127.0.0.1:1/)"));
  EXPECT_FALSE(r.error().causes().empty());
  // Schemes such as file must be refused, or a request could read local files.
  auto scheme = client->get("file:///etc/passwd");
  EXPECT_FALSE(scheme);
}

}  // namespace
}  // namespace vantu::http
