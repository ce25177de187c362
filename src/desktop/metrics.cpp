/*
 * Turns raw counters from the platform layer into one sample of the machine and writes that sample
 * as JSON. A caller runs collect_sample, which settles the modules, takes the readings under the
 * gadget's lock, then adds icon links and replaces the list of allowed icon paths; to_json then
 * shapes the result. Processor, process and network rates are differences between two readings, so
 * the Sampler carries the previous counters, their times and the processor history from one call
 * to the next. Facts such as the processor brand, the core clusters and the graphics model are
 * kept there after the first lookup. Counter arithmetic saturates instead of wrapping, so a
 * counter that goes backwards counts as no progress.
 */
#include "src/desktop/metrics.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <set>
#include <system_error>

#include "base/text.hpp"

namespace vantu::gadget {
namespace {

using platform::CpuTicks;
using platform::SystemMetrics;

constexpr std::uint64_t kMaxU64 = std::numeric_limits<std::uint64_t>::max();

// Stops at 0: a counter that restarted, say from 500 to 20, gives 0 and not a wrapped value near
// 2^64 that would show as a huge rate.
std::uint64_t minus(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

// Pegs at the largest value on overflow, so an absurd page count stays absurdly large instead of
// wrapping to a small, believable one.
std::uint64_t times(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? kMaxU64 : out;
}

// The test compares against kMaxU64 - b, which cannot underflow, so overflow is known before the
// addition happens.
std::uint64_t plus(std::uint64_t a, std::uint64_t b) { return a > kMaxU64 - b ? kMaxU64 : a + b; }

// std::clamp lets NaN through, because both of its comparisons are false; callers that may hold a
// NaN test for it first.
float clamp_percent(double v) { return static_cast<float>(std::clamp(v, 0.0, 100.0)); }

double seconds(MonoTime::duration d) { return std::chrono::duration<double>(d).count(); }

bool is_module(std::string_view id) { return std::find(kModuleIds.begin(), kModuleIds.end(), id) != kModuleIds.end(); }

// ASCII lower case is enough for sensor labels.
bool label_has(std::string_view label, std::string_view part) {
  std::string lower(label);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return lower.find(part) != std::string::npos;
}

// The mean of the readings whose label holds "tdie", else of those whose label holds "cpu", within 10 ≤ t < 130.
std::optional<float> cpu_temperature(const std::vector<platform::TemperatureSensor>& sensors) {
  // The second label is tried only when no usable reading matched the first, so the two kinds of
  // sensor are not averaged together.
  for (std::string_view part : {"tdie", "cpu"}) {
    double sum = 0;
    int n = 0;
    for (const auto& s : sensors) {
      if (!s.celsius || *s.celsius < 10 || *s.celsius >= 130 || !label_has(s.label, part)) continue;
      sum += *s.celsius;
      ++n;
    }
    if (n > 0) return static_cast<float>(sum / n);
  }
  return std::nullopt;
}

// Averages the usage of the cores in the range. With 8 cores, start 4 and count 4 average cores 4
// to 7; with 6 cores the same range runs past the end and gives nothing. The caller has to rule
// out a count of 0, which would divide 0 by 0.
std::optional<Cluster> cluster(const std::vector<float>& cores, const platform::CoreRange& range) {
  if (range.start + range.count > cores.size()) return std::nullopt;
  double sum = 0;
  for (std::uint32_t i = range.start; i < range.start + range.count; ++i) sum += cores[i];
  return Cluster{range.start, range.count, static_cast<float>(sum / range.count)};
}

// The part of a path's name after its last dot; a name that only begins with a dot has none.
std::string_view extension(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? std::string_view() : name.substr(dot + 1);
}

// The outermost folder of the path named "….app", and the executable's row name. The bundle gives the name only
// when the executable is its own: <bundle>/Contents/MacOS/<file>.
struct BundleName {
  std::optional<std::string> bundle;
  std::optional<std::string> name;
};

// Splits the path at its slashes and takes the first folder that ends in .app. For
// /Applications/Foo.app/Contents/MacOS/Foo the parts are an empty one, Applications, Foo.app,
// Contents, MacOS and Foo: the bundle is at index 2 and 2 + 4 equals the 6 parts, so the name is
// Foo. An executable nested deeper still gets the bundle but no name.
BundleName bundle_of(std::string_view exe) {
  BundleName out;
  std::vector<std::string_view> parts;
  for (std::size_t at = 0; at <= exe.size();) {
    const auto end = std::min(exe.find('/', at), exe.size());
    parts.push_back(exe.substr(at, end - at));
    at = end + 1;
  }
  // Stops before the last part: that is the executable itself, which is not a bundle even when its
  // own name ends in .app.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (extension(parts[i]) != "app") continue;
    // The parts are views into exe, so the pointer difference is the length of the path up to and
    // including this folder.
    const std::size_t length = static_cast<std::size_t>(parts[i].data() + parts[i].size() - exe.data());
    out.bundle = std::string(exe.substr(0, length));
    if (parts.size() == i + 4 && parts[i + 1] == "Contents" && parts[i + 2] == "MacOS")
      out.name = std::string(parts[i].substr(0, parts[i].size() - 4));
    break;
  }
  return out;
}

// The kernel cuts a process's own name at 15 bytes; the executable's name finishes it.
std::string own_name(const std::string& stat_name, const std::optional<std::string>& exe) {
  // A name shorter than 15 bytes was not cut, so the executable is not consulted.
  if (stat_name.size() != 15 || !exe) return stat_name;
  const std::string file = std::filesystem::path(*exe).filename().string();
  // A process may carry a name unrelated to its file; the file name is taken only when it
  // continues the cut one.
  return file.starts_with(stat_name) ? file : stat_name;
}

// The busiest processes by processor and by memory; processor use from the time each spent since the last
// process reading.
void process_lists(Sampler& s, const metrics::Sources& sources, MonoTime now, std::size_t count, Sample& out) {
  SystemMetrics& system = sources.system;
  const auto stats = system.processes();
  // At least 1, because the tick rate is a divisor below.
  const double ticks = static_cast<double>(std::max<std::uint64_t>(system.ticks_per_second(), 1));
  // 0 on the first reading: every process then starts at 0.
  const double elapsed = s.processes_at ? seconds(now - *s.processes_at) : 0.0;
  // A fresh map is built and swapped in at the end, so processes that have exited drop out instead
  // of piling up.
  decltype(s.process_times) times_now;
  std::vector<ProcessRow> rows;
  rows.reserve(stats.size());
  for (const auto& p : stats) {
    // The start time is part of the key because process ids are reused: a new process under an old
    // id must not be measured against its predecessor's time.
    const auto key = std::pair(p.pid, p.start_time);
    float cpu = 0;
    // Ticks spent, over ticks per second, over elapsed seconds: 50 ticks at 100 per second over 2
    // seconds is 25 percent. The value is not capped, so a process busy on several cores can pass
    // 100. A process not seen last time stays at 0.
    if (auto prev = s.process_times.find(key); prev != s.process_times.end() && elapsed > 0)
      cpu = static_cast<float>(static_cast<double>(minus(p.cpu_time, prev->second)) / ticks / elapsed * 100.0);
    times_now.emplace(key, p.cpu_time);
    rows.push_back({p.pid, p.name, cpu, p.resident, std::nullopt, std::nullopt});
  }
  s.process_times = std::move(times_now);
  s.processes_at = now;

  // Orders row numbers rather than rows, then copies only the rows kept.
  auto top = [&rows, count](auto greater) {
    std::vector<std::uint32_t> order(rows.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    const std::size_t n = std::min(count, order.size());
    // Only the first n places need to be in order, which is cheaper than sorting the full process
    // list for a few rows.
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n), order.end(),
                      [&](std::uint32_t a, std::uint32_t b) {
                        if (greater(rows[a], rows[b])) return true;
                        if (greater(rows[b], rows[a])) return false;
                        // Equal values fall back to the process id, so rows that tie, such as the
                        // many at 0 percent, do not swap places between samples.
                        return rows[a].pid < rows[b].pid;
                      });
    std::vector<ProcessRow> kept;
    kept.reserve(n);
    for (std::size_t i = 0; i < n; ++i) kept.push_back(rows[order[i]]);
    return kept;
  };
  out.by_cpu = top([](const ProcessRow& a, const ProcessRow& b) { return a.cpu > b.cpu; });
  out.by_memory = top([](const ProcessRow& a, const ProcessRow& b) { return a.memory > b.memory; });

  // The executable only for the rows kept: its bundle, and the name that goes with it.
  std::map<std::int64_t, BundleName> named;
  for (auto* list : {&out.by_cpu, &out.by_memory}) {
    for (ProcessRow& row : *list) {
      // A process is often in both lists; the cache looks its executable up once and gives both
      // rows the same name and bundle.
      auto it = named.find(row.pid);
      if (it == named.end()) {
        const auto exe = system.executable(row.pid);
        BundleName b = exe ? bundle_of(*exe) : BundleName{};
        // From here on the name is set, which the unchecked dereferences below rely on.
        if (!b.name) b.name = own_name(row.name, exe);
        // Here an application is its desktop entry, whose icon stands for the process.
        if (!b.bundle && sources.app_of_process) b.bundle = sources.app_of_process(exe.value_or(""), *b.name);
        it = named.emplace(row.pid, std::move(b)).first;
      }
      row.bundle = it->second.bundle;
      row.name = *it->second.name;
    }
  }
}

// Matches by prefix, so en0, enp3s0 and eth0 count while the loopback interface lo does not;
// traffic that stays on the machine is left out of the rates and totals.
bool counts_interface(std::string_view name) {
  for (std::string_view prefix : {"en", "pdp_ip", "eth", "wl", "ww"})
    if (name.starts_with(prefix)) return true;
  return false;
}

// Sums the byte growth of the counted interfaces since the last reading and divides it by the
// elapsed time: 3,000,000 bytes over 2 seconds is 1,500,000 per second. The previous time is taken
// out before it is overwritten. The totals are the raw counters, so they are filled in even when
// no rate can be given.
NetworkReading network(Sampler& s, SystemMetrics& system, MonoTime now) {
  const std::optional<MonoTime> last = s.last_network;
  s.last_network = now;
  NetworkReading out;
  std::uint64_t down = 0;
  std::uint64_t up = 0;
  decltype(s.interface_counters) counters;
  for (const auto& i : system.interfaces()) {
    if (counts_interface(i.name)) {
      // An interface that has just appeared has no earlier counters; it adds to the totals but not
      // to the rate, as its whole count would otherwise show as a burst.
      if (auto prev = s.interface_counters.find(i.name); prev != s.interface_counters.end()) {
        down = plus(down, minus(i.received, prev->second.first));
        up = plus(up, minus(i.sent, prev->second.second));
      }
      out.total_down = plus(out.total_down, i.received);
      out.total_up = plus(out.total_up, i.sent);
    }
    counters.insert_or_assign(i.name, std::pair(i.received, i.sent));
  }
  s.interface_counters = std::move(counters);
  if (last) {
    const double elapsed = seconds(now - *last);
    // A very short interval would blow a few bytes up into a large rate, so the rates keep their
    // defaults.
    if (elapsed > 0.2) {
      out.down = static_cast<std::uint64_t>(static_cast<double>(down) / elapsed);
      out.up = static_cast<std::uint64_t>(static_cast<double>(up) / elapsed);
    }
  }
  return out;
}

std::vector<DiskRow> disks(SystemMetrics& system) {
  std::vector<DiskRow> out;
  for (auto& d : system.disks()) {
    if (d.read_only) continue;
    // The root disk goes by its volume name, or by a slash when it has none; others take the last
    // part of the mount path, so /Volumes/Data becomes Data.
    std::string name =
        d.mount == "/" ? (d.volume_name.empty() ? "/" : d.volume_name) : d.mount.substr(d.mount.rfind('/') + 1);
    // Entries with the same size and name are taken as one disk, and the first one met is kept.
    const bool seen =
        std::any_of(out.begin(), out.end(), [&](const DiskRow& r) { return r.total == d.total && r.name == name; });
    if (!seen) out.push_back({std::move(name), d.mount, d.total, d.available, d.removable});
  }
  return out;
}

// Step 7: the first graphics reading fixes the model and core count; later readings fall back on them.
std::optional<GpuReading> gpu_with_facts(Sampler& s, SystemMetrics& system) {
  auto g = metrics::gpu(system);
  if (!s.gpu_facts) s.gpu_facts = g ? GpuFacts{g->name, g->cores} : GpuFacts{};
  if (g) {
    if (!g->name) g->name = s.gpu_facts->model;
    if (!g->cores) g->cores = s.gpu_facts->cores;
  }
  return g;
}

// ---------------------------------------------------------------------------------------------------------------
// The reply

// The float's own shortest text, read back as the double it names: 12.3f is written 12.3.
json::Value f32(float f) {
  // JSON has no NaN or infinity, so such a value is written as null.
  if (!std::isfinite(f)) return nullptr;
  char buf[32];
  // to_chars writes no terminator, so one is added before strtod reads the buffer. A plain cast to
  // double would write 12.3f as 12.300000190734863.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
  if (ec != std::errc()) return static_cast<double>(f);
  *end = '\0';
  return std::strtod(buf, nullptr);
}

json::Value f64(double d) { return std::isfinite(d) ? json::Value(d) : json::Value(nullptr); }

json::Value cluster_json(const Cluster& c) {
  return json::Value{{"start", c.start}, {"count", c.count}, {"usage", f32(c.usage)}};
}

json::Value cpu_json(const CpuReading& c) {
  json::Value o = json::Value::object();
  o["total"] = f32(c.total);
  o["user"] = f32(c.user);
  o["system"] = f32(c.system);
  json::Value cores = json::Value::array();
  for (float v : c.cores) cores.push_back(f32(v));
  o["cores"] = std::move(cores);
  // Optional readings are left out of the object rather than written as null.
  if (c.efficiency) o["efficiency"] = cluster_json(*c.efficiency);
  if (c.performance) o["performance"] = cluster_json(*c.performance);
  json::Value history = json::Value::array();
  for (const auto& [user, system] : c.history) history.push_back(json::Value::array({f32(user), f32(system)}));
  o["history"] = std::move(history);
  o["brand"] = c.brand;
  if (c.temperature) o["temperature"] = f32(*c.temperature);
  return o;
}

json::Value memory_json(const MemoryReading& m) {
  json::Value o = json::Value::object();
  o["total"] = m.total;
  o["used"] = m.used;
  o["app"] = m.app;
  o["wired"] = m.wired;
  o["compressed"] = m.compressed;
  o["cached"] = m.cached;
  o["free"] = m.free;
  if (m.pressure) o["pressure"] = *m.pressure;
  if (m.pressure_level) o["pressureLevel"] = *m.pressure_level;
  o["swapTotal"] = m.swap_total;
  o["swapUsed"] = m.swap_used;
  o["pageIns"] = m.page_ins;
  o["pageOuts"] = m.page_outs;
  return o;
}

json::Value gpu_json(const GpuReading& g) {
  json::Value o = json::Value::object();
  if (g.name) o["name"] = *g.name;
  o["utilization"] = f32(g.utilization);
  if (g.renderer) o["renderer"] = f32(*g.renderer);
  if (g.tiler) o["tiler"] = f32(*g.tiler);
  if (g.memory_used) o["memoryUsed"] = *g.memory_used;
  if (g.cores) o["cores"] = *g.cores;
  return o;
}

json::Value rows_json(const std::vector<ProcessRow>& rows) {
  json::Value out = json::Value::array();
  for (const auto& r : rows) {
    json::Value o{{"pid", r.pid}, {"name", r.name}, {"cpu", f32(r.cpu)}, {"memory", r.memory}};
    if (r.icon) o["icon"] = *r.icon;
    out.push_back(std::move(o));
  }
  return out;
}

// A missing processor or memory reading is written as null, while graphics, network and battery
// are left out altogether. The disks and both process lists are present in each reply, as empty
// arrays when nothing was read.
json::Value sample_json(const Sample& s) {
  json::Value o = json::Value::object();
  o["at"] = s.at;
  o["cpu"] = s.cpu ? cpu_json(*s.cpu) : json::Value(nullptr);
  o["memory"] = s.memory ? memory_json(*s.memory) : json::Value(nullptr);
  if (s.gpu) o["gpu"] = gpu_json(*s.gpu);
  o["processes"] = json::Value{{"byCpu", rows_json(s.by_cpu)}, {"byMemory", rows_json(s.by_memory)}};
  if (s.network)
    o["network"] = json::Value{{"down", s.network->down},
                               {"up", s.network->up},
                               {"totalDown", s.network->total_down},
                               {"totalUp", s.network->total_up}};
  json::Value disks = json::Value::array();
  for (const auto& d : s.disks)
    disks.push_back(json::Value{{"name", d.name},
                                {"mount", d.mount},
                                {"total", d.total},
                                {"available", d.available},
                                {"removable", d.removable}});
  o["disks"] = std::move(disks);
  if (s.battery) {
    json::Value b{{"percent", f32(s.battery->percent)}, {"charging", s.battery->charging}, {"onAc", s.battery->on_ac}};
    if (s.battery->minutes) b["minutes"] = *s.battery->minutes;
    o["battery"] = std::move(b);
  }
  o["load"] = json::Value::array({f64(s.load[0]), f64(s.load[1]), f64(s.load[2])});
  o["uptime"] = s.uptime;
  return o;
}

}  // namespace

json::Value to_json(const GadgetSample& g) {
  json::Value o = json::Value::object();
  o["modules"] = g.modules;
  o["topProcesses"] = g.top_processes;
  o["sample"] = sample_json(g.sample);
  json::Value icons = json::Value::object();
  for (const auto& [key, url] : g.shortcut_icons) icons[key] = url;
  o["shortcutIcons"] = std::move(icons);
  json::Value names = json::Value::object();
  for (const auto& [key, name] : g.shortcut_names) names[key] = name;
  o["shortcutNames"] = std::move(names);
  return o;
}

// The path is encoded so that an ampersand or a space in it cannot break up the query.
// collect_sample puts each path it links this way on the allow-list too.
std::string icon_url(std::string_view path) {
  return "vantu://localhost/__vantu/gadget/icon?path=" + text::form_urlencode(path);
}

// Measures processor use as the growth of the tick counters since the previous call. If a core
// gained 30 user, 10 system and 60 idle ticks, it was busy for 40 of 100, so 40 percent. Each
// successful call moves the reference, even without history, so callers sharing a Sampler shorten
// each other's interval. The caller must keep other threads off the Sampler.
std::optional<CpuReading> machine_info(Sampler& s, SystemMetrics& system, bool with_history) {
  auto ticks = metrics::cpu_ticks(system);
  if (!ticks) return std::nullopt;
  std::optional<std::vector<CpuTicks>> previous = std::move(s.previous_ticks);
  s.previous_ticks = *ticks;
  // Without a reference of the same size, the use since start-up.
  if (!previous || previous->size() != ticks->size()) previous = std::vector<CpuTicks>(ticks->size());

  CpuReading c;
  c.cores.reserve(ticks->size());
  std::uint64_t sum_user = 0;
  std::uint64_t sum_system = 0;
  std::uint64_t sum_all = 0;
  for (std::size_t i = 0; i < ticks->size(); ++i) {
    const CpuTicks& now = (*ticks)[i];
    const CpuTicks& was = (*previous)[i];
    const std::uint64_t user = plus(minus(now.user, was.user), minus(now.nice, was.nice));
    const std::uint64_t system_ticks = minus(now.system, was.system);
    const std::uint64_t busy = plus(user, system_ticks);
    const std::uint64_t all = plus(busy, minus(now.idle, was.idle));
    // Two calls close together can see no new ticks at all; the core then reads 0 instead of
    // dividing by zero.
    c.cores.push_back(all == 0 ? 0.0f
                               : static_cast<float>(static_cast<double>(busy) * 100.0 / static_cast<double>(all)));
    sum_user = plus(sum_user, user);
    sum_system = plus(sum_system, system_ticks);
    sum_all = plus(sum_all, all);
  }
  if (sum_all > 0) {
    // Taken from the summed ticks, not as a mean of the core percentages, so each core weighs in
    // by the ticks it recorded.
    c.user = static_cast<float>(static_cast<double>(sum_user) * 100.0 / static_cast<double>(sum_all));
    c.system = static_cast<float>(static_cast<double>(sum_system) * 100.0 / static_cast<double>(sum_all));
  }
  // The two shares are rounded separately, so their sum could land just above 100.
  c.total = std::min(c.user + c.system, 100.0f);
  if (!with_history) return c;

  // Makes room before adding, so the history does not grow past kHistoryLength.
  if (s.history.size() >= kHistoryLength) s.history.pop_front();
  s.history.emplace_back(c.user, c.system);
  c.history.assign(s.history.begin(), s.history.end());

  if (!s.clusters) s.clusters = system.core_clusters();
  const auto& e = s.clusters->efficiency;
  const auto& p = s.clusters->performance;
  // The split is shown only when the two clusters together account for every core, as 4 + 6 does
  // for 10; otherwise some cores would belong to neither.
  if (e && p && e->count > 0 && p->count > 0 && e->count + p->count == c.cores.size()) {
    c.efficiency = cluster(c.cores, *e);
    c.performance = cluster(c.cores, *p);
    if (!c.efficiency || !c.performance) c.efficiency = c.performance = std::nullopt;
  }

  if (!s.brand) s.brand = system.cpu_brand();
  c.brand = *s.brand;
  c.temperature = cpu_temperature(system.temperatures());
  return c;
}

namespace metrics {

std::optional<std::vector<CpuTicks>> cpu_ticks(SystemMetrics& system) { return system.cpu_ticks(); }

// Converts page counts to bytes and derives the totals. Used memory is app, wired and compressed;
// purgeable pages are taken out of app and counted as cached, so they are not in both.
std::optional<MemoryReading> memory(SystemMetrics& system) {
  auto vm = system.memory();
  if (!vm) return std::nullopt;
  const std::uint64_t page = std::max<std::uint64_t>(vm->page_size, 4096);
  MemoryReading m;
  m.total = vm->total;
  m.wired = times(vm->wired, page);
  m.compressed = times(vm->compressed, page);
  m.app = times(minus(vm->internal, vm->purgeable), page);
  m.used = plus(plus(m.app, m.wired), m.compressed);
  // A reported free count is capped at what used leaves of the total, so the two never add up to
  // more than the memory there is, unless used alone already does.
  m.free = vm->free ? std::min(times(*vm->free, page), minus(m.total, m.used)) : minus(m.total, m.used);
  m.cached = times(plus(vm->purgeable, vm->external), page);
  m.page_ins = times(vm->page_ins, page);
  m.page_outs = times(vm->page_outs, page);
  if (vm->free_level) {
    const std::int64_t level = *vm->free_level;
    // Pressure is the complement of the free level: 30 free gives 70. Levels outside 1 to 100 are
    // pinned to the ends before the subtraction, which keeps the cast in range.
    m.pressure = level < 1 ? 100u : level > 100 ? 0u : static_cast<std::uint32_t>(100 - level);
  }
  if (vm->pressure_code)
    m.pressure_level = *vm->pressure_code == 2 ? "warn" : *vm->pressure_code == 4 ? "critical" : "normal";
  m.swap_total = vm->swap_total;
  m.swap_used = vm->swap_used;
  return m;
}

// Without a usable utilization there is no reading at all; the other figures are optional and are
// dropped one by one when missing or NaN.
std::optional<GpuReading> gpu(SystemMetrics& system) {
  auto stats = system.gpu();
  if (!stats || !stats->utilization || std::isnan(*stats->utilization)) return std::nullopt;
  GpuReading g;
  g.name = stats->model;
  g.utilization = clamp_percent(*stats->utilization);
  if (stats->renderer && !std::isnan(*stats->renderer)) g.renderer = clamp_percent(*stats->renderer);
  if (stats->tiler && !std::isnan(*stats->tiler)) g.tiler = clamp_percent(*stats->tiler);
  // Converting a double that does not fit the integer type is undefined, so values from 1.8e19,
  // just under 2^64, become the maximum and negative ones become 0.
  if (stats->memory_used && !std::isnan(*stats->memory_used))
    g.memory_used = *stats->memory_used <= 0        ? 0
                    : *stats->memory_used >= 1.8e19 ? kMaxU64
                                                    : static_cast<std::uint64_t>(*stats->memory_used);
  if (stats->cores && !std::isnan(*stats->cores))
    g.cores = static_cast<std::uint32_t>(std::clamp(*stats->cores, 0.0, 4294967295.0));
  return g;
}

std::optional<BatteryReading> battery(SystemMetrics& system) {
  auto stats = system.battery();
  if (!stats || !stats->current || !std::isfinite(*stats->current)) return std::nullopt;
  // Without a usable maximum the current charge is read as a percentage already. With one, 4200 of
  // 5000 gives 84.
  const double max = stats->max && *stats->max > 0 ? *stats->max : 100.0;
  BatteryReading b;
  b.percent = clamp_percent(*stats->current * 100.0 / max);
  b.charging = stats->charging;
  b.on_ac = stats->on_ac;
  // The comparison also turns away NaN, so the cast below gets a positive number capped to the
  // range of the type.
  if (stats->minutes && *stats->minutes > 0)
    b.minutes = static_cast<std::uint32_t>(std::min(*stats->minutes, 4294967295.0));
  return b;
}

// Builds a full sample, either for the modules switched on in the settings or for those a request
// names. Unknown module names in a request are dropped, and its process count is capped at
// kMaxTopProcesses.
GadgetSample collect_sample(Gadget& gadget, const Sources& sources, GadgetSettings settings,
                            const std::optional<SampleRequest>& request) {
  settings = filter_modules(std::move(settings));
  GadgetSample out;
  std::vector<std::string_view> wanted;
  std::size_t count = 0;
  if (!request) {
    for (const auto& m : settings.modules)
      if (m.on) out.modules.push_back(m.id);
    out.top_processes = settings.top_processes;
  } else {
    for (const auto& id : request->modules)
      if (is_module(id)) out.modules.push_back(id);
    out.top_processes = std::min(request->processes.value_or(settings.top_processes), kMaxTopProcesses);
  }
  auto is_wanted = [&](std::string_view id) {
    if (!request) return module_enabled(settings.modules, id);
    return std::find(out.modules.begin(), out.modules.end(), id) != out.modules.end();
  };
  // The count stays 0 when neither module is wanted, and the costly walk over the processes is
  // then skipped.
  if (is_wanted("cpu") || is_wanted("memory")) count = out.top_processes;

  SystemMetrics& system = sources.system;
  Sample& s = out.sample;
  {
    // Held across all the readings, because each one both reads and replaces the Sampler's
    // references; two samples interleaving here would mix up their intervals.
    std::lock_guard lock(gadget.mu);
    Sampler& sampler = gadget.sampler;
    // 1. After a pause of more than ten whole seconds, start over: history, processor reference, network rates.
    const MonoTime now = sources.clock.mono();
    // The cast drops fractions, so a pause of 10.9 seconds still continues the history and one of
    // 11 starts over. The process times are kept, so their use is averaged over the whole pause.
    if (sampler.last_sample &&
        std::chrono::duration_cast<std::chrono::seconds>(now - *sampler.last_sample).count() > 10) {
      sampler.history.clear();
      sampler.previous_ticks.reset();
      sampler.last_network.reset();
    }
    sampler.last_sample = now;

    const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(sources.clock.wall().time_since_epoch());
    s.at = std::max<std::int64_t>(wall.count(), 0);
    s.load = system.load();
    const std::int64_t boot = system.boot_time().value_or(0);
    // Both sides are in seconds: at 5,000,000 ms with a boot time of 2,000 s gives 3,000. A wall
    // clock set back before the boot time gives 0 rather than a wrapped value.
    s.uptime = static_cast<std::uint64_t>(std::max<std::int64_t>(s.at / 1000 - boot, 0));
    if (is_wanted("cpu")) s.cpu = machine_info(sampler, system, true);
    if (is_wanted("memory")) s.memory = memory(system);
    if (is_wanted("gpu")) s.gpu = gpu_with_facts(sampler, system);
    if (count > 0) process_lists(sampler, sources, now, count, s);
    if (is_wanted("network")) s.network = network(sampler, system, now);
    if (is_wanted("disk")) s.disks = disks(system);
    if (is_wanted("battery")) s.battery = battery(system);
  }

  // 10. Icons, outside the sampling lock: the rows' bundles and the utilities, which become the new allow-list.
  std::set<std::string, std::less<>> allowed;
  for (auto* rows : {&s.by_cpu, &s.by_memory}) {
    for (ProcessRow& row : *rows) {
      if (!row.bundle) continue;
      row.icon = icon_url(*row.bundle);
      allowed.insert(*row.bundle);
    }
  }
  for (const UtilityShortcut& u : kUtilityShortcuts) {
    std::optional<std::string> path;
    std::string_view found;
    // The ids are tried in order and the first one with an application wins; with no match the
    // shortcut's fixed path is used.
    for (std::string_view id : u.desktop_ids)
      if (!id.empty() && sources.find_app && (path = sources.find_app(id))) {
        found = id;
        break;
      }
    if (!path) path = std::string(u.path);
    // With an error code, exists reports a failed check as false instead of throwing, so the
    // shortcut is merely not offered.
    std::error_code ec;
    if (std::filesystem::exists(*path, ec)) {
      out.shortcut_icons.emplace(u.key, icon_url(*path));
      // Only what is installed is offered, under its own name.
      std::optional<std::string> name;
      if (!found.empty() && sources.app_name) name = sources.app_name(found);
      out.shortcut_names.emplace(u.key, name.value_or(""));
    }
    allowed.insert(std::move(*path));
  }
  {
    // The whole set is replaced, so paths from an earlier sample that are not in this one are no
    // longer allowed. This lock is separate from the sampling lock and held just for the move, so
    // other users of the list do not wait for the readings.
    std::lock_guard lock(gadget.icons.paths_mu);
    gadget.icons.paths = std::move(allowed);
  }
  return out;
}

}  // namespace metrics
}  // namespace vantu::gadget
