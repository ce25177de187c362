/*
 * Runs one application per test inside a throwaway home folder and records what reaches native
 * code. A test fills in the pages and hooks first, then calls run(), which wires them into a
 * builder and blocks until the application exits. Page requests on the "vantu" scheme are logged
 * on arrival and answered from a spawned task, while commands are dispatched by name in the invoke
 * handler. Those logs are written under one mutex, which the query methods at the end take too.
 */
#include "tests/e2e/gtk/harness.hpp"

#include <stdlib.h>

#include <algorithm>
#include <thread>

namespace vantu::framework::e2e {

using namespace std::chrono_literals;

SchemeResponse html(std::string_view body) { return SchemeResponse::text(200, "text/html; charset=utf-8", body); }

Harness::Harness() {
  char pattern[] = "/tmp/vantu-gtk-e2e-XXXXXX";
  // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
  tmp = mkdtemp(pattern);
  for (const char* sub : {"home", "config", "data", "cache", "runtime"}) fs::create_directories(tmp / sub);
  // The XDG rules require the runtime folder to be accessible to its owner alone.
  fs::permissions(tmp / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  setenv("HOME", (tmp / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
  setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (tmp / "runtime").c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
}

Harness::~Harness() {
  // The harness drops the application before the backend it was built on, and deletes the folder
  // last. The error_code overload keeps a failed removal from throwing out of the destructor.
  app.reset();
  backend.reset();
  std::error_code ec;
  fs::remove_all(tmp, ec);
}

int Harness::run() {
  gtk::GtkBackendOptions options;
  options.ephemeral = ephemeral;
  options.data_dir = tmp / "data" / "vantu";
  options.cache_dir = tmp / "cache" / "vantu";
  auto created = gtk::GtkBackend::create(options);
  if (!created) {
    ADD_FAILURE() << created.error().text();
    return -1;
  }
  backend = *created;

  Context ctx;
  ctx.product_name = "vantu";
  ctx.identifier = "io.vantu.desktop";
  ctx.version = "0.1.0";
  ctx.capability_check = [](std::string_view, std::string_view url, std::string_view command) {
    // Pages from other origins, such as data: URLs, are refused every command; local pages are
    // refused only "secret".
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
      scheme_log.push_back(request);
    }
    // Answered later, from a worker thread.
    a.spawn([this, request = std::move(request), responder] {
      std::this_thread::sleep_for(20ms);
      std::string key = request.url.substr(std::string_view("vantu://").size());
      key = key.substr(0, key.find('?'));
      // With the 20 ms above, this page takes at least 420 ms to answer.
      if (key == "localhost/slow") std::this_thread::sleep_for(400ms);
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
      auto it = vantu_pages.find(key);
      responder.respond(it == vantu_pages.end() ? SchemeResponse::text(404, "text/plain", "not found")
                                                : html(it->second));
    });
  });
  // Installed only if set before run(), whereas the window event and setup hooks are looked up at
  // each call.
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
      calls[call.command]++;
    }
    // Null when the payload is raw bytes; "echo" then answers with a default Json and "key"
    // records an empty string.
    const Json* args = std::get_if<Json>(&call.payload);
    if (call.command == "ping") {
      call.responder->resolve({{"pong", 1}});
    } else if (call.command == "echo") {
      call.responder->resolve(args != nullptr ? *args : Json());
    } else if (call.command == "bytes") {
      call.responder->resolve_bytes(Bytes{0, 1, 2, 253, 254, 255});
    } else if (call.command == "sum_bytes") {
      const Bytes* bytes = std::get_if<Bytes>(&call.payload);
      // An int holds sums beyond one byte: 1 + 2 + 253 gives 256, not 0.
      int sum = 0;
      if (bytes != nullptr)
        for (auto v : *bytes) sum += v;
      call.responder->resolve(sum);
    } else if (call.command == "where") {
      call.responder->resolve({{"label", call.window_label}, {"url", call.page_url}});
    } else if (call.command == "emit_me") {
      App* a = call.app;
      // The label is copied because the task runs after this handler may have returned.
      std::string label = call.window_label;
      a->spawn([a, label] {
        std::this_thread::sleep_for(20ms);
        if (auto w = a->get_window(label)) {
          EXPECT_TRUE(w->eval("window.__fromNative = '평가됨';"));
        }
        a->emit_to(label, "tick", {{"n", 42}, {"text", "안녕"}});
      });
      call.responder->resolve(nullptr);
    } else if (call.command == "slow_ping") {
      // Holding the responder lets the task answer after the handler has returned.
      auto responder = call.responder;
      call.app->spawn([responder] {
        std::this_thread::sleep_for(400ms);
        responder->resolve("late");
      });
    } else if (call.command == "hold") {
      std::lock_guard lock(mu);
      held.push_back(call.responder);
    } else if (call.command == "key") {
      std::lock_guard lock(mu);
      keys.push_back(args != nullptr ? args->value("key", "") : "");
      call.responder->resolve(nullptr);
    } else if (call.command == "report") {
      {
        std::lock_guard lock(mu);
        report = args != nullptr ? *args : Json();
      }
      call.responder->resolve(true);
      call.app->exit(0);
    } else {
      // An unknown command is still counted in calls, but is not resolved here.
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
  // A raw pointer keeps the application's own timer from owning the application. Exit code 99
  // marks a timeout, distinct from the -1 of a failed start.
  App* raw = app.get();
  app->after(30s, [raw] { raw->exit(99); });
  return app->run();
}

bool Harness::requested(std::string_view url_end) {
  std::lock_guard lock(mu);
  // Matches the end of the whole URL, so a query string after "panel.html" would prevent a match.
  return std::any_of(scheme_log.begin(), scheme_log.end(),
                     [&](const SchemeRequest& r) { return r.url.ends_with(url_end); });
}

int Harness::calls_of(const std::string& command) {
  std::lock_guard lock(mu);
  // Indexing inserts a zero entry for a command never seen, so even this query changes the map and
  // needs the lock.
  return calls[command];
}

}  // namespace vantu::framework::e2e
