// host_call_level as the console sends it from `main`, through the dispatcher to the island's level script or to
// the palette's event, on the application over the headless backend. Reports the p50, p95 and max of one report
// in milliseconds (aim: under 0.2 ms), and the process's CPU share while 30 reports a second arrive with the
// palette open (aim: under 1 % of a core).

#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framework/builder.hpp"
#include "framework/headless/headless.hpp"
#include "framework/window.hpp"
#include "src/app/dispatcher.hpp"
#include "src/app/state.hpp"
#include "src/capture/call.hpp"
#include "src/capture/module.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vantu;
using Clock = std::chrono::steady_clock;

// Times a level report from just before dispatch until dispatch returns. One Bench, built on first
// use and shared by the benchmarks, holds the application, its windows and a live call; report()
// sends one invocation through it and returns the milliseconds taken. KeepAnswer drops successful
// answers and keeps the error text, so that report() can stop the process rather than time a
// refused command. Each benchmark sets palette_open before its first report, because the value
// left by the previous one persists.
class KeepAnswer : public framework::Responder {
 public:
  std::string error;

 protected:
  void deliver_json(framework::Json) override {}
  void deliver_bytes(framework::Bytes) override {}
  void deliver_error(std::string m) override { error = std::move(m); }
};

struct Bench {
  Bench() {
    char pattern[] = "/tmp/vantu-call-bench-XXXXXX";
    // mkdtemp replaces the X characters in place, which is why the pattern is a writable array and
    // not a pointer to a literal.
    dir = ::mkdtemp(pattern);
    framework::Context context;
    context.capability_check = [](std::string_view, std::string_view, std::string_view) { return true; };
    backend = std::make_shared<framework::headless::HeadlessBackend>();
    app = *framework::Builder().build(context, backend);
    auto http = http::Client::create({});
    if (!http) std::abort();
    app->manage(std::make_shared<state::AppState>(dir, dir, std::move(*http), state::LoadedSettings{}));
    app->manage(std::make_shared<call::Calls>());
    for (const char* label : {"main", "palette", "call"})
      if (!framework::WindowBuilder(*app, label, framework::WebviewUrl::url("vantu://localhost/")).build())
        std::abort();
    // The call must be in place before the first report, and its id is the one report() puts in
    // every payload.
    call::LiveCall live;
    live.call_id = "call-0123456789abcdef";
    live.agent_id = "a1";
    live.agent_name = "Ari";
    live.phase = "speaking";
    app->state<call::Calls>().live = live;
  }
  ~Bench() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // The invocation is built before the clock starts and the error is checked after it stops, so
  // neither counts. Only an error delivered before dispatch returns is seen here.
  double report(double level) {
    auto responder = std::make_shared<KeepAnswer>();
    framework::Invocation invocation;
    invocation.command = "host_call_level";
    invocation.payload = framework::Json{{"callId", "call-0123456789abcdef"}, {"level", level}};
    invocation.window_label = "main";
    invocation.responder = responder;
    invocation.app = app.get();
    const auto start = Clock::now();
    commands::dispatch(capture::commands(), invocation);
    const auto took = Clock::now() - start;
    if (!responder->error.empty()) std::abort();
    return std::chrono::duration<double, std::milli>(took).count();
  }

  fs::path dir;
  std::shared_ptr<framework::headless::HeadlessBackend> backend;
  std::shared_ptr<framework::App> app;
};

Bench& bench() {
  // The library may enter a benchmark function several times with growing iteration counts; the
  // static keeps set-up to one time.
  static Bench b;
  return b;
}

// Sums the CPU time of all threads in the process, so a difference can exceed the wall time.
double cpu_seconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void one_report(benchmark::State& state, bool palette_open) {
  Bench& b = bench();
  b.app->state<call::Calls>().palette_open = palette_open;
  std::vector<double> samples;
  double level = 0;
  for (auto _ : state) {
    // Consecutive reports never carry the same level. It climbs from 0.013 to about 1.001 on the
    // 77th report, then drops to 0.
    level = level >= 1 ? 0 : level + 0.013;
    samples.push_back(b.report(level));
    // Pumping falls outside the samples, since report() has its own clock, but inside the time the
    // library prints for the loop.
    if (samples.size() % 256 == 0) b.backend->pump();
  }
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) {
    // The rank is rounded down: with 10 samples, 0.95 gives index 9, the largest, and 0.50 gives
    // index 5. The samples must not be empty, or size() - 1 wraps around.
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))];
  };
  state.counters["p50_ms"] = at(0.50);
  state.counters["p95_ms"] = at(0.95);
  state.counters["max_ms"] = samples.back();
}

// 30 reports a second for three seconds, each handed over as the bridge would and pumped as the main loop would.
void thirty_a_second(benchmark::State& state) {
  Bench& b = bench();
  b.app->state<call::Calls>().palette_open = true;
  for (auto _ : state) {
    const double cpu0 = cpu_seconds();
    const auto wall0 = Clock::now();
    for (int i = 0; i < 90; ++i) {
      (void)b.report((i % 30) / 30.0);
      b.backend->pump();
      // Deadlines count from wall0, so a slow report does not delay the later ones. The last falls
      // at 90 × 33,333 µs, just under 3 s.
      std::this_thread::sleep_until(wall0 + std::chrono::microseconds(33'333) * (i + 1));
    }
    const double wall = std::chrono::duration<double>(Clock::now() - wall0).count();
    // For example, 0.03 s of CPU over 3 s of wall time gives 1 %.
    state.counters["cpu_percent_of_core"] = 100.0 * (cpu_seconds() - cpu0) / wall;
  }
}

BENCHMARK_CAPTURE(one_report, to_island, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(one_report, to_palette, true)->Unit(benchmark::kMillisecond);
BENCHMARK(thirty_a_second)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
