// The gadget's readings over scripted system figures: processor arithmetic, the pause rule, what a request
// selects, clusters, temperature, process rows, network and disk rules, the memory formula and the reply's text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "src/app/desktop_entries.hpp"
#include "src/desktop/metrics.hpp"
#include "tests/support/fake_system_metrics.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::gadget {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using platform::CpuTicks;
using testing::FakeSystemMetrics;

// Drives the gadget without a real machine or real time. A test scripts the system figures, moves
// the clock and takes a sample. The Gadget lives as long as the Rig, so earlier ticks, history,
// the first graphics reading and the cached clusters carry over from one sample to the next; a
// case that must start with no past needs a Rig of its own. The three lookups stay empty functions
// unless a test sets them.
struct Rig {
  FakeSystemMetrics system;
  ManualClock clock;
  Gadget gadget;
  GadgetSettings settings = default_settings();
  std::function<std::optional<std::string>(std::string_view)> find_app;
  std::function<std::optional<std::string>(std::string_view, std::string_view)> app_of_process;
  std::function<std::optional<std::string>(std::string_view)> app_name;

  // The sources are bundled afresh for each call, so a lookup or setting changed between two
  // samples takes effect in the next. Without a request, the settings choose the modules and the
  // process count.
  GadgetSample sample(std::optional<SampleRequest> request = std::nullopt) {
    return metrics::collect_sample(gadget, {system, clock, find_app, app_of_process, app_name}, settings, request);
  }
  // Goes straight to machine_info, which is given no clock, so elapsed time plays no part in these
  // readings.
  std::optional<CpuReading> cpu(bool with_history = true) { return machine_info(gadget.sampler, system, with_history); }
  // Returns a copy made under the lock, so a test can look through the paths without holding
  // paths_mu.
  std::set<std::string, std::less<>> allowed() {
    std::lock_guard lock(gadget.icons.paths_mu);
    return gadget.icons.paths;
  }
};

// Leaving out the count is not the same as asking for 0: without one the settings' count applies.
SampleRequest request(std::vector<std::string> modules, std::optional<std::uint8_t> processes = std::nullopt) {
  return {std::move(modules), processes};
}

// The start time comes last here but second in ProcessStat. Its default of 1 makes a pid repeated
// in two samples the same process; a test passes another value to stand for a reused pid.
platform::ProcessStat process(std::int64_t pid, std::string name, std::uint64_t cpu_time = 0,
                              std::uint64_t resident = 0, std::uint64_t start = 1) {
  return {pid, start, std::move(name), resident, cpu_time};
}

TEST(MachineInfoTest, ProcessorPercentagesFromTickDifferences) {
  struct Case {
    const char* name;
    std::optional<std::vector<CpuTicks>> before;
    std::vector<CpuTicks> now;
    std::vector<float> cores;
    float user, system, total;
  };
  // CpuTicks is {user, system, idle, nice}.
  const Case cases[] = {
      {"per core, nice counts as user",
       std::vector<CpuTicks>{{100, 50, 850, 0}, {200, 0, 800, 0}},
       {{150, 70, 900, 10}, {200, 0, 900, 0}},
       {80.0f * 100 / 130, 0.0f},
       60.0f * 100 / 230,
       20.0f * 100 / 230,
       80.0f * 100 / 230},
      {"a counter gone backwards counts 0",
       std::vector<CpuTicks>{{500, 100, 1000, 0}},
       {{400, 150, 1050, 0}},
       {50.0f},
       0.0f,
       50.0f,
       50.0f},
      {"a processor-count change measures since start-up",
       std::vector<CpuTicks>{{500, 100, 1000, 0}},
       {{30, 10, 60, 0}, {0, 0, 100, 0}},
       {40.0f, 0.0f},
       15.0f,
       5.0f,
       20.0f},
      {"no earlier reading measures since start-up",
       std::nullopt,
       {{30, 10, 60, 0}, {0, 0, 100, 0}},
       {40.0f, 0.0f},
       15.0f,
       5.0f,
       20.0f},
      {"fully busy is 100", std::nullopt, {{60, 40, 0, 0}}, {100.0f}, 60.0f, 40.0f, 100.0f},
      {"nothing counted is 0", std::nullopt, {{0, 0, 0, 0}, {0, 0, 0, 0}}, {0.0f, 0.0f}, 0.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // The reference is set directly instead of by a first sample, so a case can also begin with no
    // reference or with one for another number of processors.
    rig.gadget.sampler.previous_ticks = c.before;
    rig.system.ticks = c.now;
    auto r = rig.cpu(false);
    ASSERT_TRUE(r);
    // The sizes must agree before the loop indexes both lists, so a mismatch stops the test here.
    ASSERT_EQ(r->cores.size(), c.cores.size());
    for (std::size_t i = 0; i < c.cores.size(); ++i) EXPECT_FLOAT_EQ(r->cores[i], c.cores[i]) << i;
    EXPECT_FLOAT_EQ(r->user, c.user);
    EXPECT_FLOAT_EQ(r->system, c.system);
    EXPECT_FLOAT_EQ(r->total, c.total);
    EXPECT_LE(r->total, 100.0f);
    EXPECT_TRUE(r->history.empty()) << "the title thread's reading keeps no history";
    EXPECT_EQ(rig.gadget.sampler.previous_ticks, c.now) << "the new ticks are the next reference";
  }

  // No ticks are scripted here, and unreadable ticks must give no reading at all, not one full of
  // zeros.
  Rig unreadable;
  EXPECT_FALSE(unreadable.cpu());
}

TEST(CollectSampleTest, APauseOfMoreThanTenWholeSecondsStartsOver) {
  struct Step {
    const char* name;
    std::chrono::seconds after;          // since the reading before
    std::uint64_t busy, idle, received;  // one processor, one interface sending a tenth of what it receives
    std::size_t history;
    float core;
    std::uint64_t down, up;
  };
  // The second step gains 100 busy and 100 idle ticks, so 50 %, and 4000 bytes in 2 seconds, so
  // 2000 a second. The third gains only busy ticks, so 100 %, and 1000 bytes in 10 seconds. After
  // 15 seconds the core shows 400 of 1000 since start-up, 40 %; the difference from the step
  // before would have been 100 of 500, 20 %.
  const Step steps[] = {
      {"the first reading has no rates", 0s, 100, 100, 1000, 1, 50.0f, 0, 0},
      {"2 seconds on: over those 2 seconds", 2s, 200, 200, 5000, 2, 50.0f, 2000, 200},
      {"exactly 10 seconds is no pause", 10s, 300, 200, 6000, 3, 100.0f, 100, 10},
      {"15 seconds: a new history, use since start-up, no rates", 15s, 400, 600, 9000, 1, 40.0f, 0, 0},
      {"the next reading has rates again", 1s, 400, 700, 10000, 2, 0.0f, 1000, 100},
  };
  // One Rig serves all the steps, because each is measured against the one before; their order
  // matters.
  Rig rig;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    // The clock moves before the reading, so the gap belongs to the reading that follows it.
    rig.clock.advance(step.after);
    rig.system.ticks = std::vector<CpuTicks>{{step.busy, 0, step.idle, 0}};
    rig.system.interface_list = {{"en0", step.received, step.received / 10}};
    Sample s = rig.sample(request({"cpu", "network"})).sample;
    ASSERT_TRUE(s.cpu && s.network);
    // A pause empties the history before the new pair is added, which is why the count drops to 1
    // and not to 0.
    EXPECT_EQ(s.cpu->history.size(), step.history);
    EXPECT_FLOAT_EQ(s.cpu->cores[0], step.core);
    EXPECT_EQ(s.network->down, step.down);
    EXPECT_EQ(s.network->up, step.up);
    // The total is the interface's own running counter, so a pause resets the rates but not this
    // figure.
    EXPECT_EQ(s.network->total_down, step.received);
  }
}

TEST(CollectSampleTest, HistoryKeepsTheLastSixtyPairs) {
  Rig rig;
  // The readings are 2 seconds apart, well under the pause limit, so nothing clears the history on
  // the way. With the one after the loop there are 62 readings, and only the cap can bring the
  // size to 60.
  for (std::uint64_t i = 1; i <= 61; ++i) {
    rig.system.ticks = std::vector<CpuTicks>{{i * 10, 0, i * 30, 0}};
    (void)rig.sample(request({"cpu"}));
    rig.clock.advance(2s);
  }
  auto last = rig.sample(request({"cpu"}));
  EXPECT_EQ(last.sample.cpu->history.size(), 60u);
}

TEST(CollectSampleTest, WhatTheRequestOrTheSettingsSelect) {
  Rig rig;
  // Processor, memory, graphics and disk figures are all readable in this test, so a field missing
  // from a sample means it was not selected.
  rig.system.ticks = std::vector<CpuTicks>{{1, 1, 1, 0}, {1, 1, 1, 0}};
  rig.system.vm = platform::VmCounts{4096, 1 << 30};
  rig.system.graphics = platform::GpuStats{.utilization = 12};
  rig.system.disk_list = {{"/", "", 100, 50, false, false}};
  // Memory grows with the pid, which puts pid 20 first by memory. Twenty processes are more than
  // any count allowed, so a list of eight shows the cap and not a shortage of rows.
  for (int pid = 1; pid <= 20; ++pid) rig.system.process_list.push_back(process(pid, "p", 0, pid * 1000));

  // Without a request: the modules switched on, in the settings' order.
  GadgetSample settings = rig.sample();
  // The disk module is off in the default settings, so it is missing here and its rows stay empty
  // below.
  EXPECT_EQ(settings.modules, (std::vector<std::string>{"cpu", "memory", "gpu", "network", "battery", "system"}));
  EXPECT_EQ(settings.top_processes, 5);
  EXPECT_TRUE(settings.sample.cpu && settings.sample.memory && settings.sample.gpu && settings.sample.network);
  EXPECT_EQ(settings.sample.by_cpu.size(), 5u);
  EXPECT_TRUE(settings.sample.disks.empty());

  GadgetSample disks = rig.sample(request({"disk", "fan", "disk"}));
  // An unknown name is dropped, while a repeated one is echoed twice. The repeat does not read the
  // disks twice into the sample: there is still one row.
  EXPECT_EQ(disks.modules, (std::vector<std::string>{"disk", "disk"}));
  EXPECT_EQ(disks.top_processes, 5) << "the settings' count, though no processes are listed";
  EXPECT_FALSE(disks.sample.cpu || disks.sample.memory || disks.sample.gpu || disks.sample.network);
  EXPECT_TRUE(disks.sample.by_cpu.empty() && disks.sample.by_memory.empty());
  EXPECT_EQ(disks.sample.disks.size(), 1u);

  GadgetSample twenty = rig.sample(request({"cpu", "memory", "disk", "fan"}, 20));
  EXPECT_EQ(twenty.modules, (std::vector<std::string>{"cpu", "memory", "disk"}));
  // The 20 asked for is cut to 8, and the reply states the count used, not the count requested.
  EXPECT_EQ(twenty.top_processes, 8);
  EXPECT_EQ(twenty.sample.by_cpu.size(), 8u);
  ASSERT_EQ(twenty.sample.by_memory.size(), 8u);
  EXPECT_EQ(twenty.sample.by_memory.front().pid, 20);

  // An explicit 0 is honoured as no rows and does not fall back on the settings' 5.
  EXPECT_EQ(rig.sample(request({"memory"}, 0)).sample.by_memory.size(), 0u);

  // Settings with cpu and memory off list no processes, but still say the settings' count; more than eight
  // stored is eight.
  rig.settings.modules = {{"cpu", false}, {"memory", false}};
  rig.settings.top_processes = 12;
  GadgetSample off = rig.sample();
  EXPECT_EQ(off.modules, (std::vector<std::string>{"gpu", "network", "disk", "battery", "system"}));
  EXPECT_EQ(off.top_processes, 8);
  EXPECT_TRUE(off.sample.by_cpu.empty());
  EXPECT_FALSE(off.sample.cpu);
}

TEST(CollectSampleTest, LoadUptimeAndTheStartInstant) {
  Rig rig;
  rig.clock.set_wall(WallTime{std::chrono::milliseconds{1'700'000'123'456}});
  rig.system.boot = 1'699'999'000;
  Sample s = rig.sample(request({})).sample;
  EXPECT_EQ(s.at, 1'700'000'123'456);
  // Wall time is in milliseconds and boot time in seconds: 1'700'000'123 less 1'699'999'000 is
  // 1123, with the 456 ms dropped.
  EXPECT_EQ(s.uptime, 1123u);
  // No load is scripted in this test, so these are the figures the fake starts with; they must
  // come through in the same order.
  EXPECT_EQ(s.load, (std::array<double, 3>{0.5, 0.25, 0.125}));

  // Uptime is unsigned, so a plain subtraction would wrap to a huge number; it is held at 0
  // instead.
  rig.system.boot = 1'800'000'000;
  EXPECT_EQ(rig.sample(request({})).sample.uptime, 0u) << "a boot time ahead of the clock is no negative uptime";
}

TEST(MachineInfoTest, ClustersOnlyWhenBothKindsAddUpToTheProcessors) {
  struct Case {
    const char* name;
    platform::CoreClusters clusters;
    std::size_t processors;
    std::optional<Cluster> efficiency, performance;
  };
  // A range is a first processor and a count, with efficiency before performance. In the first
  // case processors 0 to 5 are the busy ones, so performance reads 100 and efficiency 0. In the
  // second, 4 + 6 is 10, not 12. In the last, the counts do add up to 10, but a run of 4 from
  // processor 8 would end at 12, so the sum alone is not enough.
  const Case cases[] = {
      {"performance cores first",
       {platform::CoreRange{6, 4}, platform::CoreRange{0, 6}},
       10,
       Cluster{6, 4, 0.0f},
       Cluster{0, 6, 100.0f}},
      {"4 + 6 with 12 processors", {platform::CoreRange{0, 4}, platform::CoreRange{4, 6}}, 12, {}, {}},
      {"only one kind", {std::nullopt, platform::CoreRange{0, 10}}, 10, {}, {}},
      {"a run past the last processor", {platform::CoreRange{8, 4}, platform::CoreRange{0, 6}}, 10, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.system.clusters = c.clusters;
    std::vector<CpuTicks> ticks;
    // The first six processors are fully busy and the rest idle, so a cluster averaged over the
    // wrong range shows a figure between 0 and 100.
    for (std::size_t i = 0; i < c.processors; ++i)
      ticks.push_back(i < 6 ? CpuTicks{100, 0, 0, 0} : CpuTicks{0, 0, 100, 0});
    rig.system.ticks = ticks;
    auto r = rig.cpu();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->efficiency.has_value(), c.efficiency.has_value());
    ASSERT_EQ(r->performance.has_value(), c.performance.has_value());
    // The table gives either both clusters or neither, so testing one is enough before reading
    // both.
    if (c.efficiency) {
      EXPECT_EQ(r->efficiency->start, c.efficiency->start);
      EXPECT_EQ(r->efficiency->count, c.efficiency->count);
      EXPECT_FLOAT_EQ(r->efficiency->usage, c.efficiency->usage);
      EXPECT_EQ(r->performance->start, c.performance->start);
      EXPECT_EQ(r->performance->count, c.performance->count);
      EXPECT_FLOAT_EQ(r->performance->usage, c.performance->usage);
    }
    (void)rig.cpu();
    // Two readings have been taken by now. The count stays at 1 in the refused cases too, so an
    // unusable answer is not asked for again.
    EXPECT_EQ(rig.system.cluster_reads, 1) << "read once";
    EXPECT_EQ(rig.system.brand_reads, 1) << "read once";
    EXPECT_EQ(r->brand, "Test Processor");
  }
}

TEST(MachineInfoTest, TemperatureFromTheProcessorSensors) {
  struct Case {
    const char* name;
    std::vector<platform::TemperatureSensor> sensors;
    std::optional<float> want;
  };
  // Names match whatever their case. Sensors named TDie come first, and the CPU ones are used only
  // when no TDie reading is in range: 50 and 60 average to 55 without the cpu sensor's 20. Values
  // out of range and sensors without a value are dropped before the mean, so a lone TDie at 5
  // gives way to 47.5. With no matching name there is no temperature, even if other sensors have
  // readings.
  const Case cases[] = {
      {"TDie before CPU", {{"TDie", 55.0}, {"CPU Proximity", 48.0}}, 55.0f},
      {"a reading out of range left out", {{"CPU Proximity", 48.0}, {"CPU core", 200.0}}, 48.0f},
      {"the mean of the matching ones", {{"Tdie", 50.0}, {"tdie2", 60.0}, {"cpu", 20.0}}, 55.0f},
      {"no TDie in range falls back on CPU", {{"Tdie", 5.0}, {"cpu_thermal", 47.5}}, 47.5f},
      {"a sensor without a reading", {{"Tdie", std::nullopt}, {"CPU", 41.0}}, 41.0f},
      {"no processor sensor", {{"Package id 0", 60.0}, {"edge", 50.0}}, std::nullopt},
      {"no sensors", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    // The ticks have to be readable, since without them there is no reading to carry a
    // temperature.
    rig.system.ticks = std::vector<CpuTicks>{{1, 1, 1, 1}};
    rig.system.sensors = c.sensors;
    auto r = rig.cpu();
    ASSERT_TRUE(r);
    ASSERT_EQ(r->temperature.has_value(), c.want.has_value());
    if (c.want) {
      EXPECT_FLOAT_EQ(*r->temperature, *c.want);
    }
  }
}

TEST(CollectSampleTest, ProcessIconsFromTheDesktopEntriesOfTheirApplications) {
  testing::TempDir dir;
  const fs::path apps = dir.path() / "applications";
  // The Exec line names the same path as the running executable, which is enough for a match.
  testing::write_file(
      apps / "firefox-esr.desktop",
      "[Desktop Entry]\nType=Application\nName=Firefox ESR\nExec=/usr/lib/firefox-esr/firefox-esr %u\n");
  // The running file is /usr/share/code/Code while Exec says only code, so this entry has to be
  // found by its StartupWMClass.
  testing::write_file(apps / "code.desktop",
                      "[Desktop Entry]\nType=Application\nName=Code\nExec=code\nStartupWMClass=Code\n");
  // The directory is scanned once, so both files must be written before this point.
  const auto entries = desktop_entries::scan({apps});
  Rig rig;
  rig.app_of_process = [&](std::string_view exe, std::string_view name) -> std::optional<std::string> {
    if (const auto* e = desktop_entries::for_process(entries, exe, name)) return e->path.string();
    return std::nullopt;
  };
  rig.system.executables = {
      {20, "/usr/lib/firefox-esr/firefox-esr"}, {21, "/usr/share/code/Code"}, {22, "/usr/bin/bash"}};
  // Memory falls from one process to the next, which fixes the row order that the index checks
  // below rely on.
  rig.system.process_list = {process(20, "firefox-esr", 0, 3000), process(21, "Code", 0, 2000),
                             process(22, "bash", 0, 1000)};
  const auto rows = rig.sample(request({"memory"}, 3)).sample.by_memory;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "firefox-esr") << "the process keeps its own name";
  EXPECT_EQ(rows[0].icon, icon_url((apps / "firefox-esr.desktop").string())) << "by the executable";
  EXPECT_EQ(rows[1].icon, icon_url((apps / "code.desktop").string())) << "by the window class";
  EXPECT_FALSE(rows[2].icon) << "no application";
  // Putting an icon address into a row also enters its path in the allowed set.
  EXPECT_TRUE(rig.allowed().contains((apps / "firefox-esr.desktop").string()));
}

TEST(CollectSampleTest, ProcessRowsNamesIconsAndOrder) {
  Rig rig;
  // Pid 13 has no executable here, as with a kernel thread, and must still be handled when it is
  // listed.
  rig.system.executables = {
      {10, "/Applications/Safari.app/Contents/MacOS/Safari"},
      {11, "/Applications/Xcode.app/Contents/Developer/Applications/Simulator.app/Contents/MacOS/Simulator"},
      {12, "/usr/libexec/gnome-shell-calendar-server"},
  };
  // Listed with the highest pid first, so the ascending order expected below can come only from
  // sorting.
  rig.system.process_list = {process(13, "kworker/0:1", 0, 0), process(12, "gnome-shell-cal", 500, 3000),
                             process(11, "Simulator", 300, 1000), process(10, "WebContent", 100, 3000)};
  // Three rows are asked for out of four processes, so on the first reading the tie-break leaves
  // out pid 13.
  const SampleRequest two = request({"cpu"}, 3);

  GadgetSample first = rig.sample(two);
  std::vector<std::int64_t> pids;
  for (const auto& r : first.sample.by_cpu) pids.push_back(r.pid);
  EXPECT_EQ(pids, (std::vector<std::int64_t>{10, 11, 12})) << "all at 0 on the first reading: ties by pid";
  for (std::int64_t pid : rig.system.executable_reads) EXPECT_NE(pid, 13) << "the executable only for rows kept";

  const auto& safari = first.sample.by_cpu[0];
  // The process calls itself WebContent, but its executable is Safari's own, and the row takes
  // that name.
  EXPECT_EQ(safari.name, "Safari");
  EXPECT_EQ(safari.icon, "vantu://localhost/__vantu/gadget/icon?path=%2FApplications%2FSafari.app");
  const auto& simulator = first.sample.by_cpu[1];
  EXPECT_EQ(simulator.name, "Simulator") << "a helper keeps its own name";
  // The path holds two bundles, Simulator.app inside Xcode.app. The icon comes from the outer one,
  // although the name stays that of the inner program.
  EXPECT_EQ(simulator.icon, "vantu://localhost/__vantu/gadget/icon?path=%2FApplications%2FXcode.app");
  const auto& calendar = first.sample.by_cpu[2];
  EXPECT_EQ(calendar.name, "gnome-shell-calendar-server") << "the kernel's 15 bytes, finished by the executable";
  EXPECT_FALSE(calendar.icon);
  EXPECT_TRUE(rig.allowed().contains("/Applications/Safari.app"));
  EXPECT_TRUE(rig.allowed().contains("/Applications/Xcode.app"));

  // Two seconds on: 100 ticks a second is one processor; pid 12 was started afresh under the same number.
  rig.clock.advance(2s);
  // Pid 10 goes from 100 to 200 ticks in 2 seconds: 50 a second, so 50 %. Pid 11 gains 20, so 10
  // %. Pid 12 would gain 400, or 200 %, and come first, but its start time is now 99 instead of 1,
  // so the earlier ticks belong to another process and are not used.
  rig.system.process_list = {process(13, "kworker/0:1", 0, 0), process(12, "gnome-shell-cal", 900, 3000, 99),
                             process(11, "Simulator", 320, 1000), process(10, "WebContent", 200, 3000)};
  GadgetSample second = rig.sample(two);
  ASSERT_EQ(second.sample.by_cpu.size(), 3u);
  EXPECT_EQ(second.sample.by_cpu[0].pid, 10);
  EXPECT_FLOAT_EQ(second.sample.by_cpu[0].cpu, 50.0f);
  EXPECT_EQ(second.sample.by_cpu[1].pid, 11);
  EXPECT_FLOAT_EQ(second.sample.by_cpu[1].cpu, 10.0f);
  EXPECT_EQ(second.sample.by_cpu[2].pid, 12);
  EXPECT_FLOAT_EQ(second.sample.by_cpu[2].cpu, 0.0f) << "a reused pid starts at 0";

  std::vector<std::int64_t> by_memory;
  // Pids 10 and 12 both hold 3000, so the lower pid goes first. Asking for eight when there are
  // four simply gives four.
  for (const auto& r : rig.sample(request({"memory"}, 8)).sample.by_memory) by_memory.push_back(r.pid);
  EXPECT_EQ(by_memory, (std::vector<std::int64_t>{10, 12, 11, 13}));
}

TEST(CollectSampleTest, NetworkCountsEthernetWirelessAndMobileInterfacesOnly) {
  Rig rig;
  const std::vector<std::string> counted = {"en0", "enp3s0", "eth0", "wlp2s0", "wlan0", "wwan0", "pdp_ip0"};
  const std::vector<std::string> left_out = {"lo",     "tun0",    "utun3",    "awdl0",  "bridge0",
                                             "virbr0", "br-1f2e", "veth12ab", "docker0"};
  for (const auto& name : counted) rig.system.interface_list.push_back({name, 1000, 10});
  // Each excluded interface carries far more traffic than the counted ones together, so letting in
  // even one would upset both totals. The seven counted add up to 7000 and 70.
  for (const auto& name : left_out) rig.system.interface_list.push_back({name, 1'000'000, 1'000'000});
  auto n = rig.sample(request({"network"})).sample.network;
  ASSERT_TRUE(n);
  EXPECT_EQ(n->total_down, 1000u * counted.size());
  EXPECT_EQ(n->total_up, 10u * counted.size());
}

TEST(CollectSampleTest, DiskRowsAndTheirNames) {
  Rig rig;
  // The fields are mount point, label, total, available, removable and read-only. The second
  // Backup is dropped although its free space differs, 1400 against 1500, because name and total
  // size alone decide what is a duplicate; the first one listed stays. Without a label the name is
  // the last part of the mount point, spaces included.
  rig.system.disk_list = {
      {"/", "", 500, 100, false, false},
      {"/media/ann/Backup", "", 2000, 1500, true, false},
      {"/media/ann/Old", "", 800, 800, true, true},   // read-only
      {"/mnt/Backup", "", 2000, 1400, false, false},  // the same name and size again
      {"/run/media/ann/My Disk", "", 64, 32, true, false},
  };
  auto rows = rig.sample(request({"disk"})).sample.disks;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "/") << "a root without a label";
  EXPECT_EQ(rows[1].name, "Backup");
  EXPECT_EQ(rows[1].mount, "/media/ann/Backup");
  EXPECT_EQ(rows[1].total, 2000u);
  EXPECT_EQ(rows[1].available, 1500u);
  EXPECT_TRUE(rows[1].removable);
  EXPECT_EQ(rows[2].name, "My Disk");

  // A label takes precedence, even over the plain slash used for the root.
  rig.system.disk_list = {{"/", "Debian", 500, 100, false, false}};
  EXPECT_EQ(rig.sample(request({"disk"})).sample.disks.at(0).name, "Debian");
}

TEST(MetricsTest, MemoryFromPageCounts) {
  FakeSystemMetrics system;
  EXPECT_FALSE(metrics::memory(system)) << "unreadable statistics";

  // Counts are in pages, while total and swap are already bytes. App memory is internal less
  // purgeable, 3000 - 500 = 2500 pages. Used adds wired and compressed, 1000 + 2500 + 100 = 3600.
  // Cached is external plus purgeable, 2000 + 500 = 2500. No free count is given here, so free is
  // the total less used.
  platform::VmCounts vm;
  vm.page_size = 2048;  // counted as 4096
  vm.total = 64ull << 20;
  vm.wired = 1000;
  vm.internal = 3000;
  vm.purgeable = 500;
  vm.external = 2000;
  vm.compressed = 100;
  vm.page_ins = 10;
  // Half the 64-bit range times 4096 does not fit, and a wrapped product would look like a small,
  // believable figure.
  vm.page_outs = std::numeric_limits<std::uint64_t>::max() / 2;
  vm.swap_total = 8000;
  vm.swap_used = 3000;
  system.vm = vm;
  auto m = metrics::memory(system);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->total, 64ull << 20);
  EXPECT_EQ(m->wired, 1000u * 4096);
  EXPECT_EQ(m->app, 2500u * 4096);
  EXPECT_EQ(m->compressed, 100u * 4096);
  EXPECT_EQ(m->used, 3600u * 4096);
  EXPECT_EQ(m->free, (64ull << 20) - 3600u * 4096);
  EXPECT_EQ(m->cached, 2500u * 4096);
  EXPECT_EQ(m->page_ins, 10u * 4096);
  EXPECT_EQ(m->page_outs, std::numeric_limits<std::uint64_t>::max()) << "overflow is the largest value";
  EXPECT_EQ(m->swap_total, 8000u);
  EXPECT_EQ(m->swap_used, 3000u);
  // Neither a free level nor a pressure code has been set yet, so both stay absent and do not read
  // as 0 or normal.
  EXPECT_FALSE(m->pressure);
  EXPECT_FALSE(m->pressure_level);

  // The total is 1000 bytes and used is still 3600 pages; an unsigned difference would wrap.
  system.vm->total = 1000;  // less than used
  EXPECT_EQ(metrics::memory(system)->free, 0u);

  // A system that counts its free pages apart from its caches: those are free, the caches are not.
  platform::VmCounts kinds;
  kinds.page_size = 4096;
  kinds.total = 100u * 4096;
  kinds.internal = 30;
  kinds.external = 50;
  kinds.free = 20;
  system.vm = kinds;
  m = metrics::memory(system);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->app, 30u * 4096);
  EXPECT_EQ(m->used, 30u * 4096);
  EXPECT_EQ(m->cached, 50u * 4096);
  EXPECT_EQ(m->free, 20u * 4096);
  EXPECT_EQ(m->wired + m->compressed, 0u);

  struct Level {
    std::optional<std::int64_t> free_level;
    std::optional<int> code;
    std::optional<std::uint32_t> pressure;
    std::optional<std::string> level;
  };
  // Pressure is 100 less the free level, so 40 gives 60, and a level of 101 is held at 0. The word
  // comes from the code alone: 2 is warn, 4 is critical, and an unknown 3 reads as normal, whereas
  // no code at all gives no word. Neither figure depends on the other.
  const Level levels[] = {
      {40, 1, 60, "normal"},
      {0, 2, 100, "warn"},
      {101, 4, 0, "critical"},
      {100, 3, 0, "normal"},
      {1, std::nullopt, 99, std::nullopt},
  };
  for (const Level& l : levels) {
    system.vm->free_level = l.free_level;
    system.vm->pressure_code = l.code;
    auto r = metrics::memory(system);
    EXPECT_EQ(r->pressure, l.pressure) << *l.free_level;
    EXPECT_EQ(r->pressure_level, l.level) << *l.free_level;
  }
}

TEST(MetricsTest, GraphicsAndBatteryReadingsAreClamped) {
  FakeSystemMetrics system;
  EXPECT_FALSE(metrics::gpu(system));
  system.graphics = platform::GpuStats{.model = std::nullopt, .utilization = std::nullopt};
  EXPECT_FALSE(metrics::gpu(system)) << "no utilisation, no reading";
  // Every figure is out of range. Percentages are held to 0 to 100, negative memory becomes 0, and
  // 1e12 cores stop at the largest 32-bit value. The tiler figure is not given, so it stays absent
  // and is not turned into 0.
  system.graphics = platform::GpuStats{.utilization = 150, .renderer = -3, .memory_used = -5, .cores = 1e12};
  auto g = metrics::gpu(system);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->utilization, 100.0f);
  EXPECT_EQ(g->renderer, 0.0f);
  EXPECT_FALSE(g->tiler);
  EXPECT_EQ(g->memory_used, 0u);
  EXPECT_EQ(g->cores, 4294967295u);

  struct Case {
    const char* name;
    std::optional<platform::BatteryStats> stats;
    std::optional<float> percent;
    std::optional<std::uint32_t> minutes;
  };
  // Without a maximum the current figure is already a percent. With one it is a share: 3000 of
  // 6000 is 50, and 7000 of 6000 is cut to 100. A maximum of 0 counts as 100, which avoids a
  // division by zero and leaves 30 as 30. Minutes lose their fraction, 90.7 to 90, and a negative
  // estimate means none.
  const Case cases[] = {
      {"no battery", std::nullopt, std::nullopt, std::nullopt},
      {"no charge figure", platform::BatteryStats{}, std::nullopt, std::nullopt},
      {"a percent", platform::BatteryStats{.current = 57, .minutes = 90.7}, 57.0f, 90u},
      {"charge of full", platform::BatteryStats{.current = 3000, .max = 6000}, 50.0f, std::nullopt},
      {"over full", platform::BatteryStats{.current = 7000, .max = 6000}, 100.0f, std::nullopt},
      {"a full charge of 0 counts as 100", platform::BatteryStats{.current = 30, .max = 0}, 30.0f, std::nullopt},
      {"no time estimate", platform::BatteryStats{.current = 80, .minutes = -1}, 80.0f, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    system.power = c.stats;
    auto b = metrics::battery(system);
    ASSERT_EQ(b.has_value(), c.percent.has_value());
    // Cases without a percent end here, since there is no reading to look into.
    if (!b) continue;
    EXPECT_FLOAT_EQ(b->percent, *c.percent);
    EXPECT_EQ(b->minutes, c.minutes);
  }
}

TEST(CollectSampleTest, TheFirstGraphicsReadingFixesModelAndCores) {
  Rig rig;
  rig.system.graphics = platform::GpuStats{.model = "Radeon", .utilization = 10, .cores = 16};
  EXPECT_EQ(rig.sample(request({"gpu"})).sample.gpu->name, "Radeon");
  // The second reading names neither model nor cores. Both are filled in from the first, while
  // utilisation is the new 20 and not the remembered 10.
  rig.system.graphics = platform::GpuStats{.utilization = 20};
  auto g = rig.sample(request({"gpu"})).sample.gpu;
  ASSERT_TRUE(g);
  EXPECT_EQ(g->name, "Radeon");
  EXPECT_EQ(g->cores, 16u);
  EXPECT_EQ(g->utilization, 20.0f);

  // The first reading here has no model, and remembering that gap must not hide a name that
  // arrives later.
  Rig none_first;
  none_first.system.graphics = platform::GpuStats{.utilization = 5};
  (void)none_first.sample(request({"gpu"}));
  none_first.system.graphics = platform::GpuStats{.model = "Later", .utilization = 5};
  EXPECT_EQ(none_first.sample(request({"gpu"})).sample.gpu->name, "Later") << "a reading's own name stands";
}

TEST(IconUrlTest, PathsAreFormEncoded) {
  EXPECT_EQ(icon_url("/Applications/Safari.app"),
            "vantu://localhost/__vantu/gadget/icon?path=%2FApplications%2FSafari.app");
  // Form encoding writes a space as a plus sign, not as %20, and each slash as %2F.
  EXPECT_EQ(icon_url("/System/Applications/Utilities/Activity Monitor.app"),
            "vantu://localhost/__vantu/gadget/icon?path=%2FSystem%2FApplications%2FUtilities%2FActivity+Monitor.app");
}

TEST(CollectSampleTest, UtilityIconsForTheApplicationsInstalledAndAllPathsAllowed) {
  testing::TempDir dir;
  const auto terminal = (dir.path() / "org.gnome.Console.desktop").string();
  testing::write_file(terminal, "[Desktop Entry]\n");
  Rig rig;
  // Two ids are found, but only the terminal's file was written; the path given for the other
  // leads to nothing.
  rig.find_app = [&](std::string_view id) -> std::optional<std::string> {
    if (id == "org.gnome.Console.desktop") return terminal;
    if (id == "org.kde.ksystemlog.desktop") return (dir.path() / "gone.desktop").string();
    return std::nullopt;
  };
  GadgetSample s = rig.sample(request({}));
  // A path that leads to no file gets no icon, so only the terminal is offered.
  EXPECT_EQ(s.shortcut_icons, (std::map<std::string, std::string>{{"terminal", icon_url(terminal)}}));
  EXPECT_EQ(s.shortcut_names, (std::map<std::string, std::string>{{"terminal", ""}})) << "no name given: none";
  auto allowed = rig.allowed();
  // The set holds more than the icons offered: the two paths found, including the one without a
  // file, and three others, one of them Activity Monitor's.
  EXPECT_EQ(allowed.size(), 5u);
  EXPECT_TRUE(allowed.contains(terminal));
  EXPECT_TRUE(allowed.contains((dir.path() / "gone.desktop").string()));
  EXPECT_TRUE(allowed.contains("/System/Applications/Utilities/Activity Monitor.app"));
}

TEST(CollectSampleTest, OnlyTheUtilitiesInstalledAreOfferedUnderTheirOwnNames) {
  testing::TempDir dir;
  // desktop-file id → the name it goes by; each installed as a file.
  const std::map<std::string, std::string, std::less<>> named{{"gnome-system-monitor.desktop", "시스템 감시"},
                                                              {"org.kde.konsole.desktop", "Konsole"},
                                                              {"xfce4-terminal.desktop", "Xfce Terminal"},
                                                              {"org.gnome.DiskUtility.desktop", "디스크"},
                                                              {"gparted.desktop", "GParted"}};
  // All five files exist in every case. What counts as installed is decided by find_app alone,
  // which answers only for the ids of the case.
  for (const auto& [id, name] : named) testing::write_file((dir.path() / id).string(), "[Desktop Entry]\n");
  using Names = std::map<std::string, std::string>;
  // installed ids → the tools offered, with the name of the first installed id of each
  const std::pair<std::vector<std::string>, Names> cases[] = {
      {{}, {}},
      {{"gnome-system-monitor.desktop", "org.gnome.DiskUtility.desktop"},
       {{"activity-monitor", "시스템 감시"}, {"disk-utility", "디스크"}}},
      {{"xfce4-terminal.desktop", "org.kde.konsole.desktop"}, {{"terminal", "Konsole"}}},
      {{"gparted.desktop"}, {{"disk-utility", "GParted"}}},
  };
  for (const auto& c : cases) {
    const std::vector<std::string>& installed = c.first;
    const Names& want = c.second;
    Rig rig;
    rig.find_app = [&](std::string_view id) -> std::optional<std::string> {
      if (std::find(installed.begin(), installed.end(), id) == installed.end()) return std::nullopt;
      return (dir.path() / id).string();
    };
    rig.app_name = [&](std::string_view id) -> std::optional<std::string> {
      auto it = named.find(id);
      return it == named.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
    GadgetSample s = rig.sample(request({}));
    EXPECT_EQ(s.shortcut_names, want) << ::testing::PrintToString(installed);
    // Every wanted key is present and the sizes are equal, so the icons cover exactly the tools
    // that have names.
    for (const auto& [key, name] : want) EXPECT_TRUE(s.shortcut_icons.contains(key)) << key;
    EXPECT_EQ(s.shortcut_icons.size(), want.size());
    EXPECT_EQ(to_json(s)["shortcutNames"].size(), want.size());
  }
}

TEST(SampleJsonTest, KeysInOrderAbsentFiguresNullOrLeftOut) {
  GadgetSample bare;
  bare.modules = {"cpu"};
  bare.top_processes = 5;
  bare.sample.at = 1'700'000'000'000;
  CpuReading cpu;
  cpu.total = cpu.user = 12.3f;
  // JSON has no NaN or infinity, so this core and the infinite load below are written as null,
  // keeping their places in the list.
  cpu.cores = {12.3f, std::numeric_limits<float>::quiet_NaN()};
  cpu.history = {{12.3f, 0.0f}};
  cpu.brand = "X";
  bare.sample.cpu = cpu;
  // The path /A.app appears nowhere in the expected text; only the icon address is sent.
  bare.sample.by_cpu = {{7, "Safari", 1.5f, 1024, "/A.app", "vantu://i"}};
  bare.sample.load = {0.5, std::numeric_limits<double>::infinity(), 0.125};
  bare.sample.uptime = 42;
  // Given out of order on purpose: the map sorts its keys, so console is written before terminal.
  bare.shortcut_icons = {{"terminal", "t"}, {"console", "c"}};
  bare.shortcut_names = {{"terminal", "Terminal"}};

  GadgetSample full;
  full.modules = {"memory", "gpu", "network", "disk", "battery"};
  full.top_processes = 0;
  // The figures are all different, so two fields swapped here or in the writer would show up in
  // the text.
  MemoryReading m{1, 2, 3, 4, 5, 6, 7, 55, "warn", 8, 9, 10, 11};
  full.sample.memory = m;
  // The missing name, renderer and core count are left out of the object, not written as null.
  full.sample.gpu = GpuReading{std::nullopt, 33.3f, std::nullopt, 1.0f, 99, std::nullopt};
  full.sample.network = NetworkReading{1, 2, 3, 4};
  full.sample.disks = {{"/", "/", 10, 5, false}};
  full.sample.battery = BatteryReading{80.5f, true, true, std::nullopt};
  CpuReading clustered;
  clustered.cores = {0.0f, 100.0f};
  clustered.efficiency = Cluster{1, 1, 100.0f};
  clustered.performance = Cluster{0, 1, 0.0f};
  clustered.temperature = 48.25f;
  GadgetSample with_clusters;
  with_clusters.sample.cpu = clustered;

  struct Case {
    const char* name;
    // A reference, so the samples have to be declared before the table and outlive it.
    const GadgetSample& sample;
    const char* want;
  };
  // The text is compared whole, so the order of the keys counts as well as their values. Missing
  // cpu and memory readings are written as null, while missing gpu, network and battery readings
  // are left out. Disks and both process lists are written even when empty. Floats appear in short
  // form, 12.3 and not the longer value a float widened to double would print. An empty brand is
  // still written, but an absent temperature or cluster is not.
  const Case cases[] = {
      {"bare", bare,
       R"({"modules":["cpu"],"topProcesses":5,"sample":{"at":1700000000000,"cpu":{"total":12.3,"user":12.3,)"
       R"("system":0.0,"cores":[12.3,null],"history":[[12.3,0.0]],"brand":"X"},"memory":null,"processes":)"
       R"({"byCpu":[{"pid":7,"name":"Safari","cpu":1.5,"memory":1024,"icon":"vantu://i"}],"byMemory":[]},)"
       R"("disks":[],"load":[0.5,null,0.125],"uptime":42},"shortcutIcons":{"console":"c","terminal":"t"},)"
       R"("shortcutNames":{"terminal":"Terminal"}})"},
      {"full", full,
       R"({"modules":["memory","gpu","network","disk","battery"],"topProcesses":0,"sample":{"at":0,"cpu":null,)"
       R"("memory":{"total":1,"used":2,"app":3,"wired":4,"compressed":5,"cached":6,"free":7,"pressure":55,)"
       R"("pressureLevel":"warn","swapTotal":8,"swapUsed":9,"pageIns":10,"pageOuts":11},)"
       R"("gpu":{"utilization":33.3,"tiler":1.0,"memoryUsed":99},"processes":{"byCpu":[],"byMemory":[]},)"
       R"("network":{"down":1,"up":2,"totalDown":3,"totalUp":4},)"
       R"("disks":[{"name":"/","mount":"/","total":10,"available":5,"removable":false}],)"
       R"("battery":{"percent":80.5,"charging":true,"onAc":true},"load":[0.0,0.0,0.0],"uptime":0},)"
       R"("shortcutIcons":{},"shortcutNames":{}})"},
      {"clusters and temperature", with_clusters,
       R"({"modules":[],"topProcesses":0,"sample":{"at":0,"cpu":{"total":0.0,"user":0.0,"system":0.0,)"
       R"("cores":[0.0,100.0],"efficiency":{"start":1,"count":1,"usage":100.0},)"
       R"("performance":{"start":0,"count":1,"usage":0.0},"history":[],"brand":"","temperature":48.25},)"
       R"("memory":null,"processes":{"byCpu":[],"byMemory":[]},"disks":[],"load":[0.0,0.0,0.0],"uptime":0},)"
       R"("shortcutIcons":{},"shortcutNames":{}})"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_json(c.sample).dump(), c.want) << c.name;
}

}  // namespace
}  // namespace vantu::gadget
