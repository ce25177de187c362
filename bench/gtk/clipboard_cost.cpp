// What the clipboard watcher costs the assembled application while nothing is copied, on an X display with the
// GTK clipboard. Run by hand:
//   scripts/with-xvfb build/default/bench/gtk/clipboard_cost [--seconds S]
// The application's own CPU time (all its threads, none of its web processes) over S seconds idle with the
// palette's clipboard switch on, then off; the switch should add at most 0.05 % of a core.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "bench/gtk/seconds_arg.hpp"
#include "bench/gtk/temp_home.hpp"
#include "framework/builder.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "platform/linux/gtk_pasteboard.hpp"
#include "src/app/state.hpp"
#include "src/config/assets.hpp"
#include "src/config/context.hpp"
#include "src/startup/assembly.hpp"
#include "src/startup/run_events.hpp"
#include "tests/support/fake_desktop_options.hpp"
#include "tests/support/memory_credential_store.hpp"

namespace vantu::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double process_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The process's own CPU while the calling thread waits, in % of a core.
double own_cpu_percent(std::chrono::seconds span) {
  const double before = process_cpu_seconds();
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(span);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  return 100.0 * (process_cpu_seconds() - before) / wall;
}

int run(int seconds) {
  TempXdgHome home("vantu-clipboard-bench");
  framework::gtk::GtkBackendOptions gtk;
  gtk.ephemeral = true;
  auto backend = framework::gtk::GtkBackend::create(gtk);
  if (!backend) {
    std::fprintf(stderr, "no GTK backend (run through scripts/with-xvfb): %s\n", backend.error().text().c_str());
    return 2;
  }
  auto options =
      testing::fake_desktop_options(home.dir / "runtime", std::make_shared<testing::MemoryCredentialStore>());
  options.services.pasteboard = [](framework::App& app) -> std::shared_ptr<platform::Pasteboard> {
    return std::make_shared<platform::gtk::GtkPasteboard>(
        [&app](std::function<void()> fn) { app.run_on_main(std::move(fn)); }, [&app] { return app.is_main_thread(); });
  };
  framework::Builder builder;
  const auto assembled = main::assemble(builder, std::move(options));
  builder.args({"vantu"});
  auto context = main::build_context_with(std::make_shared<const assets::AssetTable>(assets::shell_assets()));
  if (!context) return 2;
  auto app = builder.build(main::framework_context(*context, assembled), *backend);
  if (!app) {
    std::fprintf(stderr, "no application: %s\n", app.error().text().c_str());
    return 2;
  }
  framework::App* a = app->get();

  auto set_switch = [a](bool on) {
    return state::update_settings(a->state<state::AppState>(),
                                  [on](state::Settings& s) { s.gadget.palette.clipboard = on; })
        .ok();
  };
  double on = -1, off = -1;
  bool switched = false;
  std::thread driver([&] {
    std::this_thread::sleep_for(5s);  // start-up settles
    // The set-up window's page animates while it is in front; out of the way, the watcher's cost stands out.
    a->run_on_main_sync([a] {
      if (auto w = a->get_window("setup")) (void)w->hide();
    });
    switched = set_switch(true);
    std::this_thread::sleep_for(2s);
    on = own_cpu_percent(std::chrono::seconds(seconds));
    switched = switched && set_switch(false);
    std::this_thread::sleep_for(2s);
    off = own_cpu_percent(std::chrono::seconds(seconds));
    a->run_on_main([a] { a->exit(0); });
  });
  a->after(std::chrono::seconds(60 + 2 * seconds), [a] { a->exit(4); });
  const int code = a->run(main::on_run_event);
  driver.join();
  if (code != 0 || !switched) {
    std::fprintf(stderr, "the run failed (%d%s)\n", code, switched ? "" : ", the switch could not be set");
    return 1;
  }

  std::printf("\n  %-46s %10s %10s\n", "", "measured", "aim");
  std::printf("  %-46s %10.4f %10s\n", "switch on: vantu process (% of a core)", on, "");
  std::printf("  %-46s %10.4f %10s\n", "switch off: vantu process (% of a core)", off, "");
  std::printf("  %-46s %10.4f %10s\n", "what the switch adds", on - off, "0.05");
  return 0;
}

}  // namespace
}  // namespace vantu::bench

int main(int argc, char** argv) {
  const auto seconds = vantu::bench::seconds_arg(argc, argv, 60);
  return seconds ? vantu::bench::run(*seconds) : 2;
}
