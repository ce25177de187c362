// What mini windows cost: the memory of the whole application (this process and the web processes it started,
// as proportional set size) with `main` alone and with `main` plus five mini windows, and the time from the page
// in `main` calling host_mini_open until the test console in `mini` calls host_console_ready. Aims: under 80 MB
// for each mini window, under 500 ms to a ready mini window.
// Run by hand on an X display without a window manager:
//   scripts/with-xvfb build/default/bench/gtk/mini_windows_cost [--runs N]
// The application is assembled as the program assembles it, in a fresh temporary HOME with the test console
// installed and a saved sign-in in an in-memory keychain.
#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/gtk/child_timer.hpp"
#include "bench/gtk/console_home.hpp"
#include "framework/builder.hpp"
#include "framework/gtk/gtk_backend.hpp"
#include "src/app/state.hpp"
#include "src/config/assets.hpp"
#include "src/config/context.hpp"
#include "src/console/mini.hpp"
#include "src/startup/assembly.hpp"
#include "src/startup/run_events.hpp"
#include "tests/support/fake_desktop_options.hpp"
#include "tests/support/memory_credential_store.hpp"

namespace vantu::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// ------------------------------------------------------------------------------------------------ memory

// The parent of each process now running.
std::map<int, int> parents() {
  std::map<int, int> out;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return out;
  while (dirent* e = readdir(proc)) {
    const int pid = std::atoi(e->d_name);
    if (pid <= 0) continue;
    std::ifstream stat("/proc/" + std::string(e->d_name) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    // pid (comm) state ppid ...: the name may hold spaces and parentheses, the last ")" ends it.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    out[pid] = ppid;
  }
  closedir(proc);
  return out;
}

// Kilobytes of "Pss:" in the process's smaps_rollup; 0 when it is gone.
long pss_kb(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  long value = 0;
  while (in >> key) {
    if (key == "Pss:") {
      in >> value;
      return value;
    }
    std::string rest;
    std::getline(in, rest);
  }
  return 0;
}

struct Memory {
  double mb = 0;
  int processes = 0;
};

// This process and every process below it.
Memory tree_pss() {
  const auto parent = parents();
  std::set<int> tree{getpid()};
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, ppid] : parent)
      if (tree.contains(ppid) && tree.insert(pid).second) grew = true;
  }
  Memory m;
  for (int pid : tree) {
    m.mb += static_cast<double>(pss_kb(pid)) / 1024.0;
    ++m.processes;
  }
  return m;
}

// ------------------------------------------------------------------------------------------------ the app

// When each window's page last called a command, as the capability check sees the calls go by.
class Calls {
 public:
  void seen(std::string_view label, std::string_view command) {
    std::lock_guard lock(mu_);
    last_[std::string(label) + " " + std::string(command)] = Clock::now();
    cv_.notify_all();
  }
  // The first call of `command` from `label` after `since`, waiting up to `limit`.
  std::optional<Clock::time_point> wait(const std::string& label, const std::string& command, Clock::time_point since,
                                        Clock::duration limit) {
    std::unique_lock lock(mu_);
    const std::string key = label + " " + command;
    std::optional<Clock::time_point> at;
    cv_.wait_for(lock, limit, [&] {
      auto it = last_.find(key);
      if (it != last_.end() && it->second >= since) at = it->second;
      return at.has_value();
    });
    return at;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, Clock::time_point> last_;
};

int run(int runs) {
  ConsoleHome home("mini-cost");
  auto calls = std::make_shared<Calls>();
  SignedInConsole console(home,
                          [calls](std::string_view label, std::string_view command) { calls->seen(label, command); });
  if (!console.app) return 2;
  framework::App* app = console.app.get();

  int status = 0;
  std::thread driver([&] {
    const auto on_main = [app](std::function<void(framework::App&)> fn) {
      app->run_on_main([app, fn = std::move(fn)] { fn(*app); });
    };
    const auto fail = [&](const char* what) {
      std::fprintf(stderr, "%s\n", what);
      status = 1;
      app->exit(1);
    };
    if (!calls->wait("main", "host_console_ready", Clock::time_point{}, 30s)) return fail("main never got ready");
    std::this_thread::sleep_for(3s);
    const Memory alone = tree_pss();

    // host_mini_open from the page in main, until the page in mini says it is ready; a new mini each time.
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
      const auto asked = Clock::now();
      on_main([](framework::App& a) {
        (void)a.get_window("main")->eval("window.__VANTU__.core.invoke('host_mini_open', { path: '/agents/7' })");
      });
      auto start = calls->wait("main", "host_mini_open", asked, 10s);
      auto ready = calls->wait("mini", "host_console_ready", asked, 20s);
      if (!start || !ready) return fail("the mini window never got ready");
      ms.push_back(std::chrono::duration<double, std::milli>(*ready - *start).count());
      if (i + 1 < runs) {
        on_main([](framework::App& a) { (void)a.get_window("mini")->destroy(); });
        std::this_thread::sleep_for(1s);
      }
    }

    // Four more, each ready before the next.
    for (int i = 2; i <= 5; ++i) {
      const auto asked = Clock::now();
      on_main([](framework::App& a) { mini::open_another(a); });
      if (!calls->wait("mini-" + std::to_string(i), "host_console_ready", asked, 20s))
        return fail("a further mini window never got ready");
    }
    std::this_thread::sleep_for(3s);
    const Memory five = tree_pss();

    std::printf("mini windows, %d opening(s) of mini\n", runs);
    std::printf("  host_mini_open to mini ready   median %.0f ms, p90 %.0f ms, max %.0f ms (aim: under 500 ms)\n",
                quantile(ms, 0.5), quantile(ms, 0.9), quantile(ms, 1.0));
    std::printf("  PSS, main alone                %.1f MB in %d processes\n", alone.mb, alone.processes);
    std::printf("  PSS, main and five mini        %.1f MB in %d processes\n", five.mb, five.processes);
    std::printf("  per mini window                %.1f MB (aim: under 80 MB)\n", (five.mb - alone.mb) / 5.0);
    app->exit(0);
  });
  app->after(300s, [app] { app->exit(99); });
  const int code = app->run(main::on_run_event);
  driver.join();
  return status != 0 ? status : code;
}

}  // namespace
}  // namespace vantu::bench

int main(int argc, char** argv) {
  int runs = 5;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
  return vantu::bench::run(runs);
}
