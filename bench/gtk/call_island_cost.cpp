// What the call island costs while a call shows, on the assembled application on an X display; the tool starts a
// compositor (xcompmgr) itself.
// Run by hand:  scripts/with-xvfb build/default/bench/gtk/call_island_cost [--seconds S]
//   CPU   over S seconds with no call, with the island showing a call, and with the console reporting its level 20
//         times a second: the whole process tree (with its web processes) and the application's process alone.
//         Aims for what the island adds: 5 % of a core for the tree, 1 % for the application's process.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/gtk/process_tree.hpp"
#include "bench/gtk/seconds_arg.hpp"
#include "bench/gtk/temp_home.hpp"
#include "framework/builder.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "src/capture/call.hpp"
#include "src/config/assets.hpp"
#include "src/config/context.hpp"
#include "src/console/windows.hpp"
#include "src/startup/assembly.hpp"
#include "src/startup/run_events.hpp"
#include "tests/support/fake_desktop_options.hpp"
#include "tests/support/memory_credential_store.hpp"
#include "tests/support/private_bus.hpp"

namespace vantu::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Cpu {
  double tree = 0;  // % of a core
  double own = 0;   // the application's process alone
};

// The tree's and the process's CPU while the calling thread waits `span`.
Cpu measure(std::chrono::seconds span) {
  const int self = static_cast<int>(::getpid());
  const auto before = tree(self);
  const auto own_before = read_stat(self);
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(span);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const auto own_after = read_stat(self);
  const double per_tick = 100.0 / static_cast<double>(::sysconf(_SC_CLK_TCK)) / wall;
  Cpu out;
  out.tree = static_cast<double>(cpu_ticks(before, self)) * per_tick;
  if (own_before && own_after) out.own = static_cast<double>(own_after->ticks - own_before->ticks) * per_tick;
  return out;
}

// The console's level reports: 20 a second, a level that wanders like a voice.
class Levels {
 public:
  Levels(framework::App& app, std::string call_id)
      : thread_([this, &app, id = std::move(call_id)] {
          const auto t0 = Clock::now();
          for (int i = 0; !stop_; ++i) {
            const double level = 0.5 + 0.45 * std::sin(i * 0.7) * std::sin(i * 0.13);
            call::report_level(app, windows::kMainLabel, id, level);
            std::this_thread::sleep_until(t0 + (i + 1) * 50ms);
          }
        }) {}
  ~Levels() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

int run(int seconds) {
  TempXdgHome home("vantu-call-island-cost");
  testing::Child compositor = testing::Child::spawn({"xcompmgr"});
  if (!compositor.running()) std::fprintf(stderr, "no compositor (xcompmgr): transparency is not drawn\n");

  framework::gtk::GtkBackendOptions gtk;
  gtk.ephemeral = true;
  auto backend = framework::gtk::GtkBackend::create(gtk);
  if (!backend) {
    std::fprintf(stderr, "no GTK backend (run through scripts/with-xvfb): %s\n", backend.error().text().c_str());
    return 2;
  }
  framework::Builder builder;
  const auto assembled = main::assemble(
      builder, testing::fake_desktop_options(home.dir / "runtime", std::make_shared<testing::MemoryCredentialStore>()));
  builder.args({"vantu"});
  auto context = main::build_context_with(std::make_shared<const assets::AssetTable>(assets::shell_assets()));
  if (!context) return 2;
  auto app = builder.build(main::framework_context(*context, assembled), *backend);
  if (!app) {
    std::fprintf(stderr, "no application: %s\n", app.error().text().c_str());
    return 2;
  }
  framework::App* a = app->get();

  Cpu idle, quiet, showing;
  std::thread driver([&] {
    std::this_thread::sleep_for(5s);  // start-up settles
    // The set-up window's page animates while it is in front; out of the way, what the island adds stands out.
    a->run_on_main_sync([a] {
      if (auto w = a->get_window("setup")) (void)w->hide();
    });
    std::this_thread::sleep_for(2s);
    idle = measure(std::chrono::seconds(seconds));

    call::LiveCall live;
    live.call_id = call::new_call_id();
    live.agent_id = "a1";
    live.agent_name = "Ari";
    live.phase = "listening";
    {
      auto& calls = a->state<call::Calls>();
      std::lock_guard lock(calls.live_mu);
      calls.live = live;
    }
    call::publish(*a);
    std::this_thread::sleep_for(2s);
    quiet = measure(std::chrono::seconds(seconds));
    {
      Levels levels(*a, live.call_id);
      std::this_thread::sleep_for(2s);
      showing = measure(std::chrono::seconds(seconds));
    }
    a->run_on_main([a] { a->exit(0); });
  });
  a->after(std::chrono::seconds(120 + 2 * seconds), [a] { a->exit(4); });
  const int code = a->run(main::on_run_event);
  driver.join();
  if (code != 0) {
    std::fprintf(stderr, "the run failed (%d)\n", code);
    return 1;
  }

  std::printf("\n  %-48s %10s %10s\n", "", "measured", "aim");
  std::printf("  %-48s %10.2f %10s\n", "tree, no call (% of a core)", idle.tree, "");
  std::printf("  %-48s %10.2f %10s\n", "application's process, no call", idle.own, "");
  std::printf("  %-48s %10.2f %10s\n", "tree, island without levels, added", quiet.tree - idle.tree, "");
  std::printf("  %-48s %10.2f %10s\n", "application's process, the same, added", quiet.own - idle.own, "");
  std::printf("  %-48s %10.2f %10s\n", "tree, island with 20 levels a second, added", showing.tree - idle.tree, "5");
  std::printf("  %-48s %10.2f %10s\n", "application's process, the same, added", showing.own - idle.own, "1");
  return 0;
}

}  // namespace
}  // namespace vantu::bench

int main(int argc, char** argv) {
  const auto seconds = vantu::bench::seconds_arg(argc, argv, 20);
  return seconds ? vantu::bench::run(*seconds) : 2;
}
