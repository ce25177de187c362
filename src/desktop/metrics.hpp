#pragma once
// Live readings of this computer for the gadget page and the console: processor use per core with a short
// history, memory and swap, graphics, network rates, disks, battery, load, uptime and the busiest processes.
// A reading is taken only when asked for; nothing is sampled in the background, written or logged.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/json.hpp"
#include "base/json_record.hpp"
#include "platform/system_metrics.hpp"
#include "src/app/gadget_settings.hpp"
#include "src/desktop/gadget.hpp"

namespace vantu::gadget {

struct Cluster {
  std::uint32_t start = 0;
  std::uint32_t count = 0;
  float usage = 0;  // mean percent of its cores
};

struct CpuReading {
  float total = 0;  // percent, user + system, at most 100
  float user = 0;
  float system = 0;
  std::vector<float> cores;  // per logical processor, in processor order
  std::optional<Cluster> efficiency;
  std::optional<Cluster> performance;
  std::vector<std::pair<float, float>> history;  // (user, system), oldest first
  std::string brand;
  std::optional<float> temperature;  // degrees Celsius
};

// Bytes, but for the two percents.
struct MemoryReading {
  std::uint64_t total = 0;
  std::uint64_t used = 0;
  std::uint64_t app = 0;
  std::uint64_t wired = 0;
  std::uint64_t compressed = 0;
  std::uint64_t cached = 0;
  std::uint64_t free = 0;
  std::optional<std::uint32_t> pressure;
  std::optional<std::string> pressure_level;  // "normal", "warn" or "critical"
  std::uint64_t swap_total = 0;
  std::uint64_t swap_used = 0;
  std::uint64_t page_ins = 0;
  std::uint64_t page_outs = 0;
};

struct GpuReading {
  std::optional<std::string> name;
  float utilization = 0;
  std::optional<float> renderer;
  std::optional<float> tiler;
  std::optional<std::uint64_t> memory_used;
  std::optional<std::uint32_t> cores;
};

struct BatteryReading {
  float percent = 0;
  bool charging = false;
  bool on_ac = false;
  std::optional<std::uint32_t> minutes;
};

struct ProcessRow {
  std::int64_t pid = 0;
  std::string name;
  float cpu = 0;  // percent of one processor
  std::uint64_t memory = 0;
  std::optional<std::string> bundle;  // the application bundle it runs from
  std::optional<std::string> icon;    // the bundle's icon address
};

struct NetworkReading {
  std::uint64_t down = 0;  // bytes per second
  std::uint64_t up = 0;
  std::uint64_t total_down = 0;
  std::uint64_t total_up = 0;
};

struct DiskRow {
  std::string name;
  std::string mount;
  std::uint64_t total = 0;
  std::uint64_t available = 0;
  bool removable = false;
};

struct Sample {
  std::int64_t at = 0;  // milliseconds since the Unix epoch
  std::optional<CpuReading> cpu;
  std::optional<MemoryReading> memory;
  std::optional<GpuReading> gpu;
  std::vector<ProcessRow> by_cpu;
  std::vector<ProcessRow> by_memory;
  std::optional<NetworkReading> network;
  std::vector<DiskRow> disks;
  std::optional<BatteryReading> battery;
  std::array<double, 3> load{};
  std::uint64_t uptime = 0;  // seconds
};

struct GadgetSample {
  std::vector<std::string> modules;  // as read, in drawing order
  std::uint8_t top_processes = 0;
  Sample sample;
  std::map<std::string, std::string> shortcut_icons;  // utility key → icon address, in byte order
  // utility key → the name its installed application goes by here ("" when it gives none); a utility this
  // computer lacks is not in it.
  std::map<std::string, std::string> shortcut_names;
};

// What the console asks for: module ids (unknown ones skipped) and how many processes to list.
struct SampleRequest {
  std::vector<std::string> modules;
  std::optional<std::uint8_t> processes;
};

inline constexpr auto kSampleRequestJson = json::record<SampleRequest>(
    "struct SampleRequest", json::required("modules", &SampleRequest::modules, json::array_of(json::text)),
    json::optional("processes", &SampleRequest::processes, json::integer<std::uint8_t>));

// The compact reply: keys in order, a figure not read null or left out, non-finite numbers null, 32-bit
// percents in their own shortest text.
json::Value to_json(const GadgetSample& sample);

// The processor reading on the sampler's previous ticks, which it replaces; the caller holds the sampling lock.
// Without history (the title thread) it stops after the percentages.
std::optional<CpuReading> machine_info(Sampler& sampler, platform::SystemMetrics& system, bool with_history);

namespace metrics {

std::optional<std::vector<platform::CpuTicks>> cpu_ticks(platform::SystemMetrics& system);
std::optional<MemoryReading> memory(platform::SystemMetrics& system);
std::optional<GpuReading> gpu(platform::SystemMetrics& system);
std::optional<BatteryReading> battery(platform::SystemMetrics& system);

// Where a reading comes from.
struct Sources {
  platform::SystemMetrics& system;
  const Clock& clock;
  // The file of the installed application with a desktop-file id, if any.
  std::function<std::optional<std::string>(std::string_view)> find_app;
  // The desktop entry of the application a process runs, from its executable and its own name, if any.
  std::function<std::optional<std::string>(std::string_view executable, std::string_view name)> app_of_process = {};
  // The name the installed application with a desktop-file id goes by in the user's language, if any.
  std::function<std::optional<std::string>(std::string_view)> app_name = {};
};

// One reading for the request, or for the gadget settings' modules without one. Never fails: what cannot be
// read is null or left out. Replaces the gadget's icon allow-list.
GadgetSample collect_sample(Gadget& gadget, const Sources& sources, GadgetSettings settings,
                            const std::optional<SampleRequest>& request);

}  // namespace metrics
}  // namespace vantu::gadget
