// The Linux readings of system figures, each on a small tree of /proc and /sys files.
#include "platform/system_metrics.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/machine_tree.hpp"

namespace vantu::platform {
namespace {

using testing::MachineTree;

// Builds a small tree of /proc and /sys files, points the Linux reader at its root and compares
// the figures it gives. Files are read again at each call, so a test can rewrite one and ask the
// same reader once more. A source that is missing or cannot be used gives an empty value, not an
// error. Page size and disk sizes still come from the real system, so expected values are worked
// out from it or only checked for being above zero.
TEST(LinuxMetricsTest, ProcessorsBrandLoadAndBootTime) {
  MachineTree t;
  t.standard(4, 0);
  auto m = linux_system_metrics(t.root());
  auto ticks = m->cpu_ticks();
  ASSERT_TRUE(ticks);
  ASSERT_EQ(ticks->size(), 4u) << "the summary line is not a processor";
  EXPECT_EQ((*ticks)[2], (CpuTicks{300, 50, 1000, 1}));
  EXPECT_EQ(m->cpu_brand(), "Made-Up Processor 9000");
  EXPECT_EQ(m->load(), (std::array<double, 3>{0.52, 0.58, 0.59}));
  EXPECT_EQ(m->boot_time(), 1'700'000'000);

  // With no files at all each reading has its own empty form: no value, an empty text or list, or
  // zeros for the load.
  MachineTree empty;
  auto none = linux_system_metrics(empty.root());
  EXPECT_FALSE(none->cpu_ticks());
  EXPECT_EQ(none->cpu_brand(), "");
  EXPECT_EQ(none->load(), (std::array<double, 3>{}));
  EXPECT_FALSE(none->boot_time());
  EXPECT_FALSE(none->memory());
  EXPECT_TRUE(none->processes().empty());
  EXPECT_TRUE(none->interfaces().empty());
  EXPECT_TRUE(none->disks().empty());
  EXPECT_FALSE(none->gpu());
}

// A range is the first core and a count, so "16-23" becomes {16, 8} and "4" becomes {4, 1}. A list
// with a gap has no such form and drops only its own cluster. When one of the files is absent the
// processor is not taken as hybrid, and the other list is ignored too.
TEST(LinuxMetricsTest, HybridProcessorClusters) {
  struct Case {
    const char* name;
    const char* atom;  // null: no such file
    const char* core;
    std::optional<CoreRange> efficiency, performance;
  };
  const Case cases[] = {
      {"performance cores first", "16-23\n", "0-15\n", CoreRange{16, 8}, CoreRange{0, 16}},
      {"a single efficiency core", "4\n", "0-3\n", CoreRange{4, 1}, CoreRange{0, 4}},
      {"not contiguous", "8-9,12-13\n", "0-7\n", std::nullopt, CoreRange{0, 8}},
      {"not hybrid", nullptr, nullptr, std::nullopt, std::nullopt},
      {"only one list", nullptr, "0-7\n", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MachineTree t;
    if (c.atom) t.file("sys/devices/cpu_atom/cpus", c.atom);
    if (c.core) t.file("sys/devices/cpu_core/cpus", c.core);
    auto clusters = linux_system_metrics(t.root())->core_clusters();
    EXPECT_EQ(clusters.efficiency, c.efficiency);
    EXPECT_EQ(clusters.performance, c.performance);
  }
}

TEST(LinuxMetricsTest, MemoryKindsOfThisSystemWithAndWithoutPressureStall) {
  // sysconf gives -1 on failure; the lower bound keeps the divisor below positive.
  const std::uint64_t page = std::max<long>(::sysconf(_SC_PAGESIZE), 4096);
  // Turns kB into whole pages: with 4096-byte pages, 1000000 kB is 250000 pages.
  auto kib = [page](std::uint64_t k) { return k * 1024 / page; };
  MachineTree t;
  t.standard(1, 0);
  t.file("proc/meminfo",
         "MemTotal:       16384000 kB\nMemFree:         1000000 kB\nMemAvailable:    8192000 kB\n"
         "Buffers:          100000 kB\nCached:          3000000 kB\nSwapCached:          0 kB\n"
         "AnonPages:       4000000 kB\nShmem:            200000 kB\nSReclaimable:     400000 kB\n"
         "SUnreclaim:       140000 kB\nZswap:             50000 kB\n"
         "SwapTotal:       2000000 kB\nSwapFree:        1500000 kB\n");
  auto m = linux_system_metrics(t.root());
  auto vm = m->memory();
  ASSERT_TRUE(vm);
  EXPECT_EQ(vm->page_size, page);
  EXPECT_EQ(vm->total, 16384000ull * 1024);
  // Used by applications, cache and buffers, free: together the whole memory.
  EXPECT_EQ(vm->internal, kib(16384000 - 1000000 - (3000000 + 100000 + 400000)));
  // With 4096-byte pages this is 875000 pages; with 2971000 used and 250000 free the sum is
  // 4096000, exactly the total.
  EXPECT_EQ(vm->external, kib(3000000 + 100000 + 400000));
  EXPECT_EQ(vm->free, kib(1000000));
  EXPECT_EQ(vm->wired, 0u) << "no kind of its own here";
  EXPECT_EQ(vm->compressed, 0u) << "no kind of its own here";
  EXPECT_EQ(vm->purgeable, 0u);
  // Paging counts come from the standard tree, not from the text above, and are given in pages as
  // well.
  EXPECT_EQ(vm->page_ins, kib(8000));
  EXPECT_EQ(vm->page_outs, kib(4000));
  // Available over total in percent: 8192000 of 16384000 kB is 50.
  EXPECT_EQ(vm->free_level, 50);
  EXPECT_EQ(vm->swap_total, 2000000ull * 1024);
  // Total less free, 2000000 - 1500000 kB, given in bytes and not in pages.
  EXPECT_EQ(vm->swap_used, 500000ull * 1024);
  EXPECT_FALSE(vm->pressure_code) << "no pressure stall information";

  // A reading where the caches outgrow what is not free (the counters are not read at one instant).
  t.file("proc/meminfo", "MemTotal: 1000 kB\nMemFree: 400 kB\nCached: 700 kB\n");
  vm = m->memory();
  ASSERT_TRUE(vm);
  // Only 600 kB are not free but the caches claim 700. The caches are cut to 600 and the used part
  // stops at 0; an unsigned subtraction would wrap to a huge number.
  EXPECT_EQ(vm->internal, 0u);
  EXPECT_EQ(vm->external, kib(600));
  EXPECT_EQ(vm->free, kib(400));

  t.standard(1, 0);
  // The code follows the "some" average over ten seconds: 1 below 10, 2 from 10 up to but not
  // including 40, and 4 from 40. The pairs sit on both sides of each limit.
  for (auto [avg10, code] : {std::pair{"0.00", 1}, {"9.99", 1}, {"10.00", 2}, {"39.5", 2}, {"40.00", 4}}) {
    t.file("proc/pressure/memory", std::string("some avg10=") + avg10 +
                                       " avg60=0.00 avg300=0.00 total=1\n"
                                       "full avg10=0.00 avg60=0.00 avg300=0.00 total=1\n");
    EXPECT_EQ(m->memory()->pressure_code, code) << avg10;
  }

  // Free memory alone is not enough: without MemTotal there is no reading.
  t.file("proc/meminfo", "MemFree: 10 kB\n");
  EXPECT_FALSE(m->memory()) << "no total";
}

// Each case lays out its power supplies as folders of one-value files and compares the battery
// found. One whose scope is Device belongs to an accessory and does not count as the computer's.
TEST(LinuxMetricsTest, Batteries) {
  struct Supply {
    const char* name;
    std::vector<std::pair<const char*, const char*>> files;
  };
  struct Case {
    const char* name;
    std::vector<Supply> supplies;
    std::optional<BatteryStats> want;
  };
  const Supply mains_on{"AC", {{"type", "Mains"}, {"online", "1"}}};
  const Supply mains_off{"AC", {{"type", "Mains"}, {"online", "0"}}};
  // Minutes are the amount left to move over the rate. Charging: (50000000 - 30000000) / 10000000
  // is 2 hours, so 120. Discharging: 2000000 / 1000000 is again 120. Where capacity is present it
  // is used as the current value and there is no maximum.
  const Case cases[] = {
      {"energy, charging",
       {mains_on,
        {"BAT0",
         {{"type", "Battery"},
          {"status", "Charging"},
          {"energy_now", "30000000"},
          {"energy_full", "50000000"},
          {"power_now", "10000000"}}}},
       BatteryStats{30000000, 50000000, true, true, 120}},
      {"charge, discharging, with capacity",
       {mains_off,
        {"BAT1",
         {{"type", "Battery"},
          {"status", "Discharging"},
          {"capacity", "45"},
          {"charge_now", "2000000"},
          {"charge_full", "4000000"},
          {"current_now", "1000000"}}}},
       BatteryStats{45, std::nullopt, false, false, 120}},
      {"full on mains, no rate",
       {mains_on, {"BAT0", {{"type", "Battery"}, {"status", "Full"}, {"capacity", "100"}}}},
       BatteryStats{100, std::nullopt, false, true, std::nullopt}},
      {"a mouse's battery only",
       {{"hidpp_battery_0", {{"type", "Battery"}, {"scope", "Device"}, {"capacity", "70"}}}},
       std::nullopt},
      {"no battery", {mains_on}, std::nullopt},
      {"no supplies", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MachineTree t;
    for (const Supply& s : c.supplies)
      for (auto [file, value] : s.files)
        t.file(std::string("sys/class/power_supply/") + s.name + "/" + file, std::string(value) + "\n");
    auto b = linux_system_metrics(t.root())->battery();
    // Once both are known to agree, want can be read below without a check of its own.
    ASSERT_EQ(b.has_value(), c.want.has_value());
    if (!b) continue;
    EXPECT_EQ(b->current, c.want->current);
    EXPECT_EQ(b->max, c.want->max);
    EXPECT_EQ(b->charging, c.want->charging);
    EXPECT_EQ(b->on_ac, c.want->on_ac);
    EXPECT_EQ(b->minutes, c.want->minutes);
  }
}

// A sensor needs a label to be listed but may lack a reading, so Tccd1 stays with no temperature
// while the unlabelled hwmon1 is left out. For graphics, the connector folder card0-DP-1 is no
// card and card0 has no use figure, so card1 answers.
TEST(LinuxMetricsTest, TemperatureSensorsAndGraphics) {
  MachineTree none;
  none.standard(1, 0);
  EXPECT_TRUE(linux_system_metrics(none.root())->temperatures().empty()) << "no hwmon";
  EXPECT_FALSE(linux_system_metrics(none.root())->gpu());

  MachineTree t;
  t.file("sys/class/hwmon/hwmon0/name", "k10temp\n");
  t.file("sys/class/hwmon/hwmon0/temp1_label", "Tctl\n");
  t.file("sys/class/hwmon/hwmon0/temp1_input", "55250\n");
  t.file("sys/class/hwmon/hwmon0/temp3_label", "Tccd1\n");  // no reading
  t.file("sys/class/hwmon/hwmon1/temp1_input", "40000\n");  // no label
  t.file("sys/class/drm/card0-DP-1/status", "connected\n");
  t.file("sys/class/drm/card0/device/vendor", "0x8086\n");  // no use figure
  t.file("sys/class/drm/card1/device/gpu_busy_percent", "37\n");
  t.file("sys/class/drm/card1/device/mem_info_vram_used", "1048576\n");
  auto m = linux_system_metrics(t.root());
  auto sensors = m->temperatures();
  ASSERT_EQ(sensors.size(), 2u);
  EXPECT_EQ(sensors[0].label, "Tctl");
  // The file holds thousandths of a degree: 55250 is 55.25.
  EXPECT_EQ(sensors[0].celsius, 55.25);
  EXPECT_EQ(sensors[1].label, "Tccd1");
  EXPECT_FALSE(sensors[1].celsius);
  auto gpu = m->gpu();
  ASSERT_TRUE(gpu);
  EXPECT_EQ(gpu->utilization, 37.0);
  EXPECT_EQ(gpu->memory_used, 1048576.0);
  EXPECT_FALSE(gpu->model);
}

// The name in a stat line may itself hold spaces and parentheses, so it ends only at the last
// closing one. The cut-off line of process 8 is dropped, and so are folders whose names are not
// numbers.
TEST(LinuxMetricsTest, ProcessesOneStatReadEach) {
  const std::uint64_t page = ::sysconf(_SC_PAGESIZE);
  MachineTree t;
  t.process(42, "Web Content (x) )", 777, 120, 30, 25, "/usr/lib/firefox-esr/firefox-esr");
  t.process(7, "kthreadd", 2, 0, 0, 0);
  t.file("proc/8/stat", "8 (broken) S 1\n");
  t.file("proc/self/stat", "1 (self) S");
  t.folder("proc/sys");
  auto m = linux_system_metrics(t.root());
  auto list = m->processes();
  // Folder order is not fixed, so the list is sorted before it is indexed.
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].pid, 7);
  EXPECT_EQ(list[0].name, "kthreadd");
  EXPECT_EQ(list[1].name, "Web Content (x) )");
  EXPECT_EQ(list[1].start_time, 777u);
  // User and system time together: 120 + 30 ticks.
  EXPECT_EQ(list[1].cpu_time, 150u);
  EXPECT_EQ(list[1].resident, 25 * page);
  EXPECT_EQ(m->executable(42), "/usr/lib/firefox-esr/firefox-esr");
  // Process 7 was set up without a program path, so none is reported.
  EXPECT_FALSE(m->executable(7));
  EXPECT_GT(m->ticks_per_second(), 0u);
}

TEST(LinuxMetricsTest, InterfacesAndDisks) {
  MachineTree t;
  t.standard(1, 0);
  auto m = linux_system_metrics(t.root());
  auto interfaces = m->interfaces();
  ASSERT_EQ(interfaces.size(), 2u);
  EXPECT_EQ(interfaces[1].name, "eth0");
  EXPECT_EQ(interfaces[1].received, 5000000u);
  EXPECT_EQ(interfaces[1].sent, 1000000u);

  // Of these mounts only the root and volumes under the usual media folders count. /srv/data is
  // left out although its folder exists, and the last entry because its folder does not. The \040
  // is mountinfo's way of writing a space and must be decoded before the folder can be found.
  t.file("proc/self/mountinfo",
         "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
         "27 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n"
         "40 27 8:17 / /media/ann/My\\040Disk rw,nosuid shared:5 - vfat /dev/sdb1 rw\n"
         "41 27 8:33 / /mnt/cdrom ro,relatime - iso9660 /dev/sr0 ro\n"
         "42 27 0:50 / /srv/data rw - ext4 /dev/sdc1 rw\n"
         "43 27 0:51 / /run/media/ann/gone rw - ext4 /dev/sdd1 rw\n");
  t.folder("media/ann/My Disk");
  t.folder("mnt/cdrom");
  t.folder("srv/data");
  t.file("sys/block/sda/removable", "0\n");
  t.file("sys/block/sdb/removable", "1\n");
  t.file("dev/sda2", "");
  // The label is the link's name, with \x20 for a space. It belongs to the root because the link
  // leads to dev/sda2, the root's device.
  t.link("dev/disk/by-label/Debian\\x20Root", "../../sda2");
  auto disks = m->disks();
  ASSERT_EQ(disks.size(), 3u) << "the root and the volumes that can be measured";
  EXPECT_EQ(disks[0].mount, "/");
  EXPECT_EQ(disks[0].volume_name, "Debian Root");
  EXPECT_FALSE(disks[0].removable);
  EXPECT_GT(disks[0].total, 0u);
  EXPECT_EQ(disks[1].mount, "/media/ann/My Disk");
  // The flag is kept for the whole disk, so partition sdb1 takes it from sdb.
  EXPECT_TRUE(disks[1].removable);
  EXPECT_FALSE(disks[1].read_only);
  EXPECT_EQ(disks[1].volume_name, "") << "only the root's label is read";
  EXPECT_EQ(disks[2].mount, "/mnt/cdrom");
  EXPECT_TRUE(disks[2].read_only);
}

}  // namespace
}  // namespace vantu::platform
