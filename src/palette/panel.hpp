#pragma once
// The palette panel: where it comes up, what showing tells its page ("palette://shown"), the shape its page asks
// for, and the desktop services its rows use (file search, previews, applications and their icons).

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "framework/types.hpp"
#include "platform/desktop_apps.hpp"
#include "platform/file_search.hpp"
#include "platform/quick_look.hpp"

namespace vantu::framework {
class App;
class Window;
}  // namespace vantu::framework

namespace vantu::palette {

inline constexpr std::string_view kPaletteLabel = "palette";
inline constexpr double kPanelWidth = 760;
inline constexpr double kPanelHeight = 590;
inline constexpr std::size_t kMaxQueryChars = 2000;
// Showing refreshes the service index past this age, and scans the applications again past kAppScanAge.
inline constexpr std::chrono::seconds kIndexRefreshAge{60};
inline constexpr std::chrono::seconds kAppScanAge{300};

// What the palette's rows reach of the desktop (a managed record, filled by start-up).
struct Desktop {
  std::shared_ptr<platform::FileSearch> file_search;
  std::shared_ptr<platform::QuickLook> quick_look;
  std::shared_ptr<platform::DesktopApps> apps;
  std::shared_ptr<platform::FileIcons> icons;
};
// Registers the record; missing services get this desktop's (icons: none).
void install_desktop(framework::App& app, Desktop desktop);

// The panel's top-left corner in logical points on the monitor (whose frame is in device pixels): centred, with
// its top at 18 % of the monitor's height less 50 points.
framework::LogicalPosition panel_position(const framework::Monitor& monitor);

// True when `at` is absent or lies more than `age` before `now` (exactly `age` is not more).
bool older_than(const std::optional<MonoTime>& at, MonoTime now, std::chrono::nanoseconds age);

// The payload of "palette://shown"; each member is written only when present ("clipboard" always).
struct Shown {
  std::optional<std::string> query;
  std::optional<std::string> context;
  std::vector<std::string> hidden;  // written when not empty
  bool clipboard = true;
  std::optional<std::string> surface;
  std::optional<json::Value> call;
  std::optional<std::string> clipboard_shortcut;
};
json::Value to_json(const Shown& shown);

// The rounded rectangles the page asks the panel to show, in page points from the top-left.
struct MaskRect {
  double x = 0, y = 0, w = 0, h = 0, radius = 0;
  friend bool operator==(const MaskRect&, const MaskRect&) = default;
};
// An object with "x", "y", "w", "h" and "radius" (other keys ignored) or an array of those five numbers.
Result<MaskRect> mask_rect_from_json(const json::Value& value);
// The first four rectangles with a positive size that lie within the panel (one point of slack on each side);
// NaN keeps none.
std::vector<MaskRect> kept_mask_rects(const std::vector<MaskRect>& rects);

// The rectangles become the palette window's shape and input shape, on the main thread.
void apply_mask(framework::App& app, std::vector<MaskRect> rects);

}  // namespace vantu::palette
