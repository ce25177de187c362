// The work island's cost on the assembled application, on an X display; the tool starts the desktop (openbox, or
// xcompmgr with --desktop xcompmgr) itself. Run by hand:
//   LIBGL_ALWAYS_SOFTWARE=1 scripts/with-xvfb build/default/bench/gtk/work_island_cost [--seconds S] [--rounds N]
//   CPU   the program and its web processes (not the desktop) over S seconds with the pill hidden by a feed with
//         nothing to count, then showing one running task (its ring turning), N times in turn; the aim is for what
//         the pill adds: 5 % of a core. The island paints only what changed (no compositing of the window).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "bench/gtk/process_tree.hpp"
#include "bench/gtk/surface_cost.hpp"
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

int run(const SurfaceOptions& opt) {
  TempXdgHome home("vantu-island-bench");
  std::filesystem::create_directories(home.dir / "config" / "io.vantu.desktop");
  std::ofstream(home.dir / "config" / "io.vantu.desktop" / "settings.json") << R"({"workIsland": true})";
  testing::Child desktop = start_desktop(opt);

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

  Pairs p;
  bool seen = true;
  std::thread driver([&] {
    std::this_thread::sleep_for(5s);  // start-up settles
    // The set-up window's page animates while it is in front; out of the way, what the island costs stands out.
    a->run_on_main_sync([a] {
      if (auto w = a->get_window("setup")) (void)w->hide();
    });
    std::this_thread::sleep_for(2s);
    p = pairs(
        opt, desktop.pid(),
        [&] {
          work_island::update(*a, {0, 0, {{"보고서 정리", "/tasks/7", false}}});
          until([&] { return !island_visible(); });
          std::this_thread::sleep_for(2s);
        },
        [&] {
          work_island::update(*a, {1, 0, {{"보고서 정리", "/tasks/7", true}}});
          seen = seen && until(island_visible);
          std::this_thread::sleep_for(2s);  // past the drop-in
        });
    a->run_on_main([a] { a->exit(0); });
  });
  a->after(std::chrono::seconds(120 + 2 * opt.rounds * (opt.seconds + 4)), [a] { a->exit(4); });
  const int code = a->run(main::on_run_event);
  driver.join();
  if (code != 0 || !seen) {
    std::fprintf(stderr, "the run failed (%d%s)\n", code, seen ? "" : ", the island never showed");
    return 1;
  }

  std::printf("\n  desktop %s; the island paints only what changed\n", opt.desktop.c_str());
  p.print("work island");
  std::printf("\n  %-44s %10s %10s\n", "", "measured", "aim");
  std::printf("  %-44s %10.2f %10s\n", "pill shown, added: tree (% of a core)", p.added_tree(), "5");
  std::printf("  %-44s %10.2f %10s\n", "pill shown, added: program's process", p.added_own(), "");
  return 0;
}

}  // namespace
}  // namespace vantu::bench

int main(int argc, char** argv) {
  const auto options = vantu::bench::surface_options(argc, argv);
  return options ? vantu::bench::run(*options) : 2;
}
