// From a fresh process's start to the test console in `main` saying it is ready (host_console_ready), on a private
// X display (run through scripts/with-xvfb build/default/bench/gtk/console_start_bench). Aim: under 1.5 s.
// The parent prepares an onboarded HOME with the test console installed as 1.0.0; each child assembles the
// application as the program does (with an in-memory keychain holding a saved sign-in) and says "ready" once the
// page has called.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "bench/gtk/child_timer.hpp"
#include "bench/gtk/console_home.hpp"
#include "framework/builder.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "src/app/state.hpp"
#include "src/config/assets.hpp"
#include "src/config/context.hpp"
#include "src/startup/assembly.hpp"
#include "src/startup/run_events.hpp"
#include "tests/support/fake_desktop_options.hpp"
#include "tests/support/memory_credential_store.hpp"

namespace vantu {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kChildFlag = "--console-ready-child";

int console_ready_child() {
  framework::gtk::GtkBackendOptions gtk;
  gtk.ephemeral = true;
  auto backend = framework::gtk::GtkBackend::create(gtk);
  if (!backend) return 2;
  auto keychain = std::make_shared<testing::MemoryCredentialStore>();
  if (!keychain->set("io.vantu.desktop", "refresh-token:dev", "t")) return 2;
  framework::Builder builder;
  const auto assembled =
      main::assemble(builder, testing::fake_desktop_options(std::getenv("XDG_RUNTIME_DIR"), keychain));
  builder.args({"vantu"});
  auto context = main::build_context_with(std::make_shared<const assets::AssetTable>(assets::shell_assets()));
  if (!context) return 2;
  auto app = builder.build(main::framework_context(*context, assembled), *backend);
  if (!app) return 2;
  framework::App* a = app->get();
  // Looks every 2 ms whether the page in `main` has called.
  std::function<void()> poll = [a, &poll] {
    auto state = a->try_state<state::AppState>();  // none until the set-up step has run
    if (state && state->console_ready.load()) {
      if (write(STDOUT_FILENO, "ready\n", 6) != 6) std::_Exit(3);
      a->exit(0);
      return;
    }
    a->after(2ms, poll);
  };
  a->after(2ms, poll);
  a->after(30s, [a] { a->exit(4); });
  return a->run(main::on_run_event);
}

void BM_StartToConsoleReady(benchmark::State& state) {
  bench::ConsoleHome home("console-start");
  bench::time_children(state, kChildFlag, "ready", "the console never said it is ready");
}
BENCHMARK(BM_StartToConsoleReady)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantu

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], vantu::kChildFlag) == 0) return vantu::console_ready_child();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
