// The main window of the assembled application in a real web view: the test console, installed as 1.0.0, loads
// from vantu://localhost/home, says it is ready, receives a console action, and is not ready again after a load
// until it says so again. A screenshot of the console lands in the screenshots folder.
//
// The page reports what it shows through one extra plugin, "e2e", whose only command takes a report; the
// capability check is wrapped so that this one command, from the console's own page in `main`, is the only call
// allowed beyond what the program allows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/log_sink.hpp"
#include "base/log_testing.hpp"
#include "framework/builder.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "framework/plugin.hpp"
#include "src/app/state.hpp"
#include "src/config/assets.hpp"
#include "src/config/context.hpp"
#include "src/console/windows.hpp"
#include "src/startup/assembly.hpp"
#include "src/startup/run_events.hpp"
#include "tests/support/fake_plugins.hpp"
#include "tests/support/memory_credential_store.hpp"
#include "tools/devservice/bundle.hpp"

namespace vantu::testing {
namespace {

namespace fs = std::filesystem;
using framework::Json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kMain = "main";
constexpr std::string_view kReport = "plugin:e2e|report";

class ReportPlugin final : public framework::Plugin {
 public:
  std::string_view name() const override { return "e2e"; }

  bool on_command(framework::App&, std::string_view command, framework::Invocation& call) override {
    if (command != "report") return false;
    if (const Json* args = std::get_if<Json>(&call.payload)) {
      std::lock_guard lock(mu_);
      latest_ = *args;
      cv_.notify_all();
    }
    call.responder->resolve(true);
    return true;
  }

  std::optional<Json> wait_for(int seq, Clock::duration timeout) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, timeout, [&] { return latest_.value("seq", 0) >= seq; })) return std::nullopt;
    return latest_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  Json latest_ = Json::object();
};

// What the test console shows and has recorded (window.__testConsole).
std::string probe_script(int seq) {
  return R"JS((() => {
  const api = window.__VANTU__;
  const t = window.__testConsole;
  if (!api || !t || !document.body) return;
  api.core.invoke(')JS" + std::string(kReport) + R"JS(', {
    seq: )JS" + std::to_string(seq) + R"JS(,
    href: location.href,
    title: document.title,
    version: t.version,
    ready: t.calls.filter((c) => c.cmd === 'host_console_ready' && c.ok).length,
    hostInfo: t.hostInfo,
    actions: t.actions,
    listed: [...document.querySelectorAll('#actions li')].map((li) => li.textContent),
    fonts: document.fonts ? document.fonts.status : 'none',
  });
})();)JS";
}

class ConsoleWindowE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vantu-console-e2e-XXXXXX";
    tmp_ = ::mkdtemp(pattern);
    for (const char* sub : {"home", "config", "data", "cache", "state", "runtime"}) fs::create_directories(tmp_ / sub);
    fs::permissions(tmp_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("HOME", (tmp_ / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (tmp_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (tmp_ / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (tmp_ / "cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (tmp_ / "state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (tmp_ / "runtime").c_str(), 1);
    ::unsetenv("VANTU_CONSOLE_URL");
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
    fs::create_directories(shots_);

    // Onboarded, with the test console installed and a saved sign-in: the application starts into `main`.
    const fs::path config = tmp_ / "config" / "io.vantu.desktop";
    const fs::path console = tmp_ / "data" / "io.vantu.desktop" / "console";
    fs::create_directories(config);
    std::ofstream(config / "settings.json") << R"({"onboardingCompleted": true})";
    ASSERT_TRUE(devservice::write_console(console / "versions" / "1.0.0", "1.0.0").ok());
    std::ofstream(console / "current.json")
        << R"({"version": "1.0.0", "dir": "1.0.0", "installedAt": 1, "source": "https://x/bundle.tar.gz"})";
    ASSERT_TRUE(credentials_->set("io.vantu.desktop", "refresh-token:dev", "t").ok());

    std::vector<log::Output> outputs;
    outputs.push_back(log::Output{*log::Filter::parse_strict("info"), false, log_});
    pipeline_ = std::make_unique<log::testing::ScopedPipeline>(std::make_unique<log::Pipeline>(std::move(outputs)));
  }

  void TearDown() override {
    if (HasFailure()) std::cerr << "application log:\n" << log_->text();
    app_.reset();
    backend_.reset();
    pipeline_.reset();
    std::error_code ec;
    fs::remove_all(tmp_, ec);
  }

  void build() {
    framework::gtk::GtkBackendOptions gtk;
    gtk.ephemeral = true;
    gtk.data_dir = tmp_ / "data" / "webview";
    gtk.cache_dir = tmp_ / "cache" / "webview";
    auto created = framework::gtk::GtkBackend::create(gtk);
    ASSERT_TRUE(created) << created.error().text();
    backend_ = *created;

    main::Options options;
    options.services.credentials = credentials_;
    options.services.trays = [](framework::App&) { return std::make_shared<framework::plugins::FakeTrays>(); };
    options.single_instance.dir = tmp_ / "runtime" / "instance";
    options.single_instance.cwd = "/";
    options.autostart.entry = tmp_ / "autostart.desktop";
    options.notifications =
        [](framework::plugins::MainDispatcher) -> Result<std::unique_ptr<framework::plugins::Notifications>> {
      return Error("no notification server in this test");
    };
    options.global_shortcuts = [](framework::plugins::MainDispatcher, framework::plugins::GlobalShortcuts::Handler h)
        -> Result<std::unique_ptr<framework::plugins::GlobalShortcuts>> {
      return std::unique_ptr<framework::plugins::GlobalShortcuts>(
          std::make_unique<framework::plugins::FakeGlobalShortcuts>(std::move(h)));
    };
    framework::Builder builder;
    const auto assembled = main::assemble(builder, std::move(options));
    builder.plugin(reports_);
    builder.args({"vantu"});

    auto context = main::build_context_with(std::make_shared<const assets::AssetTable>(assets::shell_assets()));
    ASSERT_TRUE(context) << context.error().text();
    framework::Context fc = main::framework_context(*context, assembled);
    fc.capability_check = [inner = std::move(fc.capability_check)](std::string_view label, std::string_view url,
                                                                   std::string_view command) {
      if (command == kReport && label == kMain && url.starts_with("vantu://localhost/")) return true;
      return inner(label, url, command);
    };
    auto built = builder.build(fc, backend_);
    ASSERT_TRUE(built) << built.error().text();
    app_ = *built;
  }

  bool ready() const { return app_->state<state::AppState>().console_ready.load(); }

  // On the driver thread: asks the page for reports until `want` holds of one or the limit passes.
  std::optional<Json> await(const std::string& what, const std::function<bool(const Json&)>& want,
                            Clock::duration limit = 30s) {
    const auto deadline = Clock::now() + limit;
    Json last;
    while (Clock::now() < deadline && !ended_) {
      const int seq = ++seq_;
      const std::string script = probe_script(seq);
      app_->run_on_main([app = app_.get(), script] {
        if (auto w = app->get_window(kMain)) (void)w->eval(script);
      });
      if (auto r = reports_->wait_for(seq, 3s)) {
        last = *r;
        if (want(last)) return last;
      }
      std::this_thread::sleep_for(100ms);
    }
    ADD_FAILURE() << "the console never showed " << what << "; last report: " << last.dump(2);
    return std::nullopt;
  }

  bool screenshot(const std::string& name) {
    const fs::path file = shots_ / (name + ".png");
    fs::remove(file);
    auto done = std::make_shared<std::promise<Status>>();
    auto result = done->get_future();
    app_->run_on_main([this, file, done] {
      auto st = backend_->snapshot_png(kMain, file, [done](Status s) { done->set_value(std::move(s)); });
      if (!st) done->set_value(std::move(st));
    });
    if (result.wait_for(20s) != std::future_status::ready) {
      ADD_FAILURE() << "no snapshot of " << name;
      return false;
    }
    Status st = result.get();
    if (!st) {
      ADD_FAILURE() << "snapshot of " << name << ": " << st.error().text();
      return false;
    }
    EXPECT_GT(fs::file_size(file), 10000u) << file << " looks empty";
    return true;
  }

  fs::path tmp_;
  const fs::path shots_ = VANTU_E2E_SCREENSHOT_DIR;
  std::shared_ptr<testing::MemoryCredentialStore> credentials_ = std::make_shared<testing::MemoryCredentialStore>();
  std::shared_ptr<log::testing::CaptureSink> log_ = std::make_shared<log::testing::CaptureSink>();
  std::unique_ptr<log::testing::ScopedPipeline> pipeline_;
  std::shared_ptr<ReportPlugin> reports_ = std::make_shared<ReportPlugin>();
  std::shared_ptr<framework::gtk::GtkBackend> backend_;
  std::shared_ptr<framework::App> app_;
  int seq_ = 0;
  std::atomic<bool> ended_{false};
};

TEST_F(ConsoleWindowE2E, TheConsoleLoadsTakesActionsAndIsReadyOncePerLoad) {
  ASSERT_NO_FATAL_FAILURE(build());
  framework::App* app = app_.get();
  app->after(150s, [app] { app->exit(99); });

  std::thread driver([this, app] {
    const int code = [this, app]() -> int {
      // The installed console at its start path, ready and asking the host who it is.
      auto home = await("the console ready at /home", [&](const Json& r) {
        return r.value("href", "") == "vantu://localhost/home" && r.value("ready", 0) == 1 && ready() &&
               r.value("fonts", "") == "loaded";
      });
      if (!home) return 1;
      EXPECT_EQ((*home)["version"], "1.0.0");
      EXPECT_EQ((*home)["title"], "홈");
      EXPECT_EQ((*home)["hostInfo"].value("consoleVersion", ""), "1.0.0");
      EXPECT_EQ((*home)["hostInfo"].value("platform", ""), "linux");
      EXPECT_EQ(app->get_window("setup"), nullptr);

      // An action sent once the page is ready arrives and is shown.
      app->run_on_main([app] { windows::send_console_action(*app, windows::action::Search{}); });
      auto searched = await("the search action", [](const Json& r) {
        return r["actions"] == Json::parse(R"([{"action":"search"}])") && r["listed"].size() == 1;
      });
      if (!searched) return 2;
      EXPECT_EQ((*searched)["listed"][0], R"({"action":"search"})");
      if (!screenshot("console-home")) return 3;

      // A page that never says it is ready: the load alone clears readiness, and actions wait for the page.
      app->run_on_main([app] { (void)app->get_window(kMain)->navigate("vantu://localhost/agents/7?ready=off"); });
      auto silent = await("the console loaded without saying it is ready", [](const Json& r) {
        return r.value("href", "") == "vantu://localhost/agents/7?ready=off" && !r["hostInfo"].is_null();
      });
      if (!silent) return 4;
      EXPECT_FALSE(ready());
      EXPECT_EQ((*silent)["ready"], 0);
      app->run_on_main([app] { windows::send_console_action(*app, windows::action::Search{}); });
      std::this_thread::sleep_for(500ms);
      auto still = await("the same page", [](const Json& r) { return r.value("ready", -1) == 0; });
      if (!still) return 5;
      EXPECT_TRUE((*still)["actions"].empty()) << "no action reaches a page that is not ready";

      // A reload of a page that says it is ready: ready again once it called.
      app->run_on_main([app] { (void)app->get_window(kMain)->navigate("vantu://localhost/tasks/42"); });
      auto again = await("the console ready again", [&](const Json& r) {
        return r.value("href", "") == "vantu://localhost/tasks/42" && r.value("ready", 0) == 1 && ready();
      });
      if (!again) return 6;
      EXPECT_EQ((*again)["title"], "작업 42");
      return 0;
    }();
    app->exit(code);
  });
  const int code = app->run(main::on_run_event);
  ended_ = true;
  driver.join();
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace vantu::testing
