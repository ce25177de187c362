// host_notify through the command dispatcher of the assembled application on the GTK backend, against a
// notification server on a private bus that never answers: 1,000 calls on the main thread, p50 and p99 of one
// call. Aim: p99 under 1 ms. Run on an X display: scripts/with-xvfb build/default/bench/gtk/notify_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/gtk/child_timer.hpp"
#include "bench/gtk/temp_home.hpp"
#include "framework/builder.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "src/app/state.hpp"
#include "src/config/assets.hpp"
#include "src/config/context.hpp"
#include "src/startup/assembly.hpp"
#include "src/startup/run_events.hpp"
#include "tests/support/fake_desktop_options.hpp"
#include "tests/support/memory_credential_store.hpp"
#include "tests/support/notification_server.hpp"
#include "tests/support/private_bus.hpp"

namespace vantu {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class Answered final : public framework::Responder {
 protected:
  void deliver_json(framework::Json) override {}
  void deliver_bytes(framework::Bytes) override {}
  // A refused call could return quickly and flatter the figures, so an error stops the whole
  // program.
  void deliver_error(std::string) override { std::abort(); }
};

void BM_HostNotifySilentServer(benchmark::State& state) {
  // A first start: no main window that could have the focus.
  bench::TempXdgHome home("vantu-notify-bench");
  testing::PrivateBus bus;
  if (!bus.ok()) return state.SkipWithError("no private bus");
  testing::NotificationServer server(bus.address(), {"actions"}, /*silent=*/true);

  framework::gtk::GtkBackendOptions gtk;
  gtk.ephemeral = true;
  auto backend = framework::gtk::GtkBackend::create(gtk);
  if (!backend) return state.SkipWithError("no GTK backend (no display?)");
  auto options =
      testing::fake_desktop_options(home.dir / "runtime", std::make_shared<testing::MemoryCredentialStore>());
  // Puts the real D-Bus client in place of what the fake options hold, bound to the private bus;
  // the address is copied into the closure.
  options.notifications =
      [address = bus.address()](
          framework::plugins::MainDispatcher dispatch) -> Result<std::unique_ptr<framework::plugins::Notifications>> {
    auto n = framework::plugins::DbusNotifications::connect(std::move(dispatch), {.bus_address = address});
    if (!n) return n.error();
    return std::unique_ptr<framework::plugins::Notifications>(std::move(*n));
  };
  framework::Builder builder;
  const auto assembled = main::assemble(builder, std::move(options));
  builder.args({"vantu"});
  auto context = main::build_context_with(std::make_shared<const assets::AssetTable>(assets::shell_assets()));
  if (!context) return state.SkipWithError("no context");
  auto table = main::merged_commands();
  if (!table) return state.SkipWithError("no command table");
  auto app = builder.build(main::framework_context(*context, assembled), *backend);
  if (!app) return state.SkipWithError("no application");
  framework::App* a = app->get();

  std::vector<double> seconds;
  for (auto _ : state) {
    // Queued before run(), which blocks until exit.
    a->after(200ms, [a, &seconds, &table] {
      a->run_on_main([a, &seconds, &table] {
        // All 1,000 calls sit in one main-thread task, so a call that waited for the silent server
        // would hold that thread and show in its own time.
        for (int i = 0; i < 1000; ++i) {
          framework::Invocation call;
          call.command = "host_notify";
          call.payload = framework::Json{
              {"notification",
               {{"id", "bench-" + std::to_string(i)}, {"title", "t"}, {"actions", {{{"id", "a"}, {"label", "OK"}}}}}}};
          call.window_label = "setup";
          call.responder = std::make_shared<Answered>();
          call.app = a;
          // Started once the invocation is built, so making the JSON and the responder is not
          // counted. The time ends when dispatch returns, whether or not an answer has been
          // delivered.
          const auto start = Clock::now();
          commands::dispatch(table->entries(), call);
          seconds.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        }
        a->exit(0);
      });
    });
    // A limit for a run that hangs: the nonzero code makes the check below report a failure.
    a->after(60s, [a] { a->exit(4); });
    // Both must hold, since a clean exit alone does not prove that each call was made.
    if (a->run(main::on_run_event) != 0 || seconds.size() != 1000) return state.SkipWithError("the run failed");
    double total = 0;
    for (double s : seconds) total += s;
    // Only the time inside dispatch is reported, in seconds; start-up and the 200 ms delay stay
    // out.
    state.SetIterationTime(total);
  }
  state.counters["p50_us"] = bench::quantile(seconds, 0.50) * 1e6;
  // Seconds to microseconds: 0.0004 s shows as 400, and the 1 ms aim reads as 1,000.
  state.counters["p99_us"] = bench::quantile(seconds, 0.99) * 1e6;
  state.counters["max_us"] = bench::quantile(seconds, 1.0) * 1e6;
}
// One iteration only: seconds is not cleared between iterations, so a second would bring it to
// 2,000 entries and fail the size check.
BENCHMARK(BM_HostNotifySilentServer)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantu

BENCHMARK_MAIN();
