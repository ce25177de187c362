#pragma once
// The /proc and /sys files of a made-up computer, written under a temporary folder, for the Linux readings of
// system figures. Each helper writes one file the way the kernel formats it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/temp_dir.hpp"

namespace vantu::testing {

class MachineTree {
 public:
  const std::filesystem::path& root() const { return dir_.path(); }

  void file(std::string_view relative, std::string_view text) const { write_file(root() / relative, text); }
  void link(std::string_view relative, const std::string& target) const {
    std::filesystem::create_directories((root() / relative).parent_path());
    std::filesystem::create_symlink(target, root() / relative);
  }
  void folder(std::string_view relative) const { std::filesystem::create_directories(root() / relative); }

  // /proc/stat: `n` processors, processor i at user 100·(i+1), nice 1, system 50, idle 1000; the boot time.
  void processors(int n, std::int64_t boot = 1'700'000'000) const {
    std::string text = "cpu  1 2 3 4 5 6 7 0 0 0\n";
    for (int i = 0; i < n; ++i)
      text += "cpu" + std::to_string(i) + " " + std::to_string(100 * (i + 1)) + " 1 50 1000 7 0 3 0 0 0\n";
    text += "intr 1 2 3\nctxt 99\nbtime " + std::to_string(boot) + "\nprocesses 5\n";
    file("proc/stat", text);
  }

  // /proc/<pid>/stat with its times in ticks and its resident size in pages, and the executable link.
  void process(int pid, std::string_view name, std::uint64_t start, std::uint64_t utime, std::uint64_t stime,
               std::uint64_t rss_pages, std::optional<std::string> exe = std::nullopt) const {
    std::string text = std::to_string(pid) + " (" + std::string(name) + ") S 1 1 1 0 -1 4194560 10 0 0 0 " +
                       std::to_string(utime) + " " + std::to_string(stime) + " 0 0 20 0 1 0 " + std::to_string(start) +
                       " 1000000 " + std::to_string(rss_pages) +
                       " 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0\n";
    file("proc/" + std::to_string(pid) + "/stat", text);
    if (exe) link("proc/" + std::to_string(pid) + "/exe", *exe);
  }

  // The usual files of a small computer with `processors` processors and `processes` processes (pids 100 on,
  // resident sizes growing with the pid) and one disk mounted at "/".
  void standard(int processors_count, int processes) const {
    processors(processors_count);
    file("proc/cpuinfo", "processor\t: 0\nvendor_id\t: Made\nmodel name\t: Made-Up Processor 9000\n\n");
    file("proc/loadavg", "0.52 0.58 0.59 1/1234 5678\n");
    file("proc/meminfo",
         "MemTotal:       16384000 kB\nMemFree:         1000000 kB\nMemAvailable:    8192000 kB\n"
         "Buffers:          100000 kB\nCached:          3000000 kB\nSwapCached:          0 kB\n"
         "AnonPages:       4000000 kB\nShmem:            200000 kB\nKernelStack:       20000 kB\n"
         "PageTables:        40000 kB\nSUnreclaim:       140000 kB\nUnevictable:        4000 kB\n"
         "SwapTotal:       2000000 kB\nSwapFree:        1500000 kB\n");
    file("proc/vmstat", "nr_free_pages 1\npgpgin 8000\npgpgout 4000\npswpin 0\n");
    file("proc/net/dev",
         "Inter-|   Receive                                                |  Transmit\n"
         " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
         "carrier compressed\n"
         "    lo:  900000     100    0    0    0     0          0         0   900000     100    0    0    0     0 "
         "      0          0\n"
         "  eth0: 5000000    4000    0    0    0     0          0         0  1000000    3000    0    0    0     0 "
         "      0          0\n");
    file("proc/self/mountinfo",
         "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
         "27 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw\n");
    for (int i = 0; i < processes; ++i) process(100 + i, "proc" + std::to_string(i), 10 + i, i, i, 10 * (i + 1));
  }

 private:
  TempDir dir_{"vantu-machine"};
};

}  // namespace vantu::testing
