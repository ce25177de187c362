// The figures of this computer from /proc and /sys. These files report a size of 0 and are made as they are
// read, so each is read to its end in one go, up to a small cap, and parsed in place.
#include "platform/system_metrics.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string_view>
#include <system_error>
#include <utility>

namespace vantu::platform {
namespace {

namespace fs = std::filesystem;

// Larger than any of these files on a big machine (/proc/stat of 256 processors is about 30 KiB).
constexpr std::size_t kFileCap = 256 * 1024;

// Reads until the end or until `cap` is reached. The cap is tested after a whole block is added,
// so the result may run past it by less than one block, and a file cut off there still counts as
// read. An error midway discards everything; an empty file gives an empty string.
std::optional<std::string> read_file(const std::string& path, std::size_t cap = kFileCap) {
  // O_NONBLOCK keeps the open from waiting if the path turns out to be a pipe without a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      // A signal may interrupt the read before any data arrives; that is no failure, so it is
      // tried again.
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (out.size() >= cap) break;
  }
  ::close(fd);
  return out;
}

// The result is a view into the caller's text and lives no longer than it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// The next whitespace-separated word of `s`, which moves past it.
std::string_view next_word(std::string_view& s) {
  std::size_t at = 0;
  while (at < s.size() && (s[at] == ' ' || s[at] == '\t')) ++at;
  // A word ends at a line feed, but the line feed is not skipped as leading space. At the end of a
  // line the result is therefore empty, and never a word from the next line.
  std::size_t end = at;
  while (end < s.size() && s[end] != ' ' && s[end] != '\t' && s[end] != '\n') ++end;
  std::string_view word = s.substr(at, end - at);
  s.remove_prefix(end);
  return word;
}

// The next line of `s` without its line feed, which moves past it.
std::string_view next_line(std::string_view& s) {
  const auto nl = s.find('\n');
  std::string_view line = s.substr(0, nl);
  // The last line may lack a line feed; `s` is then emptied, which ends the callers' loops.
  s.remove_prefix(nl == std::string_view::npos ? s.size() : nl + 1);
  return line;
}

// The whole text must be one number: " 42\n" gives 42, while "42 kB", an empty string or a value
// too large for N gives none.
template <class N>
std::optional<N> number(std::string_view s) {
  s = trim(s);
  N value{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return value;
}

// Moves past the word even when it is not a number, so the following fields keep their positions.
std::optional<std::uint64_t> u64_word(std::string_view& s) { return number<std::uint64_t>(next_word(s)); }

// "0-3,8" style lists as one run; none when empty or not contiguous.
std::optional<CoreRange> contiguous_run(std::string_view list) {
  list = trim(list);
  // Any comma counts as a gap, even in "0-3,4-7", whose parts would touch.
  if (list.empty() || list.find(',') != std::string_view::npos) return std::nullopt;
  const auto dash = list.find('-');
  auto first = number<std::uint32_t>(list.substr(0, dash));
  auto last = dash == std::string_view::npos ? first : number<std::uint32_t>(list.substr(dash + 1));
  if (!first || !last || *last < *first) return std::nullopt;
  // The second member is a count, not the last core: "16-23" gives first 16 and count 8, and a
  // lone "8" gives count 1.
  return CoreRange{*first, *last - *first + 1};
}

// The names in a folder, sorted, so that "the first" is the same on every run.
std::vector<std::string> folder_names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  // A missing folder gives an empty list, so callers need no test for hardware that is not there.
  if (d == nullptr) return names;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    names.emplace_back(e->d_name);
  }
  ::closedir(d);
  // The order is that of text, not of numbers: "hwmon10" comes before "hwmon2".
  std::sort(names.begin(), names.end());
  return names;
}

// A missing file and an empty one both give "", which `number` then turns into none.
std::string first_line(const std::string& path) {
  auto text = read_file(path, 4096);
  if (!text) return {};
  std::string_view s = *text;
  return std::string(trim(next_line(s)));
}

// "\040" in mount points (octal) and "\x20" in label links (hexadecimal) stand for one byte.
std::string unescape(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      const bool hex = s[i + 1] == 'x';
      const char* from = s.data() + i + (hex ? 2 : 1);
      unsigned v = 0;
      const auto [end, ec] = std::from_chars(from, s.data() + i + 4, v, hex ? 16 : 8);
      // All three digits (two after "x") must be consumed and fit a byte: "\040" is 4 * 8 = 32, a
      // space, while "\777" would be 511. Anything else is kept as written, backslash included.
      if (ec == std::errc() && end == s.data() + i + 4 && v < 256) {
        out.push_back(static_cast<char>(v));
        i += 3;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// Whole entries are compared, so "ro" is found in "ro,noatime" but not in "errors=remount-ro".
bool has_word(std::string_view list, std::string_view word) {
  while (!list.empty()) {
    const auto comma = list.find(',');
    if (list.substr(0, comma) == word) return true;
    list.remove_prefix(comma == std::string_view::npos ? list.size() : comma + 1);
  }
  return false;
}

// Where this system mounts the root and the volumes a user adds (the other mounts are the system's own).
bool is_volume_mount(std::string_view mount) {
  // The closing slashes matter: "/mnt/data" counts, but "/mnt" itself and "/mntx" do not.
  return mount == "/" || mount.starts_with("/media/") || mount.starts_with("/run/media/") || mount.starts_with("/mnt/");
}

// The whole disk of a partition's name: "sda1" → "sda", "nvme0n1p2" → "nvme0n1".
std::string whole_disk(std::string_view dev) {
  std::size_t end = dev.size();
  while (end > 0 && dev[end - 1] >= '0' && dev[end - 1] <= '9') --end;
  // A name without a trailing digit has no partition number to remove.
  if (end == dev.size()) return std::string(dev);
  // The "p" is a separator only after a digit: "mmcblk0p1" loses "p1", while "sdp1" loses just "1"
  // since its "p" belongs to the disk's name. A whole disk such as "nvme0n1" would be cut to
  // "nvme0n", so callers must first check that the name is not a disk already.
  if (end > 1 && dev[end - 1] == 'p' && dev[end - 2] >= '0' && dev[end - 2] <= '9') --end;
  return std::string(dev.substr(0, end));
}

// Figures are read afresh on every call and no earlier sample is kept. Only the root, the tick
// rate and the page size are stored, and they are set once in the constructor.
class LinuxSystemMetrics final : public SystemMetrics {
 public:
  // Trailing slashes go because the paths appended later begin with one. "/" becomes empty, so
  // "/proc/stat" stays itself, and "/tmp/x/" gives "/tmp/x/proc/stat".
  explicit LinuxSystemMetrics(fs::path root) : root_(root.string()) {
    while (!root_.empty() && root_.back() == '/') root_.pop_back();
    const long tck = ::sysconf(_SC_CLK_TCK);
    ticks_ = tck > 0 ? static_cast<std::uint64_t>(tck) : 100;
    const long page = ::sysconf(_SC_PAGESIZE);
    page_ = page > 0 ? static_cast<std::uint64_t>(page) : 4096;
  }

  std::optional<std::vector<CpuTicks>> cpu_ticks() override {
    auto text = read_file(at("/proc/stat"));
    if (!text) return std::nullopt;
    std::vector<CpuTicks> out;
    std::string_view rest = *text;
    while (!rest.empty()) {
      std::string_view line = next_line(rest);
      // The first line, "cpu" followed by a space, sums all processors and is skipped by requiring
      // a digit. The length is tested before `line[3]` is read.
      if (!line.starts_with("cpu") || line.size() < 4 || line[3] < '0' || line[3] > '9') continue;
      next_word(line);
      auto user = u64_word(line);
      auto nice = u64_word(line);
      auto system = u64_word(line);
      auto idle = u64_word(line);
      // One broken line voids the whole reading; leaving it out would shift the later processors
      // to wrong positions in the list.
      if (!user || !nice || !system || !idle) return std::nullopt;
      // The order differs from the file's, where nice comes second: "cpu0 10 2 5 80" is stored as
      // {10, 5, 80, 2}.
      out.push_back({*user, *system, *idle, *nice});
    }
    if (out.empty()) return std::nullopt;
    return out;
  }

  CoreClusters core_clusters() override {
    auto e = read_file(at("/sys/devices/cpu_atom/cpus"), 4096);
    auto p = read_file(at("/sys/devices/cpu_core/cpus"), 4096);
    // These two folders exist on hybrid processors only; without both there are no clusters to
    // tell apart.
    if (!e || !p) return {};
    return {contiguous_run(*e), contiguous_run(*p)};
  }

  std::string cpu_brand() override {
    auto text = read_file(at("/proc/cpuinfo"));
    if (!text) return {};
    std::string_view rest = *text;
    while (!rest.empty()) {
      std::string_view line = next_line(rest);
      // The processors are listed one after another and the first one's name stands for all. Some
      // architectures write no such line, which gives an empty name.
      if (!line.starts_with("model name")) continue;
      const auto colon = line.find(':');
      if (colon != std::string_view::npos) return std::string(trim(line.substr(colon + 1)));
    }
    return {};
  }

  std::vector<TemperatureSensor> temperatures() override {
    std::vector<TemperatureSensor> out;
    const std::string base = at("/sys/class/hwmon");
    for (const std::string& chip : folder_names(base)) {
      const std::string dir = base + "/" + chip + "/";
      for (const std::string& name : folder_names(dir)) {
        // Only labelled sensors are listed, since the label is what identifies them to the caller.
        if (!name.starts_with("temp") || !name.ends_with("_label")) continue;
        // Removing the six characters of "_label" turns "temp1_label" into "temp1", whose value is
        // in "temp1_input".
        const std::string prefix = name.substr(0, name.size() - 6);
        TemperatureSensor sensor{first_line(dir + name), std::nullopt};
        // The value is in thousandths of a degree: 45500 gives 45.5. A sensor that cannot be read
        // stays in the list without a temperature.
        if (auto milli = number<double>(first_line(dir + prefix + "_input"))) sensor.celsius = *milli / 1000.0;
        out.push_back(std::move(sensor));
      }
    }
    return out;
  }

  std::array<double, 3> load() override {
    std::array<double, 3> out{};
    auto text = read_file(at("/proc/loadavg"), 4096);
    if (!text) return out;
    std::string_view rest = *text;
    // The first three words are the averages over 1, 5 and 15 minutes; one that does not parse
    // becomes 0 without disturbing the others.
    for (double& v : out) v = number<double>(next_word(rest)).value_or(0.0);
    return out;
  }

  std::optional<std::int64_t> boot_time() override {
    auto text = read_file(at("/proc/stat"));
    if (!text) return std::nullopt;
    std::string_view rest = *text;
    while (!rest.empty()) {
      std::string_view line = next_line(rest);
      // The value is the start of the system in seconds since the Unix epoch.
      if (line.starts_with("btime ")) return number<std::int64_t>(line.substr(6));
    }
    return std::nullopt;
  }

  std::optional<VmCounts> memory() override {
    auto info = read_file(at("/proc/meminfo"));
    if (!info) return std::nullopt;
    enum Key { Total, Free, Available, Cached, Buffers, SReclaimable, SwapTotal, SwapFree, kKeys };
    // The names must stay in the order of `Key`, since an index found here is used as a key below.
    static constexpr std::string_view kNames[kKeys] = {"MemTotal", "MemFree",      "MemAvailable", "Cached",
                                                       "Buffers",  "SReclaimable", "SwapTotal",    "SwapFree"};
    std::optional<std::uint64_t> kib[kKeys];
    std::string_view rest = *info;
    while (!rest.empty()) {
      std::string_view line = next_line(rest);
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string_view key = line.substr(0, colon);
      for (int k = 0; k < kKeys; ++k) {
        // The full key is compared, so "SwapCached" is not mistaken for "Cached".
        if (key != kNames[k]) continue;
        std::string_view value = line.substr(colon + 1);
        kib[k] = u64_word(value);
        break;
      }
    }
    // Without a total no other figure has meaning; every other missing entry is taken as 0.
    if (!kib[Total]) return std::nullopt;
    auto get = [&](Key k) { return kib[k].value_or(0); };

    VmCounts vm;
    vm.page_size = std::max<std::uint64_t>(page_, 4096);
    // The kernel's figures are in KiB: with pages of 4096 bytes, 8 KiB make 2 pages.
    auto pages = [&](std::uint64_t k) { return k * 1024 / vm.page_size; };
    vm.total = get(Total) * 1024;
    // The kinds this system has: used by applications, cache and buffers (what it gives back when asked), free.
    // It keeps no wired or compressed memory apart.
    const std::uint64_t cache = get(Cached) + get(Buffers) + get(SReclaimable);
    // Capping the free amount at the total keeps the unsigned subtractions below from wrapping
    // around.
    const std::uint64_t unused = std::min(get(Free), get(Total));
    // With 16000 KiB in total, 4000 free and 5000 cached, 7000 are used. When the cache figure
    // exceeds what is not free, used becomes 0 and the cache is capped below, so the three kinds
    // never add up to more than the total.
    vm.internal = pages(get(Total) - unused > cache ? get(Total) - unused - cache : 0);
    vm.external = pages(std::min(cache, get(Total) - unused));
    vm.free = pages(unused);
    // A whole percentage, rounded down: 8000 available of 16000 gives 50. Without MemAvailable the
    // level is left at its default.
    if (kib[Available] && get(Total) > 0) vm.free_level = static_cast<std::int64_t>(get(Available) * 100 / get(Total));
    vm.swap_total = get(SwapTotal) * 1024;
    vm.swap_used = get(SwapTotal) > get(SwapFree) ? (get(SwapTotal) - get(SwapFree)) * 1024 : 0;

    if (auto stat = read_file(at("/proc/vmstat"))) {
      std::string_view lines = *stat;
      while (!lines.empty()) {
        std::string_view line = next_line(lines);
        // These counters are in KiB despite their names, hence the conversion to pages.
        if (line.starts_with("pgpgin ")) vm.page_ins = pages(number<std::uint64_t>(line.substr(7)).value_or(0));
        else if (line.starts_with("pgpgout ")) vm.page_outs = pages(number<std::uint64_t>(line.substr(8)).value_or(0));
      }
    }
    if (auto psi = read_file(at("/proc/pressure/memory"), 4096)) {
      std::string_view some = *psi;
      // Only the first line is wanted, "some", the share of time in which at least one task waited
      // for memory.
      some = next_line(some);
      const auto avg = some.find("avg10=");
      if (some.starts_with("some ") && avg != std::string_view::npos) {
        std::string_view value = some.substr(avg + 6);
        // "avg10=12.50" gives 12.5 percent over ten seconds and so the code 2; below 10 it is 1,
        // from 40 on it is 4. Without the file the code keeps its default.
        if (auto stalled = number<double>(next_word(value)))
          vm.pressure_code = *stalled >= 40 ? 4 : *stalled >= 10 ? 2 : 1;
      }
    }
    return vm;
  }

  std::optional<GpuStats> gpu() override {
    const std::string base = at("/sys/class/drm");
    for (const std::string& card : folder_names(base)) {
      // Names with a dash, such as "card0-HDMI-A-1", are a card's connectors, not cards.
      if (!card.starts_with("card") || card.find('-') != std::string::npos) continue;
      const std::string dev = base + "/" + card + "/device/";
      auto busy = number<double>(first_line(dev + "gpu_busy_percent"));
      // A driver that reports no load is passed over, so the result is the first card that does,
      // not necessarily the first card.
      if (!busy) continue;
      GpuStats g;
      g.utilization = busy;
      g.memory_used = number<double>(first_line(dev + "mem_info_vram_used"));
      return g;
    }
    return std::nullopt;
  }

  std::optional<BatteryStats> battery() override {
    const std::string base = at("/sys/class/power_supply");
    std::optional<std::string> found;
    bool on_ac = false;
    for (const std::string& name : folder_names(base)) {
      const std::string dir = base + "/" + name + "/";
      const std::string type = first_line(dir + "type");
      // Mains supplies are looked at throughout the loop, even after a battery is found, as they
      // may sort after it.
      if (type == "Mains" && first_line(dir + "online") == "1") on_ac = true;
      // A mouse or headset reports a battery too, with the scope "Device".
      if (type == "Battery" && !found && first_line(dir + "scope") != "Device") found = dir;
    }
    if (!found) return std::nullopt;
    const std::string& dir = *found;
    BatteryStats b;
    b.on_ac = on_ac;
    const std::string status = first_line(dir + "status");
    b.charging = status == "Charging";

    // Energy in µWh with power in µW, or charge in µAh with current in µA: either gives hours.
    std::optional<double> now, full, rate;
    for (const char* kind : {"energy", "charge"}) {
      now = number<double>(first_line(dir + kind + "_now"));
      full = number<double>(first_line(dir + kind + "_full"));
      // The rate is taken from the same kind as the amounts, so the units cancel in the division
      // below. `kind` is compared as a string view because comparing the pointers would not
      // compare the text.
      rate = number<double>(first_line(dir + (kind == std::string_view("energy") ? "power_now" : "current_now")));
      if (now && full) break;
    }
    // The kernel's own percentage is preferred; the maximum is then left at its default, and the
    // amounts are used only when no percentage is given.
    if (auto capacity = number<double>(first_line(dir + "capacity"))) {
      b.current = capacity;
    } else if (now && full) {
      b.current = now;
      b.max = full;
    }
    // With 30 now, 50 full and a rate of 10, charging takes (50 - 30) / 10 * 60 = 120 minutes and
    // discharging 180. A rate of 0 is excluded before the division, and in any other state, such
    // as "Full", no time is given.
    if (now && full && rate && *rate > 0) {
      if (b.charging) b.minutes = (*full - *now) / *rate * 60.0;
      else if (status == "Discharging") b.minutes = *now / *rate * 60.0;
    }
    return b;
  }

  std::vector<ProcessStat> processes() override {
    std::vector<ProcessStat> out;
    const std::string proc = at("/proc/");
    DIR* d = ::opendir(proc.c_str());
    if (d == nullptr) return out;
    std::string path;
    while (const dirent* e = ::readdir(d)) {
      auto pid = number<std::int64_t>(e->d_name);
      // Only folders named by a number are processes; the digit test also rejects a minus sign,
      // which a signed number would accept.
      if (!pid || e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      path.assign(proc).append(e->d_name).append("/stat");
      auto text = read_file(path, 4096);
      if (!text) continue;  // gone meanwhile
      if (auto p = parse_stat(*pid, *text)) out.push_back(std::move(*p));
    }
    ::closedir(d);
    return out;
  }

  // The unit of `cpu_time` and `start_time` in `processes`: at 100 ticks per second, 250 ticks are
  // 2.5 seconds.
  std::uint64_t ticks_per_second() override { return ticks_; }

  std::optional<std::string> executable(std::int64_t pid) override {
    char buf[4096];
    const std::string link = at("/proc/") + std::to_string(pid) + "/exe";
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf);
    // `readlink` cuts a long target without saying so and adds no terminator. A completely filled
    // buffer is therefore treated as a failure, and the length is passed on explicitly. Kernel
    // threads and processes the user may not inspect give none as well.
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return std::nullopt;
    return std::string(buf, static_cast<std::size_t>(n));
  }

  std::vector<InterfaceCounters> interfaces() override {
    std::vector<InterfaceCounters> out;
    auto text = read_file(at("/proc/net/dev"));
    if (!text) return out;
    std::string_view rest = *text;
    while (!rest.empty()) {
      std::string_view line = next_line(rest);
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;  // the two heading lines
      InterfaceCounters c{std::string(trim(line.substr(0, colon))), 0, 0};
      std::string_view fields = line.substr(colon + 1);
      auto received = u64_word(fields);
      // Bytes received are the first field and bytes sent the ninth, so seven lie between them.
      for (int skip = 0; skip < 7; ++skip) next_word(fields);
      auto sent = u64_word(fields);
      if (!received || !sent) continue;
      c.received = *received;
      c.sent = *sent;
      out.push_back(std::move(c));
    }
    return out;
  }

  std::vector<DiskStat> disks() override {
    std::vector<DiskStat> out;
    auto text = read_file(at("/proc/self/mountinfo"), 1024 * 1024);
    if (!text) return out;
    std::string_view rest = *text;
    while (!rest.empty()) {
      std::string_view line = next_line(rest);
      // id parent major:minor root mount options [optional…] - type source super-options
      for (int skip = 0; skip < 4; ++skip) next_word(line);
      const std::string mount = unescape(next_word(line));
      if (!is_volume_mount(mount)) continue;
      const std::string_view options = next_word(line);
      // The number of optional fields varies, so the separator is searched for instead of counted.
      // `next_word` leaves the space after the options in place, so the search also succeeds when
      // there are no optional fields.
      const auto dash = line.find(" - ");
      if (dash == std::string_view::npos) continue;
      std::string_view tail = line.substr(dash + 3);
      next_word(tail);
      const std::string source = unescape(next_word(tail));

      struct statvfs st {};
      // A volume that does not answer, for instance one just removed, is left out without
      // affecting the rest.
      if (::statvfs(at(mount).c_str(), &st) != 0) continue;
      DiskStat disk;
      disk.mount = mount;
      disk.total = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
      // `f_bavail` leaves out the blocks reserved for root, so total minus available is more than
      // what files occupy.
      disk.available = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
      disk.read_only = has_word(options, "ro");
      const std::string dev = device_name(source);
      if (!dev.empty()) {
        // Partitions have no folder directly under /sys/block. A name found there is used
        // unchanged, and only the others are reduced to their disk, which alone has the
        // "removable" file.
        const std::string disk_dir = ::access(at("/sys/block/" + dev).c_str(), F_OK) == 0 ? dev : whole_disk(dev);
        disk.removable = first_line(at("/sys/block/" + disk_dir + "/removable")) == "1";
        if (mount == "/") disk.volume_name = label_of(dev);
      }
      out.push_back(std::move(disk));
    }
    return out;
  }

 private:
  std::string at(std::string_view path) const { return root_ + std::string(path); }

  std::optional<ProcessStat> parse_stat(std::int64_t pid, std::string_view text) const {
    // "pid (name) state ppid …": the name may hold spaces and parentheses, so it ends at the last ")".
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    // A closing parenthesis before the opening one would make the length below wrap around.
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    ProcessStat p;
    p.pid = pid;
    p.name = std::string(text.substr(open + 1, close - open - 1));
    std::string_view fields = text.substr(close + 1);
    // Fields from the state (3rd) on: utime is the 14th, stime the 15th, starttime the 22nd, rss the 24th.
    std::optional<std::uint64_t> utime, stime, start, rss;
    // Counting starts at 3 because the text now begins with the state: "42 (a (b)) S 1" leaves "S
    // 1", with "a (b)" as the name.
    for (int field = 3; field <= 24; ++field) {
      std::string_view word = next_word(fields);
      if (field == 14) utime = number<std::uint64_t>(word);
      else if (field == 15) stime = number<std::uint64_t>(word);
      else if (field == 22) start = number<std::uint64_t>(word);
      else if (field == 24) rss = number<std::uint64_t>(word);
    }
    if (!utime || !stime || !start || !rss) return std::nullopt;
    p.cpu_time = *utime + *stime;
    p.start_time = *start;
    // The kernel counts resident memory in pages: 300 pages of 4096 bytes are 1228800 bytes.
    p.resident = *rss * page_;
    return p;
  }

  // The kernel's name of a mounted device ("sda2" for /dev/sda2 and for a /dev/disk/… link to it).
  std::string device_name(const std::string& source) const {
    // Sources such as "tmpfs" or a network share are no devices; the empty name makes `disks` skip
    // the removable and label lookups.
    if (!source.starts_with("/dev/")) return {};
    std::error_code ec;
    fs::path real = fs::weakly_canonical(at(source), ec);
    // If the links cannot be followed, the last part of the path as mounted is the best name left.
    return ec ? fs::path(source).filename().string() : real.filename().string();
  }

  std::string label_of(const std::string& dev) const {
    const std::string dir = at("/dev/disk/by-label");
    for (const std::string& name : folder_names(dir)) {
      std::error_code ec;
      // Each entry is a link named after a label and leading to its device, so the label is found
      // by following the links until one ends at `dev`.
      fs::path target = fs::weakly_canonical(fs::path(dir) / name, ec);
      if (!ec && target.filename() == dev) return unescape(name);
    }
    return {};
  }

  // Without a trailing slash; empty for the real system.
  std::string root_;
  std::uint64_t ticks_ = 100;
  std::uint64_t page_ = 4096;
};

}  // namespace

std::shared_ptr<SystemMetrics> linux_system_metrics(fs::path root) {
  return std::make_shared<LinuxSystemMetrics>(std::move(root));
}

}  // namespace vantu::platform
