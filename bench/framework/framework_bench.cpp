// The framework's own cost per page call and per event, on the headless backend (no web view involved).

#include <benchmark/benchmark.h>

#include "framework/builder.hpp"
#include "framework/headless/headless.hpp"

namespace {

using namespace vantu::framework;

// Drives page calls and events through a small application with one window, "palette", and two
// echo commands. One command answers inside the handler, the other from a spawned task, so
// comparing them shows the cost of the hand-over. Each benchmark builds its own Bench outside the
// timed loop.
struct Bench {
  Bench() {
    Builder b;
    b.invoke_handler([](Invocation& call) {
      if (call.command == "echo") {
        call.responder->resolve(std::get<Json>(call.payload));
        return true;
      }
      if (call.command == "echo_async") {
        // Captures the invocation by value, because the task may run after the handler has
        // returned and its reference is no longer valid.
        call.app->spawn([call] { call.responder->resolve(std::get<Json>(call.payload)); });
        return true;
      }
      // False tells the framework that this handler did not take the command.
      return false;
    });
    Context c;
    c.capability_check = [](std::string_view, std::string_view, std::string_view) { return true; };
    app = *b.build(c, backend);
    (void)app->start();
    WindowOptions o;
    o.label = "palette";
    o.url = WebviewUrl::url("vantu://localhost/__vantu/palette");
    (void)app->create_window(o);
    backend->pump();
  }
  // Initialised before the constructor body runs, which already passes it to build().
  std::shared_ptr<headless::HeadlessBackend> backend = std::make_shared<headless::HeadlessBackend>();
  std::shared_ptr<App> app;
};

const Json kArgs = Json::parse(R"({"query":"클립보드","ko":true,"filter":null})");

void BM_InvokeSync(benchmark::State& state) {
  Bench b;
  for (auto _ : state) {
    auto r = b.backend->invoke("palette", "echo", kArgs);
    benchmark::DoNotOptimize(r->result());
  }
}
BENCHMARK(BM_InvokeSync);

void BM_InvokeAsync(benchmark::State& state) {
  Bench b;
  for (auto _ : state) benchmark::DoNotOptimize(b.backend->call("palette", "echo_async", kArgs));
}
BENCHMARK(BM_InvokeAsync);

// The listener is registered once, before the loop, so only emitting is timed.
void BM_EmitToListener(benchmark::State& state) {
  Bench b;
  (void)b.backend->call("palette", "plugin:event|listen", {{"event", "palette://shown"}, {"handler", 1}});
  for (auto _ : state) {
    b.app->emit_to("palette", "palette://shown", kArgs);
  }
}
BENCHMARK(BM_EmitToListener);

}  // namespace

BENCHMARK_MAIN();
