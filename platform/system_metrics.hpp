#pragma once
// Live figures of this computer as the system reports them, unprocessed: counters, sizes and the raw facts the
// gadget's sampler turns into percentages, rates and rows. Every reading may fail on its own; a failed one is
// none or empty, never an error the caller must handle. Implementations keep no state between calls, so any
// thread may call them.

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantu::platform {

// One logical processor's time counters since start-up, in the system's ticks.
struct CpuTicks {
  std::uint64_t user = 0;
  std::uint64_t system = 0;
  std::uint64_t idle = 0;
  std::uint64_t nice = 0;
  friend bool operator==(const CpuTicks&, const CpuTicks&) = default;
};

// A run of processors, first index and count.
struct CoreRange {
  std::uint32_t start = 0;
  std::uint32_t count = 0;
  friend bool operator==(const CoreRange&, const CoreRange&) = default;
};

// The two kinds of cores of a hybrid processor; none of either when the processor is not hybrid or a list is not
// one contiguous run.
struct CoreClusters {
  std::optional<CoreRange> efficiency{};
  std::optional<CoreRange> performance{};
};

// Memory as page counts of the virtual-memory statistics.
struct VmCounts {
  std::uint64_t page_size = 0;  // bytes
  std::uint64_t total = 0;      // bytes of memory; 0 when unknown
  std::uint64_t wired = 0;
  std::uint64_t internal = 0;  // anonymous pages
  std::uint64_t purgeable = 0;
  std::uint64_t external = 0;  // file-backed pages
  std::uint64_t compressed = 0;
  // Pages nobody uses, where the system counts them apart from its caches; none: whatever is not in use.
  std::optional<std::uint64_t> free{};
  std::uint64_t page_ins = 0;
  std::uint64_t page_outs = 0;
  // Free memory as a percent level from 0 (none free) to 100; none when unknown.
  std::optional<std::int64_t> free_level{};
  // The pressure code: 1 normal, 2 warn, 4 critical; none when the system does not say.
  std::optional<int> pressure_code{};
  std::uint64_t swap_total = 0;  // bytes
  std::uint64_t swap_used = 0;   // bytes
};

struct TemperatureSensor {
  std::string label;
  std::optional<double> celsius{};
};

// The first graphics device that reports its use.
struct GpuStats {
  std::optional<std::string> model{};
  std::optional<double> utilization{};  // percent
  std::optional<double> renderer{};
  std::optional<double> tiler{};
  std::optional<double> memory_used{};  // bytes
  std::optional<double> cores{};
};

struct BatteryStats {
  std::optional<double> current{};  // charge now, in the unit of `max`
  std::optional<double> max{};      // full charge; none: `current` is a percent
  bool charging = false;
  bool on_ac = false;
  std::optional<double> minutes{};  // to full while charging, else to empty
};

// One process as one read of its status gives it.
struct ProcessStat {
  std::int64_t pid = 0;
  std::uint64_t start_time = 0;  // since start-up, in clock ticks: with the pid it names the process
  std::string name;
  std::uint64_t resident = 0;  // bytes
  std::uint64_t cpu_time = 0;  // user + system, in clock ticks
};

struct InterfaceCounters {
  std::string name;
  std::uint64_t received = 0;  // bytes since start-up
  std::uint64_t sent = 0;
};

struct DiskStat {
  std::string mount;
  std::string volume_name;  // the file system's label; empty when it has none
  std::uint64_t total = 0;
  std::uint64_t available = 0;
  bool removable = false;
  bool read_only = false;
};

class SystemMetrics {
 public:
  virtual ~SystemMetrics() = default;

  // Per logical processor, in processor order; none when unreadable.
  virtual std::optional<std::vector<CpuTicks>> cpu_ticks() = 0;
  virtual CoreClusters core_clusters() = 0;
  // "" when unreadable.
  virtual std::string cpu_brand() = 0;
  virtual std::vector<TemperatureSensor> temperatures() = 0;
  // The 1, 5 and 15 minute load averages; zeros when unreadable.
  virtual std::array<double, 3> load() = 0;
  // Seconds since the Unix epoch at start-up; none when unreadable.
  virtual std::optional<std::int64_t> boot_time() = 0;
  virtual std::optional<VmCounts> memory() = 0;
  virtual std::optional<GpuStats> gpu() = 0;
  virtual std::optional<BatteryStats> battery() = 0;
  virtual std::vector<ProcessStat> processes() = 0;
  // Clock ticks per second of ProcessStat's times.
  virtual std::uint64_t ticks_per_second() = 0;
  // The executable of a process; none when it cannot be read.
  virtual std::optional<std::string> executable(std::int64_t pid) = 0;
  virtual std::vector<InterfaceCounters> interfaces() = 0;
  virtual std::vector<DiskStat> disks() = 0;
};

// This computer's figures, read from the files the kernel offers under `root` ("/" for the real ones; tests
// give a small tree of their own).
std::shared_ptr<SystemMetrics> linux_system_metrics(std::filesystem::path root = "/");

}  // namespace vantu::platform
