#pragma once
// What the cost tools of the small surfaces share: their options, the desktop they run on, and CPU counted in
// pairs (the surface off, then on, in the same run, several times over) so that a machine whose load changes
// while the tool runs shifts both figures of a pair alike.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/gtk/process_tree.hpp"
#include "tests/support/private_bus.hpp"

namespace vantu::bench {

struct SurfaceOptions {
  int seconds = 10;  // each measured span
  int rounds = 3;    // pairs of spans, off and on
  // "openbox": a window manager and no compositor (islands take their outline, nothing shows through);
  // "xcompmgr": a compositor alone.
  std::string desktop = "openbox";
};

// `--seconds S`, `--rounds N`, `--desktop openbox|xcompmgr`; none, after printing the usage, for anything else.
inline std::optional<SurfaceOptions> surface_options(int argc, char** argv, SurfaceOptions o = {}) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      o.seconds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--rounds" && i + 1 < argc) {
      o.rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--desktop" && i + 1 < argc &&
               (std::string(argv[i + 1]) == "openbox" || std::string(argv[i + 1]) == "xcompmgr")) {
      o.desktop = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--seconds S] [--rounds N] [--desktop openbox|xcompmgr]\n", argv[0]);
      return std::nullopt;
    }
  }
  return o;
}

// The desktop's own process, started by the tool: its CPU is the desktop's, not the program's, and is left out.
inline testing::Child start_desktop(const SurfaceOptions& o) {
  testing::Child wm = testing::Child::spawn({o.desktop});
  if (!wm.running()) std::fprintf(stderr, "no %s: the figures are of a bare X server\n", o.desktop.c_str());
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return wm;
}

inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one;
  in >> one;
  return one.empty() ? "?" : one;
}

// CPU of the tool's process and every process it started but `skip` (the desktop), in % of a core, while the
// calling thread waits `span`; `own` receives the tool's process alone (the program, without its web processes).
struct Cpu {
  double tree = 0;
  double own = 0;
};

inline Cpu measure_without(int skip, std::chrono::seconds span) {
  const int self = static_cast<int>(::getpid());
  const auto before = tree(self);
  const auto skip_before = tree(skip);
  const auto own_before = read_stat(self);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(span);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const auto own_after = read_stat(self);
  const double per_tick = 100.0 / static_cast<double>(::sysconf(_SC_CLK_TCK)) / wall;
  const auto all = static_cast<double>(cpu_ticks(before, self));
  const auto desktop = skip > 0 ? static_cast<double>(cpu_ticks(skip_before, skip)) : 0.0;
  Cpu out;
  out.tree = std::max(0.0, all - desktop) * per_tick;
  if (own_before && own_after) out.own = static_cast<double>(own_after->ticks - own_before->ticks) * per_tick;
  return out;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto n = v.size();
  return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Pairs of spans: `off` puts the surface away, `on` brings it up (each returns once it is settled); what the
// surface adds is the median of the pairs' differences.
struct Pairs {
  std::vector<Cpu> off, on;
  std::vector<std::string> loads;
  double added_tree() const {
    std::vector<double> d;
    for (std::size_t i = 0; i < off.size() && i < on.size(); ++i) d.push_back(on[i].tree - off[i].tree);
    return median(d);
  }
  double added_own() const {
    std::vector<double> d;
    for (std::size_t i = 0; i < off.size() && i < on.size(); ++i) d.push_back(on[i].own - off[i].own);
    return median(d);
  }
  void print(const char* what) const {
    for (std::size_t i = 0; i < off.size() && i < on.size(); ++i)
      std::printf("  %s, pair %zu (load %s): off %.2f / %.2f, on %.2f / %.2f (tree / program, %% of a core)\n", what,
                  i + 1, loads[i].c_str(), off[i].tree, off[i].own, on[i].tree, on[i].own);
  }
};

inline Pairs pairs(const SurfaceOptions& o, int skip, const std::function<void()>& off,
                   const std::function<void()>& on) {
  Pairs p;
  for (int i = 0; i < o.rounds; ++i) {
    p.loads.push_back(load_average());
    off();
    p.off.push_back(measure_without(skip, std::chrono::seconds(o.seconds)));
    on();
    p.on.push_back(measure_without(skip, std::chrono::seconds(o.seconds)));
  }
  return p;
}

}  // namespace vantu::bench
