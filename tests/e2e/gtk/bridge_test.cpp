// The page bridge end to end: pages call commands and hear events on both schemes, frames and foreign pages
// reach nothing, and answers that come after their window is gone are dropped safely.
#include "tests/e2e/gtk/harness.hpp"

#include <httplib.h>

#include <thread>

namespace vantu::framework::e2e {
namespace {

using namespace std::chrono_literals;

TEST(GtkBackend, PageCallsCommandsAndSchemeAnswersLater) {
  Harness h;
  h.vantu_pages["localhost/calls.html"] = std::string(R"(<!doctype html><meta charset="utf-8"><script>)") + kSettle +
                                          R"JS(
(async () => {
  const api = window.__VANTU__;
  const r = {};
  r.label = api.window.getCurrent().label;
  r.mainWorldWebkit = typeof window.webkit;
  r.ping = await settle(api.core.invoke('ping', { a: 1 }));
  r.nope = await settle(api.core.invoke('nope', {}));
  r.secret = await settle(api.core.invoke('secret', {}));
  const b = await settle(api.core.invoke('bytes', {}));
  r.bytes = b.ok ? Array.from(new Uint8Array(b.value)) : b;
  r.sum = await settle(api.core.invoke('sum_bytes', new Uint8Array([1, 2, 250])));
  r.where = await settle(api.core.invoke('where', {}));
  r.echo = await settle(api.core.invoke('echo', { s: '한국어 "q" \\ \u2028', z: 1, a: [1, 2] }));
  r.parallel = await Promise.all([1, 2, 3, 4, 5, 6, 7, 8].map((n) => api.core.invoke('echo', { n })));
  const res = await fetch('/echo?x=1', { method: 'POST', body: '안녕', headers: { 'X-Test': 'yes' } });
  r.fetch = { status: res.status, type: res.headers.get('Content-Type'), extra: res.headers.get('X-Echo'),
              body: await res.json() };
  const missing = await fetch('/missing');
  r.missing = missing.status;
  await api.core.invoke('report', r);
})();
</script>)JS";
  h.on_setup = [](App& a) {
    ASSERT_TRUE(WindowBuilder(a, "main", WebviewUrl::url("vantu://localhost/calls.html")).size(400, 300).build());
  };
  ASSERT_EQ(h.run(), 0);
  const Json& r = h.report;
  SCOPED_TRACE(r.dump(2));
  EXPECT_EQ(r["label"], "main");
  EXPECT_EQ(r["mainWorldWebkit"], "undefined");  // the native handler lives only in the bridge world
  EXPECT_EQ(r["ping"], (Json{{"ok", true}, {"value", {{"pong", 1}}}}));
  // Rejections reach the page as plain strings.
  EXPECT_EQ(r["nope"], (Json{{"ok", false}, {"type", "string"}, {"error", "Command nope not found"}}));
  EXPECT_EQ(r["secret"], (Json{{"ok", false}, {"type", "string"}, {"error", "Command secret not allowed by ACL"}}));
  EXPECT_EQ(r["bytes"], (Json{0, 1, 2, 253, 254, 255}));
  EXPECT_EQ(r["sum"]["value"], 253);
  EXPECT_EQ(r["where"]["value"], (Json{{"label", "main"}, {"url", "vantu://localhost/calls.html"}}));
  EXPECT_EQ(r["echo"]["value"].dump(), R"({"s":"한국어 \"q\" \\ )"
                                       "\u2028"
                                       R"(","z":1,"a":[1,2]})");
  ASSERT_EQ(r["parallel"].size(), 8u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(r["parallel"][i]["n"], i + 1);
  EXPECT_EQ(r["fetch"]["status"], 201);
  EXPECT_EQ(r["fetch"]["type"], "application/json");
  EXPECT_EQ(r["fetch"]["extra"], "yes");
  EXPECT_EQ(r["fetch"]["body"], (Json{{"method", "POST"}, {"body", "안녕"}, {"x_test", "yes"}, {"label", "main"}}));
  EXPECT_EQ(r["missing"], 404);
  EXPECT_EQ(h.calls_of("secret"), 0);
}

TEST(GtkBackend, NativeEventReachesPageOnAppScheme) {
  Harness h;
  h.app_pages["/index.html"] = std::string(R"(<!doctype html><meta charset="utf-8"><script>)") + R"JS(
(async () => {
  const api = window.__VANTU__;
  let heard;
  const got = new Promise((resolve) => { heard = resolve; });
  await api.event.listen('tick', (e) => heard(e.payload));
  await api.event.listen('other', () => heard('wrong event'));
  await api.core.invoke('emit_me', {});
  const payload = await Promise.race([got, new Promise((r) => setTimeout(() => r('timeout'), 5000))]);
  await api.core.invoke('report', { payload, evaluated: window.__fromNative, secure: isSecureContext });
})();
</script>)JS";
  h.on_setup = [](App& a) { ASSERT_TRUE(WindowBuilder(a, "main", WebviewUrl::app("index.html")).build()); };
  ASSERT_EQ(h.run(), 0);
  SCOPED_TRACE(h.report.dump(2));
  EXPECT_EQ(h.report["payload"], (Json{{"n", 42}, {"text", "안녕"}}));
  EXPECT_EQ(h.report["evaluated"], "평가됨");
  EXPECT_EQ(h.report["secure"], true);
}

// A frame inside the page has no page API and no way to the native handler: whatever it tries, no call of its
// reaches native code.
TEST(GtkBackend, IframeCallsAreRefused) {
  Harness h;
  h.vantu_pages["localhost/top.html"] = R"(<!doctype html><meta charset="utf-8">
<iframe src="vantu://other/frame.html"></iframe>
<script>
window.addEventListener('message', (e) => {
  window.__VANTU__.core.invoke('report', { frame: JSON.parse(e.data) });
});
</script>)";
  h.vantu_pages["other/frame.html"] = R"(<!doctype html><meta charset="utf-8"><script>
const out = { api: typeof window.__VANTU__, webkit: typeof window.webkit };
try { out.parentApi = typeof parent.__VANTU__; } catch (e) { out.parentApi = 'blocked'; }
try { parent.document.title; out.parentDoc = 'reachable'; } catch (e) { out.parentDoc = 'blocked'; }
let answered = false;
document.addEventListener('__vantu_ipc_res', () => { answered = true; });
document.dispatchEvent(new CustomEvent('__vantu_ipc_req',
  { detail: JSON.stringify({ id: 1, cmd: 'ping', args: {} }) }));
try {
  window.webkit.messageHandlers.__vantu_ipc.postMessage('{"id":2,"cmd":"ping","args":{}}');
  out.direct = 'posted';
} catch (e) { out.direct = 'threw'; }
setTimeout(() => { out.answered = answered; parent.postMessage(JSON.stringify(out), '*'); }, 700);
</script>)";
  h.on_setup = [](App& a) {
    ASSERT_TRUE(WindowBuilder(a, "main", WebviewUrl::url("vantu://localhost/top.html")).build());
  };
  ASSERT_EQ(h.run(), 0);
  SCOPED_TRACE(h.report.dump(2));
  EXPECT_EQ(h.report["frame"], (Json{{"api", "undefined"},
                                     {"webkit", "undefined"},
                                     {"parentApi", "blocked"},
                                     {"parentDoc", "blocked"},
                                     {"direct", "threw"},
                                     {"answered", false}}));
  EXPECT_EQ(h.calls_of("ping"), 0);
}

// Answers that come after their request's delivery (a dialog, a network wait) reach the page that asked; a page
// loaded since gets none of the answers meant for its predecessor, though its own requests have the same ids.
TEST(GtkBackend, LaterAnswersReachOnlyThePageThatAsked) {
  Harness h;
  h.vantu_pages["localhost/first.html"] = std::string(R"(<!doctype html><meta charset="utf-8"><script>)") + kSettle +
                                          R"JS(
(async () => {
  const api = window.__VANTU__;
  api.core.invoke('hold', {});  // answered only once this page is gone
  const late = await settle(api.core.invoke('slow_ping', {}));
  location.href = 'vantu://localhost/second.html?late=' + encodeURIComponent(JSON.stringify(late));
})();
</script>)JS";
  h.vantu_pages["localhost/second.html"] = std::string(R"(<!doctype html><meta charset="utf-8"><script>)") + kSettle +
                                           R"JS(
(async () => {
  const api = window.__VANTU__;
  const late = JSON.parse(new URLSearchParams(location.search).get('late'));
  const held = settle(api.core.invoke('hold', {}));
  await api.core.invoke('report', { late, held: await held });
})();
</script>)JS";
  std::thread answerer;
  h.on_setup = [&](App& a) {
    ASSERT_TRUE(WindowBuilder(a, "main", WebviewUrl::url("vantu://localhost/first.html")).build());
    // Once both pages' calls wait, the first page's is answered, then the second page's.
    answerer = std::thread([&h] {
      const auto held = [&h] {
        std::lock_guard lock(h.mu);
        return h.held;
      };
      for (int i = 0; i < 2500 && held().size() != 2; ++i) std::this_thread::sleep_for(10ms);
      const auto both = held();
      if (both.size() != 2) return;
      both[0]->resolve("meant for the first page");
      std::this_thread::sleep_for(300ms);
      both[1]->resolve("meant for the second page");
    });
  };
  const int code = h.run();
  answerer.join();
  ASSERT_EQ(code, 0);
  SCOPED_TRACE(h.report.dump(2));
  EXPECT_EQ(h.report["late"], (Json{{"ok", true}, {"value", "late"}}));
  EXPECT_EQ(h.report["held"], (Json{{"ok", true}, {"value", "meant for the second page"}}));
}

// Answers that arrive after their window is gone are dropped safely: a page request and a scheme request are
// both pending when the window goes.
TEST(GtkBackend, AnswersAfterTheWindowIsGoneAreSafe) {
  Harness h;
  h.vantu_pages["localhost/pending.html"] = R"(<!doctype html><script>
window.__VANTU__.core.invoke('slow_ping', {});
fetch('/slow');
</script>)";
  h.vantu_pages["localhost/keep.html"] = "<!doctype html><p>keep</p>";
  std::thread waiter;
  h.on_setup = [&](App& a) {
    ASSERT_TRUE(WindowBuilder(a, "keep", WebviewUrl::url("vantu://localhost/keep.html")).build());
    ASSERT_TRUE(WindowBuilder(a, "pending", WebviewUrl::url("vantu://localhost/pending.html")).build());
    App* app = &a;
    // Once both requests wait, the window goes; the application lives on until both answers are due.
    waiter = std::thread([app, &h] {
      for (int i = 0; i < 3000 && !(h.calls_of("slow_ping") == 1 && h.requested("/slow")); ++i)
        std::this_thread::sleep_for(10ms);
      app->run_on_main([app] {
        auto w = app->get_window("pending");
        ASSERT_TRUE(w);
        EXPECT_TRUE(w->destroy());
      });
      std::this_thread::sleep_for(900ms);
      app->exit(0);
    });
  };
  const int code = h.run();
  waiter.join();
  ASSERT_EQ(code, 0);
  EXPECT_EQ(h.calls_of("slow_ping"), 1);
  EXPECT_TRUE(h.requested("/slow"));
}

// A site on a loopback port stands in for a foreign one. Its page tells the site what it found, since it has no
// page API to tell us with: whether the page API exists, and whether a raw request to the relay got an answer.
class LoopbackSite {
 public:
  LoopbackSite() {
    server_.Get("/page.html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"(<!doctype html><meta charset="utf-8"><script>
const out = { api: typeof window.__VANTU__, answer: null };
document.addEventListener('__vantu_ipc_res', (ev) => { out.answer = JSON.parse(ev.detail); });
document.dispatchEvent(new CustomEvent('__vantu_ipc_req',
  { detail: JSON.stringify({ id: 1, cmd: 'ping', args: {} }) }));
setTimeout(() => fetch('/report', { method: 'POST', body: JSON.stringify(out) }), 700);
</script>)",
                      "text/html; charset=utf-8");
    });
    server_.Post("/report", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mu_);
      reports_.push_back(Json::parse(req.body, nullptr, false));
      res.status = 204;
    });
    server_.set_keep_alive_max_count(1);  // no idle connection holds up stop()
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~LoopbackSite() {
    server_.stop();
    thread_.join();
  }

  std::string origin(int port_offset = 0) const { return "http://127.0.0.1:" + std::to_string(port_ + port_offset); }
  std::vector<Json> reports() const {
    std::lock_guard lock(mu_);
    return reports_;
  }
  bool wait_for_reports(std::size_t n) const {
    for (int i = 0; i < 1000 && reports().size() < n; ++i) std::this_thread::sleep_for(10ms);
    return reports().size() >= n;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  mutable std::mutex mu_;
  std::vector<Json> reports_;
};

// A top-level page of a foreign origin gets neither the page API nor the relay, while our own page keeps both.
// The development origin, once the application sets it, is ours too, but only with its exact port.
TEST(GtkBackend, ForeignTopPageHasNoPageApi) {
  LoopbackSite site;
  Harness h;
  h.vantu_pages["localhost/own.html"] = "<!doctype html><script>window.__VANTU__.core.invoke('ping', {});</script>";
  std::thread driver;
  h.on_setup = [&](App& a) {
    ASSERT_TRUE(WindowBuilder(a, "own", WebviewUrl::url("vantu://localhost/own.html")).build());
    ASSERT_TRUE(WindowBuilder(a, "foreign", WebviewUrl::url(site.origin() + "/page.html")).build());
    App* app = &a;
    driver = std::thread([app, &site] {
      const auto reload_with = [&](const std::string& development_origin, std::size_t reports) {
        EXPECT_TRUE(app->set_development_origin(development_origin).ok());
        app->run_on_main([app] { EXPECT_TRUE(app->get_window("foreign")->reload()); });
        return site.wait_for_reports(reports);
      };
      if (site.wait_for_reports(1) && reload_with(site.origin(1), 2)) reload_with(site.origin(), 3);
      app->exit(0);
    });
  };
  const int code = h.run();
  driver.join();
  ASSERT_EQ(code, 0);
  const auto reports = site.reports();
  ASSERT_EQ(reports.size(), 3u);
  SCOPED_TRACE(Json(reports).dump(2));
  EXPECT_EQ(reports[0], (Json{{"api", "undefined"}, {"answer", nullptr}}));
  EXPECT_EQ(reports[1]["answer"], nullptr);  // same host, another port: the relay stays silent
  EXPECT_EQ(reports[2]["api"], "object");
  EXPECT_EQ(reports[2]["answer"], (Json{{"id", 1}, {"ok", false}, {"error", "Command ping not allowed by ACL"}}));
  EXPECT_EQ(h.calls_of("ping"), 1);  // our own page's call
}

}  // namespace
}  // namespace vantu::framework::e2e
