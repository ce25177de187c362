#pragma once
// The system-metrics gadget: its managed record, the utility shortcuts its page offers, its status item in the
// panel with the live title, and its drop-down window (shown below the item, hidden again on a second click,
// Escape, focus loss or when the item goes).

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
#include "base/error.hpp"
#include "framework/plugins/tray.hpp"
#include "framework/types.hpp"
#include "platform/system_metrics.hpp"
#include "src/app/gadget_settings.hpp"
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
    {"activity-monitor",
     "com.apple.ActivityMonitor",
     "/System/Applications/Utilities/Activity Monitor.app",
     {"org.gnome.SystemMonitor.desktop", "gnome-system-monitor.desktop", "org.kde.plasma-systemmonitor.desktop",
      "xfce4-taskmanager.desktop"}},
    {"console",
     "com.apple.Console",
     "/System/Applications/Utilities/Console.app",
     {"org.gnome.Logs.desktop", "org.kde.ksystemlog.desktop", "", ""}},
    {"terminal",
     "com.apple.Terminal",
     "/System/Applications/Utilities/Terminal.app",
     {"org.gnome.Terminal.desktop", "org.gnome.Console.desktop", "org.kde.konsole.desktop", "xfce4-terminal.desktop"}},
    {"system-information",
     "com.apple.SystemProfiler",
     "/System/Applications/Utilities/System Information.app",
     {"org.kde.kinfocenter.desktop", "hardinfo.desktop", "", ""}},
    {"disk-utility",
     "com.apple.DiskUtility",
     "/System/Applications/Utilities/Disk Utility.app",
     {"org.gnome.DiskUtility.desktop", "org.kde.partitionmanager.desktop", "gparted.desktop", ""}},
}};

// The address under which the scheme serves the icon of the application at `path`.
std::string icon_url(std::string_view path);

// ---- the status item ----

inline constexpr std::string_view kItemId = "vantu-gadget";
inline constexpr std::string_view kItemTooltip = "vantu 가젯 — 시스템 정보";
inline constexpr std::string_view kSettingsItem = "gadget:settings";
inline constexpr std::string_view kHideItem = "gadget:hide";
// The application menu's item that opens the window, the way in on a desktop that shows no status items.
inline constexpr std::string_view kOpenItem = "gadget:open";

// The item's image: 36 x 36, transparent but for four bars 5 pixels wide standing on row 30, black unless
// another colour is asked for.
framework::plugins::TrayPixels icon_pixels(std::array<std::uint8_t, 3> rgb = {0, 0, 0});
// The same bars as a symbolic SVG that panels draw in their own colour.
std::string_view symbolic_svg();

// A percent as the title shows it: the nearest whole number and "%", or "–" without a figure.
std::string percent_text(std::optional<double> percent);
// The item's title for its kind: the processor, the memory, both as "{} · {}", or nothing for "icon".
std::string title_text(GadgetTitle kind, std::optional<double> cpu, std::optional<double> memory);

// Brings the status item in line with the settings: made when `menuBar` is on (its title thread restarted, or its
// title cleared for "icon"), removed when off (the window hidden too). Every call supersedes the title updates of
// the calls before it. Any thread.
void update_menu_bar_item(framework::App& app);
// One turn of the title updater started with `generation`: reads the processor and the memory, sets the title,
// and comes back in 3 seconds on the application's clock, until a later update supersedes it.
void title_thread(framework::App& app, std::uint64_t generation, GadgetTitle kind);
// The item's click handler (main thread): a primary click shows the window below the item, or hides it when shown.
void show_window(framework::App& app, const framework::plugins::TrayIconEvent& event);
// Shows the window (placed as for a click without a frame) and brings it forward; the application menu's way
// in. Main thread.
void open_window(framework::App& app);
// Hides the window `gadget` when it is visible, notes when, and tells its page.
void hide_window(framework::App& app);
// The item's "트레이에서 숨기기": saves `menuBar` off, which removes the item. Run off the main thread.
void hide_menu_bar_thread(framework::App& app);

// ---- the window ----

inline constexpr double kWindowWidth = 340;

// Where the window goes below an item whose frame the click carried: centred under the frame's middle, 4 points
// below its bottom, kept 8 points from both edges of the monitor holding that point (else `fallback`). None
// without a monitor.
std::optional<framework::LogicalPosition> place_below(const framework::PhysicalRect& frame,
                                                      const std::vector<framework::Monitor>& monitors,
                                                      const std::optional<framework::Monitor>& fallback);
// Where it goes when the click carried no frame: 32 points below the monitor's top, its centre 182 points left of
// the monitor's right edge, kept as above.
framework::LogicalPosition place_without_frame(const framework::Monitor& monitor);
// The height the page may have: at least 120 and at most the monitor's height in points less 60 (but at least
// 200), or 900 without a monitor.
double layout_height(double requested, const std::optional<framework::Monitor>& monitor);

// `gadget_layout`: the window 340 points wide and as high as its page asks, within the bounds above.
void layout(framework::App& app, double height);
// `gadget_open`: "gadget-settings" opens the console's gadget panel; a utility's key hides the window and starts
// the utility; anything else fails with "모르는 바로가기예요".
Status open_target(framework::App& app, std::string_view target);

}  // namespace vantu::gadget

namespace vantu::bridge {
// Hides the gadget window and shows the console at its gadget panel.
void open_gadget_panel(framework::App& app);
}  // namespace vantu::bridge
