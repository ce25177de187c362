// The gadget's readings over this computer's real /proc and /sys. Aims: a full reading of all seven modules with
// eight process rows under 2 ms; the title thread's reading (processor without history, memory) under 100 µs.
// The raw reads of the same files are measured beside them as the floor; "processes" counts /proc's entries.

#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "src/desktop/metrics.hpp"

namespace {

using namespace vantu;

std::size_t read_whole(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char buf[4096];
  std::size_t total = 0;
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) total += static_cast<std::size_t>(n);
  ::close(fd);
  return total;
}

std::vector<std::string> process_stat_paths() {
  std::vector<std::string> out;
  DIR* d = ::opendir("/proc");
  while (const dirent* e = d ? ::readdir(d) : nullptr)
    if (e->d_name[0] >= '0' && e->d_name[0] <= '9') out.push_back(std::string("/proc/") + e->d_name + "/stat");
  if (d) ::closedir(d);
  return out;
}

const gadget::SampleRequest kAll{{"cpu", "memory", "gpu", "network", "disk", "battery", "system"}, 8};

void BM_FullReading(benchmark::State& state) {
  auto system = platform::linux_system_metrics();
  gadget::Gadget g;
  const gadget::metrics::Sources sources{*system, system_clock(), nullptr, nullptr};
  std::size_t rows = 0;
  for (auto _ : state) {
    auto sample = gadget::metrics::collect_sample(g, sources, gadget::default_settings(), kAll);
    rows = sample.sample.by_cpu.size();
    benchmark::DoNotOptimize(sample);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["processes"] = static_cast<double>(process_stat_paths().size());
}
BENCHMARK(BM_FullReading)->Unit(benchmark::kMicrosecond);

// The same files read whole without parsing, one open each (the process folder listed too).
void BM_FullReadingRawReads(benchmark::State& state) {
  const char* fixed[] = {"/proc/stat",    "/proc/meminfo", "/proc/vmstat",  "/proc/pressure/memory",
                         "/proc/loadavg", "/proc/cpuinfo", "/proc/net/dev", "/proc/self/mountinfo"};
  std::size_t processes = 0;
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const char* f : fixed) bytes += read_whole(f);
    const auto paths = process_stat_paths();
    for (const auto& p : paths) bytes += read_whole(p.c_str());
    processes = paths.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["processes"] = static_cast<double>(processes);
}
BENCHMARK(BM_FullReadingRawReads)->Unit(benchmark::kMicrosecond);

void BM_TitleReading(benchmark::State& state) {
  auto system = platform::linux_system_metrics();
  gadget::Gadget g;
  for (auto _ : state) {
    std::lock_guard lock(g.mu);
    auto cpu = gadget::machine_info(g.sampler, *system, false);
    auto memory = gadget::metrics::memory(*system);
    benchmark::DoNotOptimize(cpu);
    benchmark::DoNotOptimize(memory);
  }
}
BENCHMARK(BM_TitleReading)->Unit(benchmark::kMicrosecond);

void BM_TitleReadingRawReads(benchmark::State& state) {
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const char* f : {"/proc/stat", "/proc/meminfo", "/proc/vmstat", "/proc/pressure/memory"})
      bytes += read_whole(f);
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_TitleReadingRawReads)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
