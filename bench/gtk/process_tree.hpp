#pragma once
// A process and every process it started, read from /proc: their CPU time, for what a program costs together
// with the helper processes (web processes) it runs.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vantu::bench {

struct ProcStat {
  int ppid = 0;
  // user + system of the process (its ended threads included) and of the children it reaped
  unsigned long long ticks = 0;
  unsigned long long start = 0;  // start time, to tell a reused id apart
};

inline std::optional<ProcStat> read_stat(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // The command name may hold spaces and parentheses: the fields start after the last ')'.
  auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(line.substr(close + 2));
  std::vector<std::string> f;
  for (std::string s; fields >> s;) f.push_back(s);
  if (f.size() < 20) return std::nullopt;
  // Field 3 of stat is f[0]: state, ppid, pgrp, session, tty, tpgid, flags, minflt, cminflt, majflt, cmajflt,
  // utime, stime, cutime, cstime, priority, nice, threads, itrealvalue, starttime.
  ProcStat st;
  st.ppid = std::stoi(f[1]);
  st.ticks = std::stoull(f[11]) + std::stoull(f[12]) + std::stoull(f[13]) + std::stoull(f[14]);
  st.start = std::stoull(f[19]);
  return st;
}

// The process and every descendant, with their stats.
inline std::map<int, ProcStat> tree(int root) {
  namespace fs = std::filesystem;
  std::map<int, ProcStat> all;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
    if (auto st = read_stat(std::stoi(name))) all.emplace(std::stoi(name), *st);
  }
  std::map<int, ProcStat> out;
  if (!all.contains(root)) return out;
  out.emplace(root, all[root]);
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [pid, st] : all) {
      if (!out.contains(pid) && out.contains(st.ppid)) {
        out.emplace(pid, st);
        grew = true;
      }
    }
  }
  return out;
}

// The ticks the tree spent since `before` was read (processes started since then count whole). A process that
// ended meanwhile counts through its parent's reaped children's time, which holds all of it: what it had spent
// before is taken off again.
inline unsigned long long cpu_ticks(const std::map<int, ProcStat>& before, int root) {
  long long sum = 0;
  const auto now = tree(root);
  for (const auto& [pid, st] : now) {
    auto old = before.find(pid);
    const bool same = old != before.end() && old->second.start == st.start;
    sum += static_cast<long long>(st.ticks - (same ? old->second.ticks : 0));
  }
  for (const auto& [pid, st] : before) {
    auto still = now.find(pid);
    if (still == now.end() || still->second.start != st.start) sum -= static_cast<long long>(st.ticks);
  }
  return sum > 0 ? static_cast<unsigned long long>(sum) : 0;
}

// The tree's CPU while the calling thread waits `span`, in percent of one core.
inline double cpu_percent(int root, std::chrono::seconds span) {
  const auto before = tree(root);
  const auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(span);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double ticks = static_cast<double>(cpu_ticks(before, root));
  return 100.0 * ticks / static_cast<double>(::sysconf(_SC_CLK_TCK)) / wall;
}

}  // namespace vantu::bench
