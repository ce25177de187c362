#pragma once
// The system-metrics gadget: its managed record, the utility shortcuts its page offers, and the operations start-up
// and the window events need (stand-ins until the gadget window's module lands).

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "platform/system_metrics.hpp"
#include "src/app/icons.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::gadget {

// The graphics model and core count as the first graphics reading gave them (either may be none).
struct GpuFacts {
  std::optional<std::string> model;
  std::optional<std::uint32_t> cores;
};

// What one reading leaves for the next. Guarded by Gadget::mu, the sampling lock. The sensor and disk lists are
// read afresh each time (a few small files), so only counters and read-once facts stay here.
struct Sampler {
  // Per logical processor; the title thread's readings move it too.
  std::optional<std::vector<platform::CpuTicks>> previous_ticks;
  // (user percent, system percent), oldest first, at most kHistoryLength.
  std::deque<std::pair<float, float>> history;
  std::optional<platform::CoreClusters> clusters;  // read once
  std::optional<std::string> brand;                // read once
  std::optional<GpuFacts> gpu_facts;               // read once
  // Processor time per process at the last process reading, keyed by (pid, start time) so that a reused pid
  // starts afresh.
  std::map<std::pair<std::int64_t, std::uint64_t>, std::uint64_t> process_times;
  std::optional<MonoTime> processes_at;
  // Received and sent bytes per interface at the last network reading.
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>, std::less<>> interface_counters;
  std::optional<MonoTime> last_sample;
  std::optional<MonoTime> last_network;
};

inline constexpr std::size_t kHistoryLength = 60;

// The system-metrics sampler. Starts fresh, with nothing sampled. The other members have locks of their own,
// never held together with the sampling lock.
struct Gadget {
  std::mutex mu;  // the sampling lock, over `sampler`
  Sampler sampler;
  // The application icons its page lists and the utilities' (the scheme serves only those).
  icons::IconStore icons;

  std::mutex hidden_mu;
  std::optional<MonoTime> hidden_at;  // when the gadget window last hid itself

  std::atomic<std::uint64_t> title_generation{0};

  std::mutex available_mu;
  std::map<std::string, bool, std::less<>> available;  // module id → this computer can sample it
};

// The system utilities the gadget page opens, with the other system's bundle ids and paths kept as data, and the
// desktop-file ids that stand for each here (the first one installed is used).
struct UtilityShortcut {
  std::string_view key;
  std::string_view bundle_id;
  std::string_view path;
  std::array<std::string_view, 4> desktop_ids;  // empty ones unused
};

inline constexpr std::array<UtilityShortcut, 5> kUtilityShortcuts{{
    {"activity-monitor", "com.apple.ActivityMonitor", "/System/Applications/Utilities/Activity Monitor.app",
     {"org.gnome.SystemMonitor.desktop", "gnome-system-monitor.desktop", "org.kde.plasma-systemmonitor.desktop",
      "xfce4-taskmanager.desktop"}},
    {"console", "com.apple.Console", "/System/Applications/Utilities/Console.app",
     {"org.gnome.Logs.desktop", "org.kde.ksystemlog.desktop", "", ""}},
    {"terminal", "com.apple.Terminal", "/System/Applications/Utilities/Terminal.app",
     {"org.gnome.Terminal.desktop", "org.gnome.Console.desktop", "org.kde.konsole.desktop",
      "xfce4-terminal.desktop"}},
    {"system-information", "com.apple.SystemProfiler", "/System/Applications/Utilities/System Information.app",
     {"org.kde.kinfocenter.desktop", "hardinfo.desktop", "", ""}},
    {"disk-utility", "com.apple.DiskUtility", "/System/Applications/Utilities/Disk Utility.app",
     {"org.gnome.DiskUtility.desktop", "org.kde.partitionmanager.desktop", "gparted.desktop", ""}},
}};

// The address under which the scheme serves the icon of the application at `path`.
std::string icon_url(std::string_view path);

// application/x-www-form-urlencoded bytes: letters, digits and "*-._" kept, a space as "+", the rest "%XX"
// (stand-in until base's own serializer lands).
std::string form_urlencoded(std::string_view bytes);

// Adds or removes the gadget's own status item as the gadget settings say (stand-in).
void update_menu_bar_item(framework::App& app);
// Hides the window `gadget` when it is visible (stand-in).
void hide_window(framework::App& app);

}  // namespace vantu::gadget
