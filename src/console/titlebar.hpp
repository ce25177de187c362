#pragma once
// The title bar of the console and set-up windows. They are drawn without the system's title bar: the page
// reaches the top edge, an injected script lets its top move the window, and our own close, minimise and zoom
// buttons (the "lights") lie over it. The main window may instead use the inline row: the console opts in at
// every load with host_titlebar_inline, the buttons move into its row, and a load that does not opt in within
// 6 s puts the overlay form back and forgets the height.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "framework/types.hpp"

namespace vantu::framework {
class App;
class Window;
class WindowBuilder;
}  // namespace vantu::framework

namespace vantu::titlebar {

inline constexpr double kMinHeight = 28;
inline constexpr double kMaxHeight = 80;
// The width the console keeps for the buttons when it does not say otherwise.
inline constexpr double kRailWidth = 64;
// The first button's x in the inline row.
inline constexpr double kInlineLeft = 20;
inline constexpr std::chrono::seconds kRevertDelay{6};

// Managed record: the buttons' standard layout, recorded the first time they are placed, and the last placement's
// lights rectangle. One lock for both.
struct TitleBar {
  std::mutex mu;
  std::optional<framework::WindowButtons> standard;
  std::optional<framework::LogicalRect> last_lights;
};

// A height for the inline row: finite and between 28 and 80 before rounding, then rounded half away from zero.
std::optional<double> accepted_height(double height);
// The remembered inline height (the titlebarInlineHeight setting) when it is an accepted one.
std::optional<double> inline_height(framework::App& app);

// The title-bar script as compiled in, with its placeholder; and filled in with the height or "null".
std::string_view script_template();
std::string script(std::optional<double> height);
// Sets up the title bar of a window about to be built: no system title bar, our window buttons, and the script.
void init_script(framework::WindowBuilder& builder, std::optional<double> height);

// Where the buttons go: into the top `height` points of a window `window_height` high (inline), or back to the
// standard layout (no height). `lights` is the rectangle of the three buttons in whole points from the window's
// top left (inline only).
struct Placement {
  framework::WindowButtons buttons;
  std::optional<framework::LogicalRect> lights;
};
Placement place(const framework::WindowButtons& standard, const framework::WindowButtons& now, double window_height,
                std::optional<double> height);

// Places the window's buttons inline at `height` or back in the overlay form, and keeps the lights rectangle.
// Main thread only: elsewhere it warns "title bar: not on the main thread" and changes nothing. None for a window
// without buttons.
std::optional<framework::LogicalRect> place_traffic_lights(framework::Window& window, bool inline_row, double height);
// Marks the page with data-vantu-fullscreen while the window is in full screen.
void set_fullscreen_attribute(framework::Window& window);
// Lays `main` out for the remembered height (or the overlay form) on the main thread, then marks full screen.
void refresh_main_window(framework::App& app);

// Starts the revert check for the main page's load number `loads`.
void schedule_revert(framework::App& app, std::uint64_t loads);
// The revert check: when no later load started and the page did not opt in, forgets the height and puts the
// overlay form back.
void revert_to_overlay(framework::App& app, std::uint64_t loads);

// The console in `label` opts into the inline row at `height`: the reply of host_titlebar_inline,
// {"railWidth", "height", "lights"}, every number a float.
Result<json::Value> opt_in(framework::App& app, std::string_view label, double height);

// What a double click on the title area does, from the desktop's setting (none: not set).
enum class DoubleClick { Zoom, Minimize, None };
DoubleClick double_click_action(const std::optional<std::string>& setting);
// Does it to the window; window errors are ignored.
void double_click(framework::Window& window, DoubleClick action);

}  // namespace vantu::titlebar
