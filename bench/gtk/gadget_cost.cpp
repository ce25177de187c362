// What the gadget costs on the assembled application, on an X display, with its status item registered with a
// watcher of the tool's own on a private bus. Run by hand:
//   scripts/with-xvfb build/default/bench/gtk/gadget_cost [--seconds S]
//   item on       the application's own process over S seconds with the item on, its title "cpuMemory" (read every
//                 3 s) and the window hidden; aim under 0.2 % of a core; beside it its web processes (the hidden
//                 panels' pages and the set-up window's, hidden too). The same with the item off, for comparison.
//   window shown  the window dropped down and its page sampling every 2 s: the application's own process (aim
//                 under 1 % of a core) and, beside it, its web processes.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "bench/gtk/process_tree.hpp"
#include "bench/gtk/seconds_arg.hpp"
#include "bench/gtk/surface_cost.hpp"
#include "bench/gtk/temp_home.hpp"
#include "framework/builder.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "framework/gtk/plugins/tray_gtk.hpp"
#include "platform/linux/gtk_pasteboard.hpp"
#include "src/config/assets.hpp"
#include "src/config/context.hpp"
#include "src/desktop/gadget.hpp"
#include "src/desktop/gadget_status.hpp"
#include "src/startup/assembly.hpp"
#include "src/startup/run_events.hpp"
#include "tests/support/fake_desktop_options.hpp"
#include "tests/support/memory_credential_store.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/status_notifier_watcher.hpp"

namespace vantu::bench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The process's own CPU (all its threads, none of its children) while the calling thread waits, in % of a core.
double own_cpu_percent(std::chrono::seconds span) {
  const auto before = read_stat(::getpid());
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(span);
  const auto after = read_stat(::getpid());
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  if (!before || !after) return -1;
  return 100.0 * static_cast<double>(after->ticks - before->ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)) / wall;
}

struct Split {
  double own = -1;
  double web = -1;  // the rest of the tree: the web processes
};

Split measure(std::chrono::seconds span) {
  const auto tree_before = tree(::getpid());
  const auto own_before = read_stat(::getpid());
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(span);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const auto own_after = read_stat(::getpid());
  const double hz = static_cast<double>(::sysconf(_SC_CLK_TCK));
  const double all = static_cast<double>(cpu_ticks(tree_before, ::getpid()));
  Split out;
  if (own_before && own_after) {
    const double own = static_cast<double>(own_after->ticks - own_before->ticks);
    out.own = 100.0 * own / hz / wall;
    out.web = 100.0 * (all - own) / hz / wall;
  }
  return out;
}

int run(int seconds) {
  TempXdgHome home("vantu-gadget-bench");
  std::filesystem::create_directories(home.dir / "config" / "io.vantu.desktop");
  std::ofstream(home.dir / "config" / "io.vantu.desktop" / "settings.json")
      << R"({"gadget": {"menuBar": true, "title": "cpuMemory"}})";
  testing::PrivateBus bus;
  if (!bus.ok()) {
    std::fprintf(stderr, "no private bus (dbus-daemon)\n");
    return 2;
  }
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  testing::FakeStatusNotifierWatcher watcher(bus.address());

  framework::gtk::GtkBackendOptions gtk;
  gtk.ephemeral = true;
  auto backend = framework::gtk::GtkBackend::create(gtk);
  if (!backend) {
    std::fprintf(stderr, "no GTK backend (run through scripts/with-xvfb): %s\n", backend.error().text().c_str());
    return 2;
  }
  auto options =
      testing::fake_desktop_options(home.dir / "runtime", std::make_shared<testing::MemoryCredentialStore>());
  // The desktop's clipboard, as the program watches it (the stand-in has none).
  options.services.pasteboard = [](framework::App& app) -> std::shared_ptr<platform::Pasteboard> {
    return std::make_shared<platform::gtk::GtkPasteboard>(
        [&app](std::function<void()> fn) { app.run_on_main(std::move(fn)); }, [&app] { return app.is_main_thread(); });
  };
  options.services.trays = [&home](framework::App& app) -> std::shared_ptr<framework::plugins::Trays> {
    auto trays = std::make_shared<framework::gtk::GtkTrays>(
        [&app](const framework::MenuEvent& e) { app.handle_menu_event(e); }, home.dir / "runtime" / "icons");
    trays->set_monitors([&app] { return app.available_monitors(); });
    return trays;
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

  double off = -1;
  Split hidden, shown;
  bool registered = false, dropped = false;
  std::thread driver([&] {
    std::this_thread::sleep_for(5s);  // start-up settles
    // The set-up window's page animates while it is in front; out of the way, the gadget's cost stands out.
    a->run_on_main_sync([a] {
      if (auto w = a->get_window("setup")) (void)w->hide();
    });
    registered = !watcher.items().empty();
    std::this_thread::sleep_for(2s);
    hidden = measure(std::chrono::seconds(seconds));

    // The window dropped down as a host's click does, its page sampling.
    a->run_on_main_sync([a] {
      framework::plugins::TrayIconEvent click;
      click.rect = framework::PhysicalRect{{1200, 0}, {20, 24}};
      gadget::show_window(*a, click);
    });
    for (const auto t0 = Clock::now(); Clock::now() - t0 < 10s && !dropped; std::this_thread::sleep_for(50ms))
      a->run_on_main_sync([&] { dropped = a->get_window("gadget")->is_visible().value_or(false); });
    std::this_thread::sleep_for(3s);  // its page loaded and sampling
    shown = measure(std::chrono::seconds(seconds));
    a->run_on_main_sync([a] { gadget::hide_window(*a); });

    gadget::GadgetPatch patch;
    patch.menu_bar = false;
    (void)shortcuts::apply_gadget_settings(*a, patch);
    std::this_thread::sleep_for(2s);
    off = own_cpu_percent(std::chrono::seconds(seconds));
    a->run_on_main([a] { a->exit(0); });
  });
  a->after(std::chrono::seconds(120 + 3 * seconds), [a] { a->exit(4); });
  const int code = a->run(main::on_run_event);
  driver.join();
  if (code != 0 || !registered || !dropped) {
    std::fprintf(stderr, "the run failed (%d%s%s)\n", code, registered ? "" : ", the item never registered",
                 dropped ? "" : ", the window never showed");
    return 1;
  }

  std::printf("\n  load %s; no window manager; the gadget's window paints only what changed\n", load_average().c_str());
  std::printf("\n  %-52s %10s %10s\n", "", "measured", "aim");
  std::printf("  %-52s %10.3f %10s\n", "item on, window hidden: vantu process (% of a core)", hidden.own, "0.2");
  std::printf("  %-52s %10.3f %10s\n", "item on, window hidden: its web processes", hidden.web, "");
  std::printf("  %-52s %10.3f %10s\n", "item off, for comparison", off, "");
  std::printf("  %-52s %10.3f %10s\n", "window shown, sampling: vantu process", shown.own, "1");
  std::printf("  %-52s %10.3f %10s\n", "window shown, sampling: its web processes", shown.web, "");
  return 0;
}

}  // namespace
}  // namespace vantu::bench

int main(int argc, char** argv) {
  const auto seconds = vantu::bench::seconds_arg(argc, argv, 60);
  return seconds ? vantu::bench::run(*seconds) : 2;
}
