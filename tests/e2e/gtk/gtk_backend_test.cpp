// The GTK backend end to end: real windows and web views on a private X display, pages that use the page API,
// the bridge, schemes answered later from another thread, events, window operations and a screenshot.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/types.h>

#include "framework/builder.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "framework/window.hpp"

namespace vantu::framework {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

SchemeResponse html(std::string_view body) { return SchemeResponse::text(200, "text/html; charset=utf-8", body); }

// One application over the GTK backend, with pages served from memory, a few commands and a log of what native
// code saw. Nothing is written outside a temporary folder.
struct Harness {
  fs::path tmp;
  // Keys start with a slash, as in "/index.html", since the lookup cuts the URL right after the
  // host.
  std::map<std::string, std::string> app_pages;    // app scheme: path -> html
  // Keys start with the host and have no leading slash, as in "localhost/calls.html" or
  // "other/frame.html". The host is part of the key so that one test can serve pages of two
  // origins.
  std::map<std::string, std::string> vantu_pages;  // "vantu" scheme: host + path -> html
  std::function<void(App&)> on_setup;
  std::function<void(Window&, WindowEvent&)> on_window_event;
  std::function<void(Window&)> on_web_content_terminated;
  std::optional<Menu> menu;
  std::vector<std::string> menu_clicks;
  bool ephemeral = true;  // else site data goes under tmp/data/vantu and tmp/cache/vantu

  // Guards the report and the logs, which handlers write while run() is going. requested() and
  // calls_of() take it too, because a test thread polls them during the run.
  std::mutex mu;
  Json report;                            // what the page reported
  std::map<std::string, int> calls;       // commands that reached the invoke handler
  std::vector<std::string> keys;          // keys the page saw
  std::vector<SchemeRequest> scheme_log;  // requests on "vantu"
  std::shared_ptr<gtk::GtkBackend> backend;
  std::shared_ptr<App> app;

  Harness() {
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vantu-gtk-e2e-XXXXXX";
    tmp = mkdtemp(pattern);
    for (const char* sub : {"home", "config", "data", "cache", "runtime"}) fs::create_directories(tmp / sub);
    // The XDG rules ask for a runtime folder that its owner alone can access, whatever the umask
    // gave it.
    fs::permissions(tmp / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    // The environment is set before run() creates the backend, so the libraries find the private
    // folders when they start. The last argument 1 replaces values left by the user's session or
    // by an earlier Harness in this process.
    setenv("HOME", (tmp / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (tmp / "runtime").c_str(), 1);
    // Keeps GTK from starting its accessibility bridge, and the next line keeps Mesa from writing
    // a shader cache.
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  }
  // The application goes before the backend it was built on, and both go before the folder they
  // work in. Removal takes an error_code so that a leftover file can't throw out of the
  // destructor.
  ~Harness() {
    app.reset();
    backend.reset();
    std::error_code ec;
    fs::remove_all(tmp, ec);
  }

  // Builds the application and runs it until a page reports, the test ends it, or 30 s pass.
  int run() {
    gtk::GtkBackendOptions options;
    options.ephemeral = ephemeral;
    options.data_dir = tmp / "data" / "vantu";
    options.cache_dir = tmp / "cache" / "vantu";
    auto created = gtk::GtkBackend::create(options);
    if (!created) {
      // run() returns a value, so the ASSERT macros, which return void, can't be used here. The
      // failure is recorded and -1 tells the caller that nothing ran.
      ADD_FAILURE() << created.error().text();
      return -1;
    }
    backend = *created;

    Context ctx;
    ctx.product_name = "vantu";
    ctx.identifier = "io.vantu.desktop";
    ctx.version = "0.1.0";
    ctx.capability_check = [](std::string_view, std::string_view url, std::string_view command) {
      const bool local = url.starts_with("vantu-app://") || url.starts_with("vantu://");
      return local && command != "secret";
    };
    ctx.app_assets = [this](const SchemeRequest& r) -> std::optional<SchemeResponse> {
      std::string path = r.url.substr(r.url.find("://localhost") + 12);
      path = path.substr(0, path.find('?'));
      auto it = app_pages.find(path);
      if (it == app_pages.end()) return std::nullopt;
      return html(it->second);
    };

    Builder b;
    b.register_uri_scheme("vantu", [this](App& a, SchemeRequest request, SchemeResponder responder) {
      {
        std::lock_guard lock(mu);
        // Logged before the request is moved into the worker below, and before it is answered, so
        // requested() can see a request that is still pending.
        scheme_log.push_back(request);
      }
      // Answered later, from a worker thread.
      a.spawn([this, request = std::move(request), responder] {
        // The pause lets the scheme handler return before the answer is given, which is the case
        // these tests want to cover.
        std::this_thread::sleep_for(20ms);
        std::string key = request.url.substr(std::string_view("vantu://").size());
        key = key.substr(0, key.find('?'));
        // Holds this answer back for 420 ms in total, long enough for a test to remove the window
        // meanwhile. No page has this key in the tests, so the late answer is the 404 below.
        if (key == "localhost/slow") std::this_thread::sleep_for(400ms);
        // Sends back what native code received, so the page can check method, body, header and
        // window label in one go. Status 201 and the X-Echo header differ from what html() gives,
        // which shows that the responder's own values reach fetch().
        if (key == "localhost/echo") {
          std::string test_header;
          for (const auto& [name, value] : request.headers)
            if (name == "X-Test") test_header = value;
          Json body = {{"method", request.method},
                       {"body", std::string(request.body.begin(), request.body.end())},
                       {"x_test", test_header},
                       {"label", request.window_label}};
          SchemeResponse r = SchemeResponse::text(201, "application/json", body.dump());
          r.headers.emplace_back("X-Echo", "yes");
          responder.respond(std::move(r));
          return;
        }
        // Workers read the map without the lock, so pages must be in place before run() and stay
        // unchanged until it returns.
        auto it = vantu_pages.find(key);
        responder.respond(it == vantu_pages.end() ? SchemeResponse::text(404, "text/plain", "not found")
                                                  : html(it->second));
      });
    });
    // Registered just for tests that supply a handler, so the others run with none set.
    if (on_web_content_terminated) b.on_web_content_terminated(on_web_content_terminated);
    if (menu) {
      b.menu([this](App&) -> Result<Menu> { return *menu; });
      b.on_menu_event([this](App&, const MenuEvent& e) {
        std::lock_guard lock(mu);
        menu_clicks.push_back(e.id);
      });
    }
    b.on_window_event([this](Window& w, WindowEvent& e) {
      if (on_window_event) on_window_event(w, e);
    });
    b.setup([this](App& a) -> Status {
      if (on_setup) on_setup(a);
      return {};
    });
    b.invoke_handler([this](Invocation& call) {
      {
        std::lock_guard lock(mu);
        // Counted before the command is looked at, so unknown names count too. A command refused
        // by the capability check doesn't get here and stays at zero.
        calls[call.command]++;
      }
      // The payload holds either JSON or raw bytes. args is null for a call that sent bytes, which
      // is why the branches below test it before use.
      const Json* args = std::get_if<Json>(&call.payload);
      if (call.command == "ping") {
        call.responder->resolve({{"pong", 1}});
      } else if (call.command == "echo") {
        call.responder->resolve(args != nullptr ? *args : Json());
      } else if (call.command == "bytes") {
        // Includes zero and values above 127, which would be damaged if the answer passed through
        // text on its way to the page.
        call.responder->resolve_bytes(Bytes{0, 1, 2, 253, 254, 255});
      } else if (call.command == "sum_bytes") {
        const Bytes* bytes = std::get_if<Bytes>(&call.payload);
        int sum = 0;
        if (bytes != nullptr)
          for (auto v : *bytes) sum += v;
        call.responder->resolve(sum);
      } else if (call.command == "where") {
        call.responder->resolve({{"label", call.window_label}, {"url", call.page_url}});
      } else if (call.command == "emit_me") {
        // The worker gets its own copies of the application pointer and the label, so it needs
        // nothing from call once this handler has returned.
        App* a = call.app;
        std::string label = call.window_label;
        a->spawn([a, label] {
          std::this_thread::sleep_for(20ms);
          // The script runs before the event is sent because the page reads window.__fromNative as
          // soon as the event arrives. The window is looked up by label again, as it may have gone
          // during the pause.
          if (auto w = a->get_window(label)) {
            EXPECT_TRUE(w->eval("window.__fromNative = '평가됨';"));
          }
          a->emit_to(label, "tick", {{"n", 42}, {"text", "안녕"}});
        });
        call.responder->resolve(nullptr);
      } else if (call.command == "slow_ping") {
        // The copied responder lets the answer come 400 ms after the handler returned, possibly
        // when the window is already gone.
        auto responder = call.responder;
        call.app->spawn([responder] {
          std::this_thread::sleep_for(400ms);
          responder->resolve("late");
        });
      } else if (call.command == "key") {
        std::lock_guard lock(mu);
        // A missing "key" field is logged as an empty string, so a malformed call shows up in the
        // comparison instead of throwing.
        keys.push_back(args != nullptr ? args->value("key", "") : "");
        call.responder->resolve(nullptr);
      } else if (call.command == "report") {
        {
          // The inner block releases the lock before the call is resolved and the application told
          // to exit. Code 0 from run() thus normally means that the page got as far as reporting.
          std::lock_guard lock(mu);
          report = args != nullptr ? *args : Json();
        }
        call.responder->resolve(true);
        call.app->exit(0);
      } else {
        // Returning false says that the command is unknown here; the page then sees "Command nope
        // not found".
        return false;
      }
      return true;
    });
    auto built = b.build(ctx, backend);
    if (!built) {
      ADD_FAILURE() << built.error().text();
      return -1;
    }
    app = *built;
    // The timer holds a plain pointer, since a shared one kept by the application's own timer
    // could keep the application alive. Exit code 99 sets a timeout apart from the normal 0, so a
    // page that doesn't report fails the test instead of hanging it.
    App* raw = app.get();
    app->after(30s, [raw] { raw->exit(99); });
    return app->run();
  }

  bool requested(std::string_view url_end) {
    std::lock_guard lock(mu);
    return std::any_of(scheme_log.begin(), scheme_log.end(),
                       [&](const SchemeRequest& r) { return r.url.ends_with(url_end); });
  }

  int calls_of(const std::string& command) {
    std::lock_guard lock(mu);
    // Indexing adds a zero entry for a command that was not called, so the answer is 0 without a
    // separate lookup.
    return calls[command];
  }
};

// Page-side helper that turns a promise into a plain object. A rejected call becomes data in the
// report; without it the first refusal would end the script before it reports. The typeof value
// records whether the error was a string or an object.
constexpr const char* kSettle = R"JS(
const settle = async (p) => {
  try { return { ok: true, value: await p }; } catch (e) { return { ok: false, type: typeof e, error: e }; }
};
)JS";

// One page makes its calls in sequence, collects the outcomes in one object and reports it; the
// checks then run in native code on that object. The eight parallel echoes show that each answer
// finds its own call when several are open at once.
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
  // Asserted first, because after a timeout or a failed start the report is empty and the checks
  // below would mean nothing.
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
  // 1 + 2 + 250 = 253, so the typed array arrived as raw bytes and not as JSON.
  EXPECT_EQ(r["sum"]["value"], 253);
  EXPECT_EQ(r["where"]["value"], (Json{{"label", "main"}, {"url", "vantu://localhost/calls.html"}}));
  EXPECT_EQ(r["echo"]["value"].dump(), R"({"s":"한국어 \"q\" \\ )" "\u2028" R"(","z":1,"a":[1,2]})");
  ASSERT_EQ(r["parallel"].size(), 8u);
  // Promise.all keeps the order of its input, so entry 0 must hold n = 1 and entry 7 must hold n =
  // 8, whichever answer came first.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(r["parallel"][i]["n"], i + 1);
  EXPECT_EQ(r["fetch"]["status"], 201);
  EXPECT_EQ(r["fetch"]["type"], "application/json");
  EXPECT_EQ(r["fetch"]["extra"], "yes");
  EXPECT_EQ(r["fetch"]["body"],
            (Json{{"method", "POST"}, {"body", "안녕"}, {"x_test", "yes"}, {"label", "main"}}));
  EXPECT_EQ(r["missing"], 404);
  EXPECT_EQ(h.calls_of("secret"), 0);
}

// The page subscribes before it asks for the event, so the event sent 20 ms later can't be missed.
// A second listener on another name would report "wrong event" if events went to the wrong
// listeners. The page's own 5 s limit is well below the 30 s of run(), so a lost event shows up as
// "timeout" in the report.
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
  // The builder gets a path without a slash, while the request is looked up as "/index.html" in
  // app_pages.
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
  // The outer page has the API and passes on what the frame found, since the frame can't report by
  // itself. That report also shows that the bridge worked for the page while the frame's calls got
  // nowhere.
  h.vantu_pages["localhost/top.html"] = R"(<!doctype html><meta charset="utf-8">
<iframe src="vantu://other/frame.html"></iframe>
<script>
window.addEventListener('message', (e) => {
  window.__VANTU__.core.invoke('report', { frame: JSON.parse(e.data) });
});
</script>)";
  // The frame has another host, so it is of another origin and reading the parent's document
  // throws. It then tries the bridge's page event and the native handler directly, and waits 700
  // ms so that an answer would have time to show up before it sends its findings.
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

// The first finished load records the window's state, then resizes it and asks for a navigation
// that gets refused. After a pause the state is recorded again and the window is closed twice. No
// exit call is made: the run ends because its last window goes.
TEST(GtkBackend, WindowGeometryTitleNavigationAndClose) {
  Harness h;
  h.vantu_pages["localhost/win.html"] =
      R"(<!doctype html><meta charset="utf-8"><script>document.title = '제목';</script><p>window</p>)";
  std::vector<std::string> log;
  std::vector<PhysicalSize> sizes;
  int close_requests = 0;
  bool destroyed = false;
  std::string title;
  std::vector<std::string> navigations;
  std::optional<WindowState> first, after_block;
  std::optional<Monitor> current, primary;
  std::vector<Monitor> monitors;
  // Keeps a second finished load from starting the whole sequence again.
  bool started = false;

  h.on_window_event = [&](Window&, WindowEvent& e) {
    if (auto* r = std::get_if<WindowResized>(&e)) sizes.push_back(r->size);
    if (auto* c = std::get_if<WindowCloseRequested>(&e)) {
      // The first request is turned down and the second let through, so the same window shows both
      // outcomes.
      if (++close_requests == 1) c->prevent_close();
    }
    if (std::holds_alternative<WindowDestroyed>(e)) destroyed = true;
  };
  PanelStyle panel;
  panel.keep_above = true;
  panel.skip_taskbar_and_pager = true;
  panel.click_through = true;
  h.on_setup = [&](App& a) {
    auto built = WindowBuilder(a, "win", WebviewUrl::url("vantu://localhost/win.html"))
                     .size(400, 300)
                     .position(50, 60)
                     .decorations(false)
                     .transparent(true)
                     .panel(panel)
                     .on_title_changed([&](Window&, const std::string& t) { title = t; })
                     .on_navigation([&](Window&, const std::string& url) {
                       navigations.push_back(url);
                       // False refuses the navigation: win.html passes, while blocked.html
                       // contains the word and is stopped.
                       return url.find("blocked") == std::string::npos;
                     })
                     .on_page_load([&](Window& w, const PageLoadEvent& e) {
                       if (e.stage != PageLoadEvent::Stage::Finished || started) return;
                       started = true;
                       // Taken before set_size below, so it shows the size and position that the
                       // builder asked for.
                       first = *w.state();
                       current = *w.current_monitor();
                       primary = w.app().primary_monitor();
                       monitors = w.app().available_monitors();
                       ASSERT_TRUE(w.set_size(LogicalSize{500, 320}));
                       // The call itself succeeds although the callback turns the address down;
                       // the refusal shows in the unchanged URL later.
                       ASSERT_TRUE(w.navigate("vantu://localhost/blocked.html"));
                       App* app = &w.app();
                       // 700 ms give the resize and the refused navigation time to take effect.
                       // app is copied because it is a local of this callback, and the window is
                       // looked up by label instead of keeping the reference w.
                       app->after(700ms, [app, &after_block] {
                         app->run_on_main([app, &after_block] {
                           auto win = app->get_window("win");
                           after_block = *win->state();
                           EXPECT_TRUE(win->close());  // prevented
                           EXPECT_TRUE(win->exists());
                           EXPECT_TRUE(win->close());  // goes; the last window gone ends the application
                         });
                       });
                     })
                     .build();
    ASSERT_TRUE(built) << built.error().text();
  };
  EXPECT_EQ(h.run(), 0);
  // Stops here if the sequence didn't run, as the optionals are dereferenced from here on.
  ASSERT_TRUE(first && after_block);
  // The display's scale factor is 1, so the logical 400x300 of the builder equals the physical
  // size.
  EXPECT_EQ(first->inner_size, (PhysicalSize{400, 300}));
  EXPECT_EQ(first->outer_position, (PhysicalPosition{50, 60}));
  EXPECT_FALSE(first->decorated);
  EXPECT_EQ(first->url, "vantu://localhost/win.html");
  EXPECT_EQ(first->scale_factor, 1.0);
  // The private display is one 1280x1024 screen.
  ASSERT_EQ(monitors.size(), 1u);
  EXPECT_EQ(monitors[0].position, (PhysicalPosition{0, 0}));
  EXPECT_EQ(monitors[0].size, (PhysicalSize{1280, 1024}));
  EXPECT_EQ(monitors[0].scale_factor, 1.0);
  // An empty optional differs from any monitor, so this also checks that a primary monitor was
  // found.
  EXPECT_EQ(primary, monitors[0]);
  EXPECT_EQ(current, monitors[0]);
  EXPECT_EQ(after_block->inner_size, (PhysicalSize{500, 320}));
  EXPECT_EQ(after_block->url, "vantu://localhost/win.html");  // the refused navigation never happened
  // Searches the list instead of checking its last entry, since other sizes may have been
  // announced along the way.
  EXPECT_NE(std::find(sizes.begin(), sizes.end(), PhysicalSize{500, 320}), sizes.end());
  EXPECT_EQ(title, "제목");
  // Together with the scheme log below: the callback was asked about the address, yet no request
  // for it reached the scheme handler.
  EXPECT_NE(std::find(navigations.begin(), navigations.end(), "vantu://localhost/blocked.html"), navigations.end());
  EXPECT_EQ(close_requests, 2);
  EXPECT_TRUE(destroyed);
  for (const auto& r : h.scheme_log) EXPECT_EQ(r.url.find("blocked"), std::string::npos) << r.url;
}

// Answers that arrive after their window is gone are dropped safely: a page request and a scheme request are
// both pending when the window goes.
TEST(GtkBackend, AnswersAfterTheWindowIsGoneAreSafe) {
  Harness h;
  // Neither request is awaited, so both are open at the same time.
  h.vantu_pages["localhost/pending.html"] = R"(<!doctype html><script>
window.__VANTU__.core.invoke('slow_ping', {});
fetch('/slow');
</script>)";
  h.vantu_pages["localhost/keep.html"] = "<!doctype html><p>keep</p>";
  std::thread waiter;
  h.on_setup = [&](App& a) {
    // This second window keeps the application running after the other is destroyed, as an
    // application ends with its last window.
    ASSERT_TRUE(WindowBuilder(a, "keep", WebviewUrl::url("vantu://localhost/keep.html")).build());
    ASSERT_TRUE(WindowBuilder(a, "pending", WebviewUrl::url("vantu://localhost/pending.html")).build());
    App* app = &a;
    // Once both requests wait, the window goes; the application lives on until both answers are due.
    waiter = std::thread([app, &h] {
      // Waits at most 500 times 10 ms, about 5 s. If a request doesn't show up the thread goes on
      // anyway, and the checks at the end of the test fail.
      for (int i = 0; i < 500 && !(h.calls_of("slow_ping") == 1 && h.requested("/slow")); ++i)
        std::this_thread::sleep_for(10ms);
      // The window is destroyed on the main thread, not on this helper thread.
      app->run_on_main([app] {
        auto w = app->get_window("pending");
        ASSERT_TRUE(w);
        EXPECT_TRUE(w->destroy());
      });
      // Longer than both delays, 400 ms for slow_ping and 420 ms for /slow, so both answers come
      // while the application runs but their window is gone.
      std::this_thread::sleep_for(900ms);
      app->exit(0);
    });
  };
  const int code = h.run();
  // Joined before the assertion: an early return with a joinable thread would end the whole
  // process in its destructor.
  waiter.join();
  ASSERT_EQ(code, 0);
  EXPECT_EQ(h.calls_of("slow_ping"), 1);
  EXPECT_TRUE(h.requested("/slow"));
}

// The web content process of a window dies: the framework's handler hears of it with the window, and the page
// comes back after the reload it asks for.
TEST(GtkBackend, WebContentTerminationReachesTheHandler) {
  Harness h;
  h.vantu_pages["localhost/page.html"] = "<!doctype html><p>page</p>";
  std::vector<std::string> terminated;
  int loads = 0;
  h.on_web_content_terminated = [&](Window& w) {
    terminated.push_back(w.label());
    // The reload brings the second finished load, on which the test ends.
    EXPECT_TRUE(w.reload());
  };
  h.on_setup = [&](App& a) {
    auto built = WindowBuilder(a, "main", WebviewUrl::url("vantu://localhost/page.html"))
                     .on_page_load([&](Window& w, const PageLoadEvent& e) {
                       if (e.stage != PageLoadEvent::Stage::Finished) return;
                       // The first load goes on to kill the web process; the second proves that
                       // the page came back.
                       if (++loads == 2) {
                         w.app().exit(0);
                         return;
                       }
                       // Our own child: the window's web content process.
                       int killed = 0;
                       // Linux lists children per thread that started them, so all threads of this
                       // process have to be searched for the web process.
                       for (const auto& task : fs::directory_iterator("/proc/self/task")) {
                         std::ifstream children(task.path() / "children");
                         for (pid_t pid; children >> pid;) {
                           std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
                           std::string name;
                           std::getline(comm, name);
                           // The kernel cuts process names to 15 characters, so "WebKitWebProcess"
                           // reads "WebKitWebProces" here and the full name would not match.
                           if (name.starts_with("WebKitWebProces") && kill(pid, SIGKILL) == 0) ++killed;
                         }
                       }
                       // One window has one web process. With none killed, no termination would be
                       // reported and the run would go on to its time limit.
                       EXPECT_EQ(killed, 1);
                     })
                     .build();
    ASSERT_TRUE(built);
  };
  ASSERT_EQ(h.run(), 0);
  EXPECT_EQ(terminated, std::vector<std::string>{"main"});
  EXPECT_EQ(loads, 2);
}

// A persistent web view keeps its site data in its own folder under the data folder, and nothing lands in HOME.
TEST(GtkBackend, SiteDataStaysInTheWebViewsOwnFolder) {
  Harness h;
  // Must be set before run(), which copies it into the backend's options.
  h.ephemeral = false;
  h.vantu_pages["localhost/store.html"] = R"(<!doctype html><script>
localStorage.setItem('k', '값');
window.__VANTU__.core.invoke('report', { stored: localStorage.getItem('k') });
</script>)";
  h.on_setup = [](App& a) {
    ASSERT_TRUE(WindowBuilder(a, "mini-2", WebviewUrl::url("vantu://localhost/store.html")).build());
  };
  ASSERT_EQ(h.run(), 0);
  EXPECT_EQ(h.report["stored"], "값");
  // The window's label names its folder, below the data_dir that run() passes to the backend.
  EXPECT_TRUE(fs::is_directory(h.tmp / "data" / "vantu" / "webview" / "mini-2"));
  // The session bus that D-Bus starts on its own for the display may leave its address there; nothing else may.
  for (const auto& entry : fs::directory_iterator(h.tmp / "home"))
    EXPECT_EQ(entry.path().filename(), ".dbus") << entry.path();
}

// restart() replaces the process with a fresh start of the same program: this test runs a second time, in the
// new process, and passes there.
TEST(GtkBackend, RestartStartsTheProgramAgain) {
  // The variable is passed on to the new process and tells the two runs apart. It holds the first
  // run's temporary folder, which has to be removed here because the replaced process didn't get
  // to run its Harness destructor.
  if (const char* first_home = std::getenv("VANTU_E2E_RESTARTED_FROM")) {
    std::error_code ec;
    fs::remove_all(first_home, ec);
    SUCCEED();
    return;
  }
  Harness h;
  h.vantu_pages["localhost/page.html"] = "<!doctype html><p>page</p>";
  h.on_setup = [&](App& a) {
    auto built = WindowBuilder(a, "main", WebviewUrl::url("vantu://localhost/page.html"))
                     .on_page_load([&](Window& w, const PageLoadEvent& e) {
                       if (e.stage != PageLoadEvent::Stage::Finished) return;
                       // Has to be set before restart(), or the new process would take itself for
                       // the first and restart again.
                       setenv("VANTU_E2E_RESTARTED_FROM", h.tmp.c_str(), 1);
                       w.app().restart();
                     })
                     .build();
    ASSERT_TRUE(built);
  };
  // The exit code is not looked at: coming back from run() at all means that the restart failed.
  h.run();
  ADD_FAILURE() << "the process was not replaced";
}

// A download asked for by the page goes where the window's download callback says, and the callback hears how
// it ended.
TEST(GtkBackend, DownloadGoesWhereTheCallbackSays) {
  Harness h;
  // WebKitGTK cannot download from custom schemes ("The URL can't be shown"); a data URL stands in for a site.
  h.vantu_pages["localhost/dl.html"] = R"(<!doctype html>
<a id="a" href="data:text/plain;charset=utf-8,%EB%82%B4%EB%A0%A4%EB%B0%9B%EC%9D%80" download="file.txt">x</a>
<script>document.getElementById('a').click();</script>)";
  const fs::path target = h.tmp / "downloads" / "받은.txt";
  fs::create_directories(target.parent_path());
  std::vector<DownloadEvent> seen;
  h.on_setup = [&](App& a) {
    auto built = WindowBuilder(a, "main", WebviewUrl::url("vantu://localhost/dl.html"))
                     .on_download([&](Window& w, DownloadEvent& e) {
                       // Copied before the destination is changed below, so seen[0] keeps the file
                       // name that was proposed.
                       seen.push_back(e);
                       if (e.stage == DownloadEvent::Stage::Requested) {
                         // The event is passed by reference, so writing here is how the callback
                         // picks the target.
                         e.destination = target.string();
                         return true;
                       }
                       w.app().exit(0);
                       return true;
                     })
                     .build();
    ASSERT_TRUE(built);
  };
  ASSERT_EQ(h.run(), 0);
  // One request and one end; progress or a repeated event would change the count.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[0].url.starts_with("data:text/plain")) << seen[0].url;
  EXPECT_EQ(fs::path(seen[0].destination).filename(), "file.txt");  // proposed: the page's name for it
  EXPECT_EQ(seen[1].stage, DownloadEvent::Stage::Finished);
  EXPECT_TRUE(seen[1].success);
  EXPECT_EQ(seen[1].destination, target.string());
  std::ifstream in(target);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The twelve percent-encoded bytes of the link are the UTF-8 form of these four characters, so
  // the file holds the decoded data.
  EXPECT_EQ(text, "내려받은");
}

// The menu bar's shortcuts fire menu events, but plain Ctrl+C stays with the page even when an item names it.
TEST(GtkBackend, MenuShortcutsLeaveClipboardKeysToThePage) {
  Harness h;
  // Two items have shortcuts: Ctrl+Shift+K, which the menu should take, and plain Ctrl+C, which
  // should go to the page.
  h.menu = Menu{{MenuItem::submenu("File", {MenuItem::normal("reload", "Reload", "CmdOrCtrl+Shift+K"),
                                             MenuItem::normal("copy-thing", "Copy thing", "CmdOrCtrl+C"),
                                             MenuItem::separator(),
                                             MenuItem::predefined_item(PredefinedItem::Copy)})}};
  // Reports keys pressed with Ctrl whose name is one character, which leaves out the modifier keys
  // themselves. Had the page seen the menu's shortcut, it would be logged as "shift+k".
  h.vantu_pages["localhost/keys.html"] = R"(<!doctype html><input id="i" autofocus><script>
document.addEventListener('keydown', (e) => {
  if (e.ctrlKey && e.key.length === 1) window.__VANTU__.core.invoke('key', { key: (e.shiftKey ? 'shift+' : '') + e.key.toLowerCase() });
});
document.getElementById('i').focus();
</script>)";
  std::thread typist;
  h.on_setup = [&](App& a) {
    auto built = WindowBuilder(a, "main", WebviewUrl::url("vantu://localhost/keys.html"))
                     .title("vantu-menu-test")
                     .on_page_load([&](Window& w, const PageLoadEvent& e) {
                       if (e.stage != PageLoadEvent::Stage::Finished) return;
                       App* app = &w.app();
                       // Typing runs on its own thread because std::system blocks until xdotool
                       // ends, while the main loop must stay free to handle the keys. xdotool
                       // finds the window by the title set above, so the two must match.
                       typist = std::thread([app] {
                         const int rc = std::system(
                             "xdotool search --sync --name '^vantu-menu-test$' windowfocus --sync "
                             "key --delay 100 ctrl+shift+k ctrl+c");
                         EXPECT_EQ(rc, 0);
                         // Leaves time for the last key to travel through the page and back to the
                         // "key" command before the application ends.
                         std::this_thread::sleep_for(700ms);
                         app->exit(0);
                       });
                     })
                     .build();
    ASSERT_TRUE(built);
  };
  const int code = h.run();
  // The thread exists only if the page finished loading, and it must be joined before an assertion
  // can leave the test.
  if (typist.joinable()) typist.join();
  ASSERT_EQ(code, 0);
  // "copy-thing" is absent, so Ctrl+C didn't fire the menu item that names it.
  EXPECT_EQ(h.menu_clicks, std::vector<std::string>{"reload"});
  EXPECT_EQ(h.keys, std::vector<std::string>{"c"});  // Ctrl+Shift+K was the menu's
}

TEST(GtkBackend, KoreanPageScreenshot) {
  Harness h;
  h.app_pages["/korean.html"] = R"(<!doctype html><meta charset="utf-8">
<style>body { font: 32px sans-serif; background: #fff; color: #123; }</style>
<h1>안녕하세요, 반투 데스크톱!</h1><p>한국어 텍스트가 제대로 보입니다.</p>)";
  // Lies outside the Harness folder, so the picture is still there after the test.
  const fs::path out = fs::path(VANTU_E2E_OUTPUT_DIR) / "korean-page.png";
  // Removes the picture of an earlier run, which could otherwise satisfy the checks below.
  fs::remove(out);
  // Starts as an error, so the test also fails if the snapshot's callback is not called.
  Status shot = Error("no snapshot taken");
  h.on_setup = [&](App& a) {
    auto built = WindowBuilder(a, "main", WebviewUrl::app("korean.html"))
                     .size(640, 240)
                     .on_page_load([&](Window& w, const PageLoadEvent& e) {
                       if (e.stage != PageLoadEvent::Stage::Finished) return;
                       App* app = &w.app();
                       // Give the page a moment to paint before it is captured.
                       app->after(300ms, [&, app] {
                         app->run_on_main([&, app] {
                           // The result comes later through the callback, so the application may
                           // exit only from there. If the snapshot can't even start, the branch
                           // below ends the run with code 1 instead of waiting for the timeout.
                           auto st = h.backend->snapshot_png("main", out, [&, app](Status s) {
                             shot = s;
                             app->exit(0);
                           });
                           if (!st) {
                             shot = st;
                             app->exit(1);
                           }
                         });
                       });
                     })
                     .build();
    ASSERT_TRUE(built);
  };
  ASSERT_EQ(h.run(), 0);
  ASSERT_TRUE(shot) << shot.error().text();
  std::ifstream png(out, std::ios::binary);
  std::string head(8, '\0');
  png.read(head.data(), 8);
  // These eight bytes open every PNG file.
  EXPECT_EQ(head, std::string("\x89PNG\r\n\x1a\n", 8));
  // A lower bound on the size, to catch a file with hardly any image data after its signature.
  EXPECT_GT(fs::file_size(out), 2000u);
}

}  // namespace
}  // namespace vantu::framework
