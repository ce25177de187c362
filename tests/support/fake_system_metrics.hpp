/*
 * Public fields stand in for the machine: a test assigns them and the overrides return copies. The
 * cluster, brand and GPU readings bump a counter and executable() logs the pid it was given, while
 * the other readings leave no trace. Nothing here is locked, so a test must not change a field
 * while another thread is reading.
 */
#pragma once
// System figures a test sets by hand; each reading answers the member of the same name and counts its calls.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/system_metrics.hpp"

namespace vantu::testing {

class FakeSystemMetrics final : public platform::SystemMetrics {
 public:
  std::optional<std::vector<platform::CpuTicks>> ticks;
  platform::CoreClusters clusters;
  std::string brand = "Test Processor";
  std::vector<platform::TemperatureSensor> sensors;
  // Each value is an exact binary fraction, so a test can compare them with == after arithmetic
  // such as halving.
  std::array<double, 3> load_average{0.5, 0.25, 0.125};
  std::optional<std::int64_t> boot;
  std::optional<platform::VmCounts> vm;
  std::optional<platform::GpuStats> graphics;
  std::optional<platform::BatteryStats> power;
  std::vector<platform::ProcessStat> process_list;
  std::uint64_t ticks_per_s = 100;
  std::map<std::int64_t, std::string> executables;
  std::vector<platform::InterfaceCounters> interface_list;
  std::vector<platform::DiskStat> disk_list;

  // The counters start at zero and are not reset here, so a test that looks at a later stretch
  // compares against an earlier count.
  int cluster_reads = 0;
  int brand_reads = 0;
  int gpu_reads = 0;
  std::vector<std::int64_t> executable_reads;

  std::optional<std::vector<platform::CpuTicks>> cpu_ticks() override { return ticks; }
  platform::CoreClusters core_clusters() override {
    ++cluster_reads;
    return clusters;
  }
  std::string cpu_brand() override {
    ++brand_reads;
    return brand;
  }
  std::vector<platform::TemperatureSensor> temperatures() override { return sensors; }
  std::array<double, 3> load() override { return load_average; }
  std::optional<std::int64_t> boot_time() override { return boot; }
  std::optional<platform::VmCounts> memory() override { return vm; }
  std::optional<platform::GpuStats> gpu() override {
    ++gpu_reads;
    return graphics;
  }
  std::optional<platform::BatteryStats> battery() override { return power; }
  std::vector<platform::ProcessStat> processes() override { return process_list; }
  std::uint64_t ticks_per_second() override { return ticks_per_s; }
  std::optional<std::string> executable(std::int64_t pid) override {
    // Logged before the lookup, so unknown and repeated pids count too: with only pid 7 in the
    // map, asking for 7 and then 8 returns a path and then nothing, and leaves {7, 8} here.
    executable_reads.push_back(pid);
    auto it = executables.find(pid);
    return it == executables.end() ? std::nullopt : std::optional(it->second);
  }
  std::vector<platform::InterfaceCounters> interfaces() override { return interface_list; }
  std::vector<platform::DiskStat> disks() override { return disk_list; }
};

}  // namespace vantu::testing
