// One idle tick of the clipboard watcher as the poll hands it over: a settings snapshot, the hand-over to the main
// thread and the step that finds the change count unchanged. Aim: under 20 µs.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "framework/builder.hpp"
#include "framework/headless/headless.hpp"
#include "src/app/state.hpp"
#include "src/capture/clipboard.hpp"
#include "tests/support/fake_desktop_services.hpp"

namespace {

using namespace vantu;

void BM_IdleTick(benchmark::State& state) {
  char pattern[] = "/tmp/vantu-clipboard-bench-XXXXXX";
  const std::filesystem::path dir = ::mkdtemp(pattern);
  framework::Context context;
  auto app = *framework::Builder().build(context, std::make_shared<framework::headless::HeadlessBackend>());
  auto http = http::Client::create({});
  if (!http) std::abort();
  app->manage(std::make_shared<state::AppState>(dir, dir, std::move(*http), state::LoadedSettings{}));
  app->manage(std::make_shared<clipboard::ClipboardHistory>(dir / "clipboard"));
  app->manage<platform::Pasteboard>(std::make_shared<testing::FakePasteboard>());
  clipboard::watch_step(*app);  // the first count seen
  auto& app_state = app->state<state::AppState>();
  for (auto _ : state) {
    const bool on = state::settings_snapshot(app_state).gadget.palette.clipboard;
    if (on) app->run_on_main([&] { clipboard::watch_step(*app); });
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_IdleTick)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
