// Screen captures and selected text handed to the quick launcher, with the real maim and the real accessibility
// reader, on an X display; the application runs on the in-memory backend, so only the capture, the read, the file
// and the registration are measured.
// Run by hand:  VANTU_XVFB_SCREEN=1920x1080x24 scripts/with-xvfb build/default/bench/gtk/capture_handover_bench [N]
//   capture    capture::spawn_capture(true) until "launcher://files" reaches the launcher's page: median and slowest
//              of N. Aim: 400 ms.
//   selection  selection::spawn_capture until the same event, against a GTK entry with the focus and "hello"
//              selected, read over the accessibility bus (launched on a private session bus): median and slowest
//              of N. Aim: 150 ms.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/log_sink.hpp"
#include "framework/builder.hpp"
#include "framework/headless/headless.hpp"
#include "platform/accessibility.hpp"
#include "platform/frontmost_window.hpp"
#include "platform/screen_capture.hpp"
#include "src/app/state.hpp"
#include "src/capture/capture.hpp"
#include "src/capture/module.hpp"
#include "src/capture/selection.hpp"
#include "src/palette/module.hpp"
#include "tests/support/private_bus.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantu;
using Clock = std::chrono::steady_clock;
using framework::Json;

struct Bench {
  Bench() {
    char pattern[] = "/tmp/vantu-capture-bench-XXXXXX";
    dir = ::mkdtemp(pattern);
    backend = std::make_shared<framework::headless::HeadlessBackend>();
    framework::Context context;
    context.capability_check = [](std::string_view, std::string_view, std::string_view) { return true; };
    // The launcher's page is one of ours only on our scheme.
    framework::Builder builder;
    builder.register_uri_scheme("vantu", [](framework::App&, framework::SchemeRequest, framework::SchemeResponder) {});
    app = *builder.build(context, backend);
    auto http = http::Client::create({});
    if (!http) std::abort();
    app->manage(std::make_shared<state::AppState>(dir, dir, std::move(*http), state::LoadedSettings{}));
    capture::install(*app, dir);
    palette::install(*app);
    app->manage<platform::FrontmostWindow>(std::make_shared<platform::NoFrontmostWindow>());
    app->manage<platform::ScreenCapture>(platform::maim_screen_capture());
    app->manage<platform::Accessibility>(platform::linux_accessibility());
    for (const char* label : {"main", "launcher"})
      if (!framework::WindowBuilder(*app, label, framework::WebviewUrl::url("vantu://localhost/"))
               .visible(false)
               .build())
        std::abort();
    backend->pump();  // their first pages load now, not over the listener below
    backend->load_page("launcher", "vantu://localhost/__vantu/launcher");
    if (backend->call("launcher", "plugin:event|listen", {{"event", "launcher://files"}, {"handler", 1}}).state !=
        framework::headless::CallResult::State::Resolved)
      std::abort();
  }
  ~Bench() {
    app.reset();
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  std::size_t handed() {
    std::size_t n = 0;
    for (const auto& [event, payload] : backend->emitted("launcher")) n += event == "launcher://files";
    return n;
  }
  // From the start until the next files event; negative when none came in 20 s.
  double until_handed(const std::function<void()>& start) {
    const std::size_t before = handed();
    const auto t0 = Clock::now();
    start();
    if (!backend->pump_until([&] { return handed() > before; }, std::chrono::seconds(20))) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  }

  fs::path dir;
  std::shared_ptr<framework::headless::HeadlessBackend> backend;
  std::shared_ptr<framework::App> app;
};

void report(const char* name, std::vector<double> samples, double aim) {
  if (std::find_if(samples.begin(), samples.end(), [](double s) { return s < 0; }) != samples.end()) {
    std::printf("%-10s  failed: no files event\n", name);
    return;
  }
  std::sort(samples.begin(), samples.end());
  std::printf("%-10s  median %7.1f ms  slowest %7.1f ms  (aim %.0f ms)\n", name, samples[samples.size() / 2],
              samples.back(), aim);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // Warnings on the terminal: a failed capture says why.
  std::vector<log::Output> outputs;
  outputs.push_back(
      log::Output{*log::Filter::parse_strict("vantu_desktop=warn"), false, std::make_shared<log::FdSink>(2)});
  log::install(std::make_unique<log::Pipeline>(std::move(outputs)));
  Bench b;
  if (!platform::maim_screen_capture()->preflight()) {
    std::fprintf(stderr, "needs an X display and maim\n");
    return 2;
  }
  std::vector<double> captures;
  for (int i = 0; i < n; ++i) captures.push_back(b.until_handed([&] { capture::spawn_capture(*b.app, true); }));
  report("capture", captures, 400);

  // The other application, with the accessibility bus on a private session bus.
  testing::PrivateBus bus;
  if (!bus.ok()) return 3;
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  ::unsetenv("AT_SPI_BUS_ADDRESS");
  testing::Child launcher = testing::Child::spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  testing::Child helper = testing::Child::spawn({VANTU_ATSPI_HELPER});
  testing::Child::spawn({"xdotool", "mousemove", "--sync", "100", "30"}).wait();
  if (!testing::eventually(
          [] { return platform::linux_accessibility()->selected_text() == std::optional<std::string>("hello"); },
          std::chrono::seconds(20))) {
    std::fprintf(stderr, "the entry's selection never came over the accessibility bus\n");
    return 4;
  }
  std::vector<double> selections;
  for (int i = 0; i < n; ++i) {
    selections.push_back(b.until_handed([&] { selection::spawn_capture(*b.app); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));  // one folder a millisecond
  }
  report("selection", selections, 150);
  return 0;
}
