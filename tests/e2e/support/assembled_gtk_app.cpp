/*
 * Runs the real application in a throwaway home while a second thread questions its pages. The
 * constructor redirects the environment, build() assembles the application on the GTK backend, and
 * run() keeps the event loop on the calling thread while the driver works beside it. A probe goes
 * from the driver through the main thread into a page as a script; its answer returns as a plugin
 * command that wakes the driver. The install functions write what the application loads, so they
 * come before build(), while await() and screenshot() depend on the loop that run() drives.
 */
#include "tests/e2e/support/assembled_gtk_app.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <thread>
#include <vector>

#include "framework/builder.hpp"
#include "platform/linux/service_modules.hpp"
#include "src/config/assets.hpp"
#include "src/config/context.hpp"
#include "src/console/console.hpp"
#include "src/startup/run_events.hpp"
#include "tests/support/private_bus.hpp"
#include "tools/devservice/bundle.hpp"

extern char** environ;

namespace vantu::testing {

using framework::Json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The name compared here is the bare "report", while pages invoke the full kCommand. A payload
// that holds no Json leaves latest_ as it was, yet the call still resolves.
bool ReportPlugin::on_command(framework::App&, std::string_view command, framework::Invocation& call) {
  if (command != "report") return false;
  if (const Json* args = std::get_if<Json>(&call.payload)) {
    std::lock_guard lock(mu_);
    latest_ = *args;
    cv_.notify_all();
  }
  call.responder->resolve(true);
  return true;
}

std::optional<Json> ReportPlugin::wait_for(int seq, Clock::duration timeout) {
  std::unique_lock lock(mu_);
  // The predicate is tested before sleeping, so a report that came first is not lost. Waiting for
  // 5 ignores a late answer to probe 4. Before any report the value is 0, below the first probe's
  // 1.
  if (!cv_.wait_for(lock, timeout, [&] { return latest_.value("seq", 0) >= seq; })) return std::nullopt;
  return latest_;
}

AssembledGtkApp::AssembledGtkApp(std::string_view filter) {
  char pattern[] = "/tmp/vantu-e2e-XXXXXX";
  tmp = ::mkdtemp(pattern);
  for (const char* sub : {"home", "config", "data", "cache", "state", "runtime"}) fs::create_directories(tmp / sub);
  // The XDG rules want the runtime folder open to its owner alone; replace drops the bits that the
  // umask left for others.
  fs::permissions(tmp / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  ::setenv("HOME", (tmp / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (tmp / "cache").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (tmp / "state").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (tmp / "runtime").c_str(), 1);
  ::unsetenv("VANTU_CONSOLE_URL");
  ::setenv("NO_AT_BRIDGE", "1", 1);
  ::setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);

  std::vector<log::Output> outputs;
  outputs.push_back(log::Output{*log::Filter::parse_strict(filter), false, log_});
  pipeline_ = std::make_unique<log::testing::ScopedPipeline>(std::make_unique<log::Pipeline>(std::move(outputs)));
}

// The application goes before its backend, and the log pipeline after both, so that messages from
// their shutdown still have somewhere to go. The folder is removed last, once its users are gone.
AssembledGtkApp::~AssembledGtkApp() {
  if (::testing::Test::HasFailure()) std::cerr << "application log:\n" << log_->text();
  app.reset();
  backend.reset();
  pipeline_.reset();
  std::error_code ec;
  fs::remove_all(tmp, ec);
}

// A failed ASSERT here returns from this function only; the caller goes on unless it checks for a
// fatal failure.
void AssembledGtkApp::install_signed_in_console() {
  fs::create_directories(config_dir());
  std::ofstream(config_dir() / "settings.json") << R"({"onboardingCompleted": true})";
  const fs::path console = data_dir() / "console";
  ASSERT_TRUE(devservice::write_console(console / "versions" / "1.0.0", "1.0.0").ok());
  std::ofstream(console / "current.json")
      << R"({"version": "1.0.0", "dir": "1.0.0", "installedAt": 1, "source": "https://x/bundle.tar.gz"})";
  ASSERT_TRUE(credentials->set("io.vantu.desktop", "refresh-token:dev", "t").ok());
}

// A page that is not ready yet sends nothing, so await() runs into its 3 s wait and probes again
// with a new number.
std::string AssembledGtkApp::console_probe(int seq) {
  return R"JS((() => {
  const api = window.__VANTU__;
  const t = window.__testConsole;
  if (!api || !t || !document.body) return;
  api.core.invoke(')JS" +
         std::string(ReportPlugin::kCommand) + R"JS(', {
    seq: )JS" +
         std::to_string(seq) + R"JS(,
    href: location.href,
    title: document.title,
    version: t.version,
    ready: t.calls.filter((c) => c.cmd === 'host_console_ready' && c.ok).length,
    hostInfo: t.hostInfo,
    actions: t.actions,
    listed: [...document.querySelectorAll('#actions li')].map((li) => li.textContent),
    fonts: document.fonts ? document.fonts.status : 'none',
    titlebar: t.titlebar,
  });
})();)JS";
}

namespace {
// Counts the presses it gets in its title.
constexpr std::string_view kClickPage = R"(<!doctype html>
<meta charset="utf-8">
<style>html, body { margin: 0; width: 100%; height: 100%; background: #2b6; }</style>
<script>
let clicks = 0;
document.title = 'clicks 0';
addEventListener('mousedown', () => { document.title = 'clicks ' + ++clicks; });
</script>)";

}  // namespace

void ClickTarget::install(const AssembledGtkApp& e2e) {
  const fs::path bundle = e2e.data_dir() / "console";
  fs::create_directories(bundle / "versions" / "1.0.0");
  std::ofstream(bundle / "versions" / "1.0.0" / "app.html") << "<!doctype html><title>console</title>";
  std::ofstream(bundle / "versions" / "1.0.0" / "clicks.html") << kClickPage;
  std::ofstream(bundle / "current.json")
      << R"({"version": "1.0.0", "dir": "1.0.0", "installedAt": 1, "source": "https://x/bundle.tar.gz"})";
}

bool ClickTarget::open(framework::App& app, framework::LogicalPosition at, framework::LogicalSize size, bool above) {
  Status made;
  app.run_on_main_sync([&] {
    auto w =
        framework::WindowBuilder(app, std::string(kLabel), framework::WebviewUrl::url("vantu://localhost/clicks.html"))
            .position(at.x, at.y)
            .size(size.width, size.height)
            .decorations(false)
            .always_on_top(above)
            .on_title_changed([this](framework::Window&, const std::string& t) {
              std::lock_guard lock(mu_);
              title_ = t;
            })
            .build();
    if (!w) made = w.error();
  });
  // The page's own script sets "clicks 0", so this title proves that the script ran. A window that
  // could not be built answers false without the 30 s wait.
  return made.ok() && eventually([&] { return title() == "clicks 0"; }, 30s);
}

std::string ClickTarget::title() const {
  std::lock_guard lock(mu_);
  return title_;
}

void ClickTarget::click(int x, int y) {
  // With the pointer already on (x, y), the second move alone would cause no motion before the
  // press.
  xdotool({"mousemove", "--sync", "5", "1000"});
  xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
}

bool AssembledGtkApp::compile_korean_locale(const fs::path& dir) {
  fs::create_directories(dir);
  const std::string out = (dir / "ko_KR.UTF-8").string();
  const char* argv[] = {"localedef", "-i", "ko_KR", "-f", "UTF-8", out.c_str(), nullptr};
  pid_t pid = 0;
  // A missing localedef may fail here or only in the child; the check for LC_CTYPE covers the
  // second case.
  if (::posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // localedef may warn (status 1) and still write the locale.
  return fs::exists(dir / "ko_KR.UTF-8" / "LC_CTYPE");
}

// A failed ASSERT leaves `app` null, so test for a failure before calling run().
void AssembledGtkApp::build(std::string_view label, std::string_view origin) {
  framework::gtk::GtkBackendOptions gtk;
  gtk.ephemeral = true;
  gtk.data_dir = tmp / "data" / "webview";
  gtk.cache_dir = tmp / "cache" / "webview";
  gtk.languages = {console::web_language()};
  auto created = framework::gtk::GtkBackend::create(gtk);
  ASSERT_TRUE(created) << created.error().text();
  backend = *created;

  framework::Builder builder;
  auto options = fake_desktop_options(tmp / "runtime", credentials);
  if (x11_shortcuts) options.global_shortcuts = nullptr;
  if (notifications) options.notifications = notifications;
  options.dialogs = dialogs;
  // Runs after the choices above so that it can override them, and before the audio default, which
  // fills in only what it left empty.
  if (adjust) adjust(options);
  // The microphone as the program has it: through its module, the one of this build.
  if (!options.services.audio) options.services.audio = platform::audio_input_module(VANTU_MODULE_DIR);
  const auto assembled = main::assemble(builder, std::move(options));
  builder.plugin(reports);
  builder.args({"vantu"});

  auto context = main::build_context_with(std::make_shared<const assets::AssetTable>(assets::shell_assets()));
  ASSERT_TRUE(context) << context.error().text();
  framework::Context fc = main::framework_context(*context, assembled);
  std::vector<std::string> labels = also_reporting;
  labels.emplace_back(label);
  // The old check moves into the wrapper, which only adds a permission: command, address and
  // window must all match, or the old check decides. Labels and origin are owned copies because
  // the check outlives build()'s arguments.
  fc.capability_check = [inner = std::move(fc.capability_check), labels = std::move(labels),
                         origin = std::string(origin)](std::string_view l, std::string_view url,
                                                       std::string_view command) {
    if (command == ReportPlugin::kCommand && url.starts_with(origin) &&
        std::find(labels.begin(), labels.end(), l) != labels.end())
      return true;
    return inner(l, url, command);
  };
  auto built = builder.build(fc, backend);
  ASSERT_TRUE(built) << built.error().text();
  app = *built;
}

int AssembledGtkApp::run(const std::function<int()>& driver, std::chrono::seconds limit) {
  framework::App* a = app.get();
  // Code 99 tells a timeout from the driver's own answer.
  a->after(limit, [a] { a->exit(99); });
  std::thread thread([a, &driver] { a->exit(driver()); });
  const int code = a->run(main::on_run_event);
  // Set before the join, so a driver still inside await() stops probing a loop that has ended. It
  // is never cleared, so one object serves one run.
  ended_ = true;
  thread.join();
  return code;
}

std::optional<Json> AssembledGtkApp::await(std::string_view label, const std::string& what,
                                           const std::function<std::string(int)>& probe,
                                           const std::function<bool(const Json&)>& want, Clock::duration limit) {
  const auto deadline = Clock::now() + limit;
  Json last;
  // The deadline is checked between attempts only: one begun at 29.9 s of 30 may last until about
  // 33.05 s, after the 3 s wait and the 150 ms pause.
  while (Clock::now() < deadline && !ended_) {
    const int seq = ++seq_;
    // The label and script are copied because the task may run after this attempt has given up. A
    // window that does not exist yet just costs the attempt.
    app->run_on_main([a = app.get(), label = std::string(label), script = probe(seq)] {
      if (auto w = a->get_window(label)) (void)w->eval(script);
    });
    if (auto r = reports->wait_for(seq, 3s)) {
      last = *r;
      if (want(last)) return last;
    }
    std::this_thread::sleep_for(150ms);
  }
  ADD_FAILURE() << "the page never showed " << what << "; last report: " << last.dump(2);
  return std::nullopt;
}

bool AssembledGtkApp::screenshot(std::string_view label, const std::string& name, const fs::path& folder,
                                 std::uintmax_t min_bytes, int attempts) {
  fs::create_directories(folder);
  const fs::path file = folder / (name + ".png");
  for (int attempt = 1;; ++attempt) {
    // Without this, an earlier picture could be measured as the new one.
    fs::remove(file);
    // Shared with the callback, which may still fire after the 20 s wait has given up and this
    // function has returned.
    auto done = std::make_shared<std::promise<Status>>();
    auto result = done->get_future();
    app->run_on_main([this, label = std::string(label), file, done] {
      auto st = backend->snapshot_png(label, file, [done](Status s) { done->set_value(std::move(s)); });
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
    // With 3 attempts and files of 4000, 4000 and 15000 bytes, it pauses twice and keeps the
    // third. The last attempt leaves the loop whatever its size.
    if (fs::file_size(file) > min_bytes || attempt >= attempts) break;
    std::this_thread::sleep_for(500ms);
  }
  std::ifstream png(file, std::ios::binary);
  std::string head(8, '\0');
  png.read(head.data(), 8);
  // A file shorter than the 8-byte PNG signature leaves zeros in `head` and fails the comparison.
  EXPECT_EQ(head, std::string("\x89PNG\r\n\x1a\n", 8)) << file;
  EXPECT_GT(fs::file_size(file), min_bytes) << file << " looks empty";
  return true;
}

}  // namespace vantu::testing
