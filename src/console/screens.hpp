#pragma once
// Saved window layouts per monitor set: the frames of the `main` and `mini` windows, remembered for each
// combination of monitors and put back when that combination is in use again. Kept in screen-frames.json.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "framework/types.hpp"

namespace vantu::framework {
class App;
class Window;
}  // namespace vantu::framework

namespace vantu::screens {

// One window frame in logical units.
struct Frame {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Frame&, const Frame&) = default;
};

// One saved layout: when it last changed (whole seconds since the epoch) and the frames by window label.
struct Layout {
  std::uint64_t used = 0;
  std::map<std::string, Frame> frames;
  friend bool operator==(const Layout&, const Layout&) = default;
};

using Layouts = std::map<std::string, Layout>;

inline constexpr std::size_t kMaxLayouts = 12;
// Frame changes are ignored this long after the monitor set changed (the system moves windows then).
inline constexpr std::chrono::seconds kQuietPeriod{2};
// A recorded change is written this long after the last one.
inline constexpr std::chrono::seconds kSaveDelay{1};

// Managed record. Each member has its own lock; no code holds two of them at once.
struct Screens {
  std::mutex current_key_mu;
  std::string current_key;

  std::mutex quiet_until_mu;
  std::optional<MonoTime> quiet_until;

  std::mutex layouts_mu;
  Layouts layouts;

  std::atomic<std::uint64_t> save_generation{0};
};

std::filesystem::path frames_path(const std::filesystem::path& data_dir);

// Registers the Screens record: the key of the monitor set in use and the layouts saved in the data folder.
void install(framework::App& app, const std::filesystem::path& data_dir);

// Reads the layouts from file bytes. A frame is an object {x, y, width, height} (integers accepted, other keys
// skipped, a key twice an error) or an array of exactly four numbers; a label given twice keeps the later
// frame. Any breach fails the whole file.
Result<Layouts> read_layouts(std::string_view bytes);
// Missing, unreadable or invalid: empty, silently.
Layouts load_layouts(const std::filesystem::path& data_dir);
json::Value to_json(const Layouts& layouts);

// The key of a monitor set: per monitor "name@WxH+X+Y" (physical pixels, explicit signs, "?" for a monitor
// without a name), sorted by bytes and joined by "|"; none when there is no monitor.
std::optional<std::string> layout_key(const std::vector<framework::Monitor>& monitors);
// The key of the monitors connected now.
std::optional<std::string> layout_key(framework::App& app);

// Keeps at most kMaxLayouts, dropping the least recently used. The caller holds layouts_mu.
void prune_layouts(Layouts& layouts);

// Writes the layouts to screen-frames.json after kSaveDelay unless a newer change has taken the generation
// meanwhile (the timer runs on the application's scheduler).
void schedule_save(framework::App& app, std::uint64_t generation);
// The body of that timer: writes when the generation is still current.
void save_thread(framework::App& app, std::uint64_t generation);

// Records the frame of `main` or `mini` for the monitor set in use (after a move or resize), unless the quiet
// period runs or the window is hidden, minimised, maximised or full screen.
void track_frame(framework::App& app, const std::string& label);
// Rounds half away from zero.
double round_half_away(double v);

// The frame the current layout saved for the label, if any.
std::optional<Frame> stored_frame(framework::App& app, std::string_view label);
// Applies the frame the current layout saved for the window's label, if any.
void saved_frame(framework::Window& window);
// The frame inside the work area (the part panels and docks leave) of the monitor it belongs to: the one it
// overlaps most, else the one nearest to its centre, each in that monitor's logical points. Larger than the work
// area, it takes the work area's size; otherwise it keeps its size and moves in. Unchanged without monitors.
Frame fit_to_work_area(const Frame& frame, const std::vector<framework::Monitor>& monitors);
// Sizes, then moves the window to the frame fitted to the work area of its monitor, unless it is full screen or
// maximised; failures are ignored.
void apply_frame(framework::Window& window, const Frame& frame);
// Puts `main`, then `mini`, where the current layout saved them.
void restore_frames(framework::App& app);
// The monitors changed: no frame is recorded for a quiet period, and when the monitor set is another one, it
// becomes the current layout and the windows go where it saved them.
void on_screen_change(framework::App& app);
// Watches for monitor changes for the life of the process.
void observe_screen_changes(framework::App& app);

}  // namespace vantu::screens
