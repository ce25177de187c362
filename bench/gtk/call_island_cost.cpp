// What the call island costs while a call shows, on the assembled application on an X display; the tool starts the
// desktop (openbox, or xcompmgr with --desktop xcompmgr) itself. Run by hand:
//   LIBGL_ALWAYS_SOFTWARE=1 scripts/with-xvfb build/default/bench/gtk/call_island_cost [--seconds S] [--rounds N]
//   CPU   over S seconds with no call, then with the island showing a listening call, N times in turn; then the
//         same pairs with the console reporting its level 20 times a second: the program and its web processes
//         (not the desktop), and the program's process alone. Aims for what the island with levels adds: 5 % of a
//         core for the tree, 1 % for the program's process. The island paints only what changed.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "bench/gtk/process_tree.hpp"
#include "bench/gtk/surface_cost.hpp"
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

int run(const SurfaceOptions& opt) {
  TempXdgHome home("vantu-call-island-cost");
  testing::Child desktop = start_desktop(opt);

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

  Pairs quiet, showing;
  std::thread driver([&] {
    std::this_thread::sleep_for(5s);  // start-up settles
    // The set-up window's page animates while it is in front; out of the way, what the island adds stands out.
    a->run_on_main_sync([a] {
      if (auto w = a->get_window("setup")) (void)w->hide();
    });
    std::this_thread::sleep_for(2s);
    std::unique_ptr<Levels> levels;
    std::string id;
    const auto hang_up = [&] {
      levels.reset();
      {
        auto& calls = a->state<call::Calls>();
        std::lock_guard lock(calls.live_mu);
        calls.live.reset();
      }
      call::publish(*a);
      std::this_thread::sleep_for(3s);  // folded and ordered out
    };
    const auto ring = [&](bool with_levels) {
      call::LiveCall live;
      live.call_id = id = call::new_call_id();
      live.agent_id = "a1";
      live.agent_name = "Ari";
      live.phase = "listening";
      {
        auto& calls = a->state<call::Calls>();
        std::lock_guard lock(calls.live_mu);
        calls.live = live;
      }
      call::publish(*a);
      if (with_levels) levels = std::make_unique<Levels>(*a, id);
      std::this_thread::sleep_for(2s);
    };
    quiet = pairs(opt, desktop.pid(), hang_up, [&] { ring(false); });
    showing = pairs(opt, desktop.pid(), hang_up, [&] { ring(true); });
    hang_up();
    a->run_on_main([a] { a->exit(0); });
  });
  a->after(std::chrono::seconds(120 + 4 * opt.rounds * (opt.seconds + 5)), [a] { a->exit(4); });
  const int code = a->run(main::on_run_event);
  driver.join();
  if (code != 0) {
    std::fprintf(stderr, "the run failed (%d)\n", code);
    return 1;
  }

  std::printf("\n  desktop %s; the island paints only what changed\n", opt.desktop.c_str());
  quiet.print("no levels");
  showing.print("20 levels a second");
  std::printf("\n  %-48s %10s %10s\n", "", "measured", "aim");
  std::printf("  %-48s %10.2f %10s\n", "tree, island without levels, added", quiet.added_tree(), "");
  std::printf("  %-48s %10.2f %10s\n", "program's process, the same, added", quiet.added_own(), "");
  std::printf("  %-48s %10.2f %10s\n", "tree, island with 20 levels a second, added", showing.added_tree(), "5");
  std::printf("  %-48s %10.2f %10s\n", "program's process, the same, added", showing.added_own(), "1");
  return 0;
}

}  // namespace
}  // namespace vantu::bench

int main(int argc, char** argv) {
  const auto options = vantu::bench::surface_options(argc, argv);
  return options ? vantu::bench::run(*options) : 2;
}
