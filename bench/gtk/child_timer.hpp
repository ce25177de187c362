#pragma once
// Times fresh processes: this benchmark program started again with a flag, from its spawn until it writes a word
// on its standard output. For what only a new process shows (start-up, the first page).

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace vantu::bench {

inline double quantile(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// Seconds from spawning "/proc/self/exe <flag>" until it wrote `word` first on its standard output; none when it
// could not be started or wrote something else. Waits for the child to end.
inline std::optional<double> seconds_until_child_says(const char* flag, std::string_view word) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string self = "/proc/self/exe";
  std::string arg = flag;
  char* argv[] = {self.data(), arg.data(), nullptr};
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return std::nullopt;
  }
  char buf[32] = {};
  const ssize_t n = read(out[0], buf, sizeof buf);
  const auto said = std::chrono::steady_clock::now();
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (n <= 0 || std::string_view(buf, static_cast<std::size_t>(n)).substr(0, word.size()) != word) return std::nullopt;
  return std::chrono::duration<double>(said - start).count();
}

// One benchmark run of `iterations` children, with the median and the slowest in milliseconds as counters.
inline void time_children(benchmark::State& state, const char* flag, std::string_view word, const char* failure) {
  std::vector<double> ms;
  for (auto _ : state) {
    auto seconds = seconds_until_child_says(flag, word);
    if (!seconds) return state.SkipWithError(failure);
    ms.push_back(*seconds * 1000.0);
    state.SetIterationTime(*seconds);
  }
  state.counters["p50_ms"] = quantile(ms, 0.5);
  state.counters["max_ms"] = quantile(ms, 1.0);
}

}  // namespace vantu::bench
