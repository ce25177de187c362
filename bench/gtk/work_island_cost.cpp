// The work island's cost on the assembled application, on an X display; the tool starts a compositor (xcompmgr)
// itself. Run by hand:  scripts/with-xvfb build/default/bench/gtk/work_island_cost [--seconds S]
//   CPU   the whole process tree (with its web processes) over S seconds before any feed, while the pill shows one
//         running task (its ring turning), then once a feed with nothing to count has hidden it; the aims are for
//         what the island adds to the first: 5 % and 0.1 % of a core.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "bench/gtk/process_tree.hpp"
#include "bench/gtk/seconds_arg.hpp"
#include "bench/gtk/temp_home.hpp"
#include "framework/builder.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "src/capture/work_island.hpp"
#include "src/config/assets.hpp"
#include "src/config/context.hpp"
#include "src/startup/assembly.hpp"
#include "src/startup/run_events.hpp"
#include "tests/support/fake_desktop_options.hpp"
#include "tests/support/memory_credential_store.hpp"
#include "tests/support/private_bus.hpp"

namespace vantu::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

int run(int seconds) {
  TempXdgHome home("vantu-island-bench");
  std::filesystem::create_directories(home.dir / "config" / "io.vantu.desktop");
  std::ofstream(home.dir / "config" / "io.vantu.desktop" / "settings.json") << R"({"workIsland": true})";
  testing::Child compositor = testing::Child::spawn({"xcompmgr"});
  if (!compositor.running()) std::fprintf(stderr, "no compositor (xcompmgr): transparency is not drawn\n");

  framework::gtk::GtkBackendOptions gtk;
  gtk.ephemeral = true;
  auto backend = framework::gtk::GtkBackend::create(gtk);
  if (!backend) {
    std::fprintf(stderr, "no GTK backend (run through scripts/with-xvfb): %s\n", backend.error().text().c_str());
    return 2;
  }
  auto options =
      testing::fake_desktop_options(home.dir / "runtime", std::make_shared<testing::MemoryCredentialStore>());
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

  const auto island_visible = [a] {
    bool visible = false;
    a->run_on_main_sync([&] {
      if (auto w = a->get_window(work_island::kLabel))
        if (auto s = w->state()) visible = s->visible;
    });
    return visible;
  };
  const auto until = [](auto done) {
    for (const auto t0 = Clock::now(); Clock::now() - t0 < 30s; std::this_thread::sleep_for(10ms))
      if (done()) return true;
    return false;
  };

  double before_cpu = -1, shown_cpu = -1, hidden_cpu = -1;
  bool seen = false;
  std::thread driver([&] {
    std::this_thread::sleep_for(5s);  // start-up settles
    // The set-up window's page animates while it is in front; out of the way, what the island costs stands out.
    a->run_on_main_sync([a] {
      if (auto w = a->get_window("setup")) (void)w->hide();
    });
    std::this_thread::sleep_for(2s);
    before_cpu = cpu_percent(::getpid(), std::chrono::seconds(seconds));

    work_island::update(*a, {1, 0, {{"보고서 정리", "/tasks/7", true}}});
    seen = until(island_visible);
    std::this_thread::sleep_for(2s);  // past the drop-in
    shown_cpu = cpu_percent(::getpid(), std::chrono::seconds(seconds));

    work_island::update(*a, {0, 0, {{"보고서 정리", "/tasks/7", false}}});
    until([&] { return !island_visible(); });
    std::this_thread::sleep_for(2s);
    hidden_cpu = cpu_percent(::getpid(), std::chrono::seconds(seconds));
    a->run_on_main([a] { a->exit(0); });
  });
  a->after(std::chrono::seconds(120 + 3 * seconds), [a] { a->exit(4); });
  const int code = a->run(main::on_run_event);
  driver.join();
  if (code != 0 || !seen) {
    std::fprintf(stderr, "the run failed (%d%s)\n", code, seen ? "" : ", the island never showed");
    return 1;
  }

  std::printf("\n  %-40s %10s %10s\n", "", "measured", "aim");
  // What the rest of the application costs before the first feed; the aims are for what the island adds.
  std::printf("  %-40s %10.2f %10s\n", "CPU before any feed (% of a core)", before_cpu, "");
  std::printf("  %-40s %10.2f %10s\n", "CPU, pill shown, added (% of a core)", shown_cpu - before_cpu, "5");
  std::printf("  %-40s %10.2f %10s\n", "CPU, hidden again, added (% of a core)", hidden_cpu - before_cpu, "0.1");
  return 0;
}

}  // namespace
}  // namespace vantu::bench

int main(int argc, char** argv) {
  const auto seconds = vantu::bench::seconds_arg(argc, argv, 20);
  return seconds ? vantu::bench::run(*seconds) : 2;
}
