// The GTK backend's speed, on a private X display (run through scripts/with-xvfb):
//   InvokeRoundTrip   1,000 sequential calls from a page per run; p50 and p99 of one round trip over every run,
//                     timed in native code between consecutive arrivals (the page's clock has a 1 ms grain).
//   FirstPageLoaded   a fresh process, from its start to its first page loaded, timed by the parent.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/gtk/child_timer.hpp"
#include "framework/builder.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "framework/window.hpp"

namespace vantu::framework {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Keeps WebKit, Mesa and GTK out of HOME.
struct TempHome {
  fs::path dir;
  // The variables hold for the whole process, so a TempHome has to exist before the backend is
  // made; both users below declare it first.
  TempHome() {
    char pattern[] = "/tmp/vantu-gtk-bench-XXXXXX";
    // mkdtemp writes the chosen name over the X's, which is why the pattern is a writable array
    // and not a literal.
    dir = mkdtemp(pattern);
    for (const char* sub : {"home", "config", "data", "cache"}) fs::create_directories(dir / sub);
    setenv("HOME", (dir / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  }
  ~TempHome() {
    // With an error code a failed removal is ignored; the throwing overload would end the process
    // from inside a destructor.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Context bench_context(std::string page) {
  Context ctx;
  ctx.product_name = "vantu";
  ctx.identifier = "io.vantu.desktop";
  ctx.version = "0.1.0";
  ctx.capability_check = [](std::string_view, std::string_view, std::string_view) { return true; };
  // Any request gets the same page, whatever its path, and the closure owns the text, so it
  // outlives the argument.
  ctx.app_assets = [page = std::move(page)](const SchemeRequest&) -> std::optional<SchemeResponse> {
    return SchemeResponse::text(200, "text/html; charset=utf-8", page);
  };
  return ctx;
}

std::shared_ptr<gtk::GtkBackend> make_backend() {
  gtk::GtkBackendOptions options;
  options.ephemeral = true;
  auto backend = gtk::GtkBackend::create(options);
  // Failure ends the process with status 2, so callers can hand the result straight to build.
  if (!backend) {
    std::fprintf(stderr, "%s\n", backend.error().text().c_str());
    std::exit(2);
  }
  return *backend;
}

// Each call is awaited before the next is sent, so one is in flight at a time and the gap between
// two arrivals is one full round trip. The first 100 pings come before bench_start and go
// unrecorded, as a warm-up.
constexpr const char* kInvokePage = R"(<!doctype html><meta charset="utf-8"><script>
(async () => {
  const invoke = window.__VANTU__.core.invoke;
  for (let i = 0; i < 100; i++) await invoke('ping', { i });
  await invoke('bench_start', {});
  for (let i = 0; i < 1000; i++) await invoke('ping', { i });
  await invoke('bench_stop', {});
})();
</script>)";

void BM_InvokeRoundTrip(benchmark::State& state) {
  TempHome home;
  std::vector<double> all_ms;  // every round trip of every iteration
  for (auto _ : state) {
    // Fresh for each run, so the gap between two runs never counts as a round trip.
    std::vector<Clock::time_point> arrivals;
    bool recording = false;
    Builder b;
    b.setup([](App& app) -> Status {
      auto w = WindowBuilder(app, "main", WebviewUrl::app("index.html")).build();
      if (!w) return w.error();
      return {};
    });
    // The handler holds arrivals and recording by reference; they are declared before the builder
    // and the app, and so outlive both.
    b.invoke_handler([&](Invocation& call) {
      if (call.command == "ping") {
        // Stamped before the answer goes out, so the gap to the next arrival covers the answer,
        // the page's continuation and the next call.
        if (recording) arrivals.push_back(Clock::now());
        call.responder->resolve({{"pong", 1}});
      } else if (call.command == "bench_start") {
        recording = true;
        // The starting point from which the first recorded ping is measured.
        arrivals.push_back(Clock::now());
        call.responder->resolve(nullptr);
      } else if (call.command == "bench_stop") {
        arrivals.push_back(Clock::now());
        call.responder->resolve(nullptr);
        // Ends the run() below with 0, which tells a finished page from a failed run.
        call.app->exit(0);
      } else {
        return false;
      }
      return true;
    });
    auto app = b.build(bench_context(kInvokePage), make_backend());
    if (!app || (*app)->run() != 0) {
      state.SkipWithError("the page did not finish");
      return;
    }
    std::vector<double> ms;
    // A full run has 1,002 arrivals (bench_start, 1,000 pings, bench_stop) and so 1,001 gaps.
    for (std::size_t i = 1; i < arrivals.size(); ++i)
      ms.push_back(std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count());
    double total = 0;
    for (double m : ms) total += m;
    // The library takes seconds, the sum is in milliseconds: 500 ms is passed as 0.5.
    state.SetIterationTime(total / 1000.0);
    all_ms.insert(all_ms.end(), ms.begin(), ms.end());
  }
  double total = 0;
  for (double m : all_ms) total += m;
  state.counters["calls"] = static_cast<double>(all_ms.size());
  state.counters["p50_ms"] = bench::quantile(all_ms, 0.50);
  state.counters["p99_ms"] = bench::quantile(all_ms, 0.99);
  state.counters["mean_ms"] = all_ms.empty() ? 0 : total / static_cast<double>(all_ms.size());
}
BENCHMARK(BM_InvokeRoundTrip)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

constexpr const char* kChildFlag = "--first-page-child";

// The child: start, open a window, and say so on stdout once its page has loaded.
int first_page_child() {
  TempHome home;
  Builder b;
  b.setup([](App& app) -> Status {
    auto w = WindowBuilder(app, "main", WebviewUrl::app("index.html"))
                 .on_page_load([](Window& w, const PageLoadEvent& e) {
                   // The callback also hears of other stages; only the finished load counts.
                   if (e.stage != PageLoadEvent::Stage::Finished) return;
                   // A direct write reaches the parent at once, where buffered output to a pipe
                   // could wait until exit and lengthen the measured time.
                   if (write(STDOUT_FILENO, "loaded\n", 7) != 7) std::exit(3);
                   w.app().exit(0);
                 })
                 .build();
    if (!w) return w.error();
    return {};
  });
  auto app = b.build(bench_context("<!doctype html><meta charset=utf-8><h1>vantu</h1>"), make_backend());
  if (!app) return 2;
  return (*app)->run();
}

void BM_FirstPageLoaded(benchmark::State& state) {
  // The word has to match what the child writes, and the flag what main looks for.
  bench::time_children(state, kChildFlag, "loaded", "the child did not load its page");
}
BENCHMARK(BM_FirstPageLoaded)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantu::framework

int main(int argc, char** argv) {
  // Checked before the benchmark library sees the arguments, so a child goes straight to its
  // window and runs no benchmarks.
  if (argc > 1 && std::strcmp(argv[1], vantu::framework::kChildFlag) == 0) return vantu::framework::first_page_child();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
