// What a console window costs while its page changes a little, often: the test console's home page rewrites its
// call label every 150 ms. The whole process tree (this process and its web processes; the window manager and the
// other window taken off) over S seconds with `main` focused, then with another program's window focused, then
// with `main` hidden (the floor of the rest). Aim: ≤ 3 % of a core with `main` shown.
// Run by hand on an X display; the tool starts openbox on it:
//   scripts/with-xvfb build/default/bench/gtk/console_repaint_cost [--seconds S] [--composited]
// --composited draws `main` with WebKit's accelerated compositing (VANTU_COMPOSITE_ALL=1), to compare the drawing
// modes. --bare measures WebKit's own share instead: a plain web view of `main`'s size, painting only what changed,
// whose page rewrites a label every 150 ms, in a window of its own and nothing else of the program. The software
// rasteriser is used unless LIBGL_ALWAYS_SOFTWARE is set otherwise.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bench/gtk/console_home.hpp"
#include "bench/gtk/process_tree.hpp"
#include "bench/gtk/seconds_arg.hpp"
#include "framework/builder.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "src/config/assets.hpp"
#include "src/config/context.hpp"
#include "src/startup/assembly.hpp"
#include "src/startup/run_events.hpp"
#include "tests/support/fake_desktop_options.hpp"
#include "tests/support/memory_credential_store.hpp"
#include "tests/support/private_bus.hpp"

namespace vantu::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Whether the console in `main` has said it is ready.
class Ready {
 public:
  void seen() {
    std::lock_guard lock(mu_);
    ready_ = true;
    cv_.notify_all();
  }
  bool wait(Clock::duration limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [this] { return ready_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool ready_ = false;
};

// One phase: the tree's CPU over `span` in % of one core, less what the processes in `others` (and what they
// started) spent, and what each process of the tree spent (by name and id).
struct Phase {
  double total = -1;
  std::vector<std::pair<std::string, double>> each;
  std::string load;  // the one-minute load average as the span began
};

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one.empty() ? "?" : one;
}

std::string process_name(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name + " " + std::to_string(pid);
}

Phase tree_cpu_without(int root, const std::vector<int>& others, std::chrono::seconds span) {
  const std::string load = load_average();
  const auto before = tree(root);
  std::vector<std::map<int, ProcStat>> others_before;
  for (int pid : others) others_before.push_back(tree(pid));
  const auto t0 = Clock::now();
  std::this_thread::sleep_for(span);
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const auto now = tree(root);
  const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
  double ticks = static_cast<double>(cpu_ticks(before, root));
  for (std::size_t i = 0; i < others.size(); ++i) ticks -= static_cast<double>(cpu_ticks(others_before[i], others[i]));
  Phase out;
  out.load = load;
  out.total = 100.0 * std::max(0.0, ticks) / tick / wall;
  std::set<int> skip;
  for (int pid : others)
    for (const auto& [member, st] : tree(pid)) skip.insert(member);
  for (const auto& [pid, st] : now) {
    if (skip.contains(pid)) continue;
    auto old = before.find(pid);
    const bool same = old != before.end() && old->second.start == st.start;
    const double spent = static_cast<double>(st.ticks - (same ? old->second.ticks : 0));
    out.each.emplace_back(process_name(pid), 100.0 * spent / tick / wall);
  }
  return out;
}

int run(int seconds, bool composited) {
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  if (composited) ::setenv("VANTU_COMPOSITE_ALL", "1", 1);
  ConsoleHome home("repaint-cost");
  testing::Child wm = testing::Child::spawn({"openbox"}, {}, "/dev/null", "/dev/null");
  if (!wm.running()) std::fprintf(stderr, "no window manager (openbox): focus is the X server's alone\n");
  std::this_thread::sleep_for(1s);

  auto ready = std::make_shared<Ready>();
  SignedInConsole console(home, [ready](std::string_view label, std::string_view command) {
    if (label == "main" && command == "host_console_ready") ready->seen();
  });
  if (!console.app) return 2;
  framework::App* app = console.app.get();

  const auto main_state = [app] {
    std::optional<framework::WindowState> state;
    app->run_on_main_sync([&] {
      if (auto w = app->get_window("main")) {
        if (auto s = w->state()) state = *s;
      }
    });
    return state;
  };
  const auto focused = [&] {
    auto s = main_state();
    return s && s->focused;
  };

  Phase focused_cpu, unfocused_cpu, apart_cpu, hidden_cpu, settled_cpu;
  bool was_focused = false, lost_focus = false, refocused = false;
  int status = 0;
  std::thread driver([&] {
    if (!ready->wait(60s)) {
      std::fprintf(stderr, "main never got ready\n");
      status = 1;
      app->run_on_main([app] { app->exit(1); });
      return;
    }
    std::this_thread::sleep_for(5s);  // the panels' pages load after the first paint
    app->run_on_main_sync([app] {
      if (auto w = app->get_window("main")) (void)w->set_focus();
    });
    std::this_thread::sleep_for(2s);
    was_focused = focused();
    focused_cpu = tree_cpu_without(::getpid(), {wm.pid()}, std::chrono::seconds(seconds));

    // Another program's window in front, as a user leaves the console showing behind it.
    testing::Child other =
        testing::Child::spawn({"zenity", "--info", "--text=another window"}, {}, "/dev/null", "/dev/null");
    for (const auto t0 = Clock::now(); Clock::now() - t0 < 20s && focused(); std::this_thread::sleep_for(50ms)) {
    }
    lost_focus = !focused();
    // The pointer leaving the page shows its overlay scrollbar and fades it out again: for about 4 s each label
    // update repaints the whole scrolled area. What is measured is the window left behind the other one after that.
    std::this_thread::sleep_for(8s);
    unfocused_cpu = tree_cpu_without(::getpid(), {wm.pid(), other.pid()}, std::chrono::seconds(seconds));
    // The same with the other window moved off `main` (it keeps the focus).
    const std::string other_window = testing::xdotool({"search", "--pid", std::to_string(other.pid())});
    if (!other_window.empty()) {
      (void)testing::xdotool({"windowmove", other_window.substr(0, other_window.find('\n')), "0", "960"});
      std::this_thread::sleep_for(2s);
      apart_cpu = tree_cpu_without(::getpid(), {wm.pid(), other.pid()}, std::chrono::seconds(seconds));
    }
    other.stop();

    app->run_on_main_sync([app] {
      if (auto w = app->get_window("main")) (void)w->hide();
    });
    std::this_thread::sleep_for(2s);
    hidden_cpu = tree_cpu_without(::getpid(), {wm.pid()}, std::chrono::seconds(seconds));

    // Focused again, a minute or more after the start: in the first span the panels' web process is still
    // settling after loading their pages.
    app->run_on_main_sync([app] {
      if (auto w = app->get_window("main")) {
        (void)w->show();
        (void)w->set_focus();
      }
    });
    std::this_thread::sleep_for(8s);  // shown under the pointer: the scrollbar shows and fades again
    refocused = focused();
    settled_cpu = tree_cpu_without(::getpid(), {wm.pid()}, std::chrono::seconds(seconds));
    app->run_on_main([app] { app->exit(0); });
  });
  app->after(std::chrono::seconds(140 + 5 * seconds), [app] { app->exit(4); });
  const int code = app->run(main::on_run_event);
  driver.join();
  if (code != 0 || status != 0) {
    std::fprintf(stderr, "the run failed (%d)\n", code);
    return 1;
  }

  std::printf("\n  drawing mode of main: %s; %d s each\n",
              composited ? "composited (VANTU_COMPOSITE_ALL=1)" : "as built (paint only what changed)", seconds);
  std::printf("  %-52s %10s %6s\n", "whole tree, % of a core", "measured", "aim");
  const auto line = [](const char* what, const Phase& p, const char* aim, const char* note) {
    std::printf("  %-52s %10.2f %6s  load %s%s\n", what, p.total, aim, p.load.c_str(), note);
    std::string each;
    for (const auto& [name, pct] : p.each)
      if (pct > 0) each += "  " + name + " " + std::to_string(pct).substr(0, 5);
    std::printf("      by process:%s\n", each.c_str());
  };
  line("main shown and focused", focused_cpu, "3", was_focused ? "" : "  (main did not have the focus)");
  line("main shown, another window focused", unfocused_cpu, "3", lost_focus ? "" : "  (main kept the focus)");
  line("main shown, the other window focused, moved off it", apart_cpu, "3", "");
  line("main hidden (the rest of the program)", hidden_cpu, "", "");
  line("main shown and focused again, after the above", settled_cpu, "3",
       refocused ? "" : "  (main did not have the focus)");
  return 0;
}

// A plain web view of `main`'s size painting only what changed, its page rewriting a label every 150 ms as the test
// console's home page does (the same text each time, as there), shown and focused: WebKit's own cost of the update.
constexpr const char* kBarePage = R"(<!doctype html><meta charset="utf-8"><body style="font: 14px sans-serif">
<p>통화: <span id="phase">통화 없음</span></p>
<script>const phase = document.getElementById('phase');
setInterval(() => { phase.textContent = '통화 없음'; }, 150);</script>)";

int run_bare(int seconds) {
  ::setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    std::fprintf(stderr, "no display (run through scripts/with-xvfb)\n");
    return 2;
  }
  testing::Child wm = testing::Child::spawn({"openbox"}, {}, "/dev/null", "/dev/null");
  std::this_thread::sleep_for(1s);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 820);
  auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_web_view_set_settings(view, settings);
  g_object_unref(settings);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_html(view, kBarePage, "about:blank");
  gtk_widget_show_all(window);
  Phase shown;
  std::thread driver([&] {
    std::this_thread::sleep_for(5s);
    g_idle_add_once([](gpointer w) { gtk_window_present(GTK_WINDOW(w)); }, window);
    std::this_thread::sleep_for(2s);
    shown = tree_cpu_without(::getpid(), {wm.pid()}, std::chrono::seconds(seconds));
    g_idle_add_once([](gpointer) { gtk_main_quit(); }, nullptr);
  });
  gtk_main();
  driver.join();
  std::printf("\n  a plain web view painting only what changed, its label rewritten every 150 ms; %d s\n", seconds);
  std::printf("  %-52s %10.2f  load %s\n", "whole tree, % of a core", shown.total, shown.load.c_str());
  std::string each;
  for (const auto& [name, pct] : shown.each)
    if (pct > 0) each += "  " + name + " " + std::to_string(pct).substr(0, 5);
  std::printf("      by process:%s\n", each.c_str());
  return 0;
}

}  // namespace
}  // namespace vantu::bench

int main(int argc, char** argv) {
  bool composited = false, bare = false;
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--composited") composited = true;
    else if (std::string(argv[i]) == "--bare") bare = true;
    else rest.push_back(argv[i]);
  }
  const auto seconds = vantu::bench::seconds_arg(static_cast<int>(rest.size()), rest.data(), 20);
  if (!seconds) return 2;
  return bare ? vantu::bench::run_bare(*seconds) : vantu::bench::run(*seconds, composited);
}
