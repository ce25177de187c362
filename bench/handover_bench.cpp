// A launch that only hands an action to the running instance, as a desktop keybinding makes one on every key
// press: `vantu-launch --shortcut palette` (what the keybindings run) and `vantu --shortcut palette` against a
// primary held by this tool, from spawn until the process ended, next to /bin/true started the same way, the
// three interleaved in the same run. The program hands over before GTK, WebKit or any service starts, but only
// after the dynamic loader has mapped its libraries; the launcher links the C library alone.
// Run by hand:  build/default/bench/handover_bench [N]       (N launches of each, default 50)
//   launcher   wall time of `vantu-launch --shortcut palette`: median and slowest. Aim: 50 ms.
//   program    wall time of `vantu --shortcut palette`: median and slowest.
//   true       wall time of /bin/true: median and slowest (the floor of any process start here).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/plugins/single_instance.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double run_ms(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  char pattern[] = "/tmp/vantu-handover-bench-XXXXXX";
  const fs::path runtime = ::mkdtemp(pattern);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);

  using vantu::framework::plugins::Launch;
  using vantu::framework::plugins::SingleInstance;
  auto primary = SingleInstance::claim(SingleInstance::default_dir(), Launch{{"primary"}, "/"});
  if (!primary || !*primary) {
    std::fprintf(stderr, "could not hold the instance: %s\n", primary ? "taken" : primary.error().text().c_str());
    return 1;
  }
  std::atomic<int> handed{0};
  (void)(*primary)->listen([](std::function<void()> fn) { fn(); },
                           [&](const Launch& l) {
                             if (l.args.size() == 3 && l.args[1] == "--shortcut" && l.args[2] == "palette") ++handed;
                           });

  std::vector<double> launcher, program, floor;
  for (int i = 0; i < n; ++i) {
    const double t = run_ms({"/bin/true"});
    const double l = run_ms({VANTU_LAUNCH, "--shortcut", "palette"});
    const double p = run_ms({VANTU_EXE, "--shortcut", "palette"});
    if (t < 0 || l < 0 || p < 0) {
      std::fprintf(stderr, "a launch failed\n");
      return 1;
    }
    floor.push_back(t);
    launcher.push_back(l);
    program.push_back(p);
  }
  std::printf("launcher  median %6.1f ms  slowest %6.1f ms  (aim 50 ms)\n", quantile(launcher, 0.5),
              quantile(launcher, 1.0));
  std::printf("program   median %6.1f ms  slowest %6.1f ms\n", quantile(program, 0.5), quantile(program, 1.0));
  std::printf("true      median %6.1f ms  slowest %6.1f ms\n", quantile(floor, 0.5), quantile(floor, 1.0));
  std::printf("%d of %d launches reached the primary\n", handed.load(), 2 * n);
  primary->reset();
  fs::remove_all(runtime);
  return handed.load() == 2 * n ? 0 : 1;
}
