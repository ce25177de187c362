#pragma once
// Mini windows: the console at a chosen path in a small window beside the main one. The first is `mini`, further
// ones `mini-2` to `mini-5`. The module keeps no state of its own: the mini windows are the windows with mini
// labels. Every operation runs on the main thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "framework/types.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::mini {

inline constexpr std::string_view kLabel = "mini";
// `mini` and mini-2 ... mini-5.
inline constexpr std::size_t kMaxWindows = 5;
// How far each further window sits right of and below `mini`, per mini window open.
inline constexpr double kCascade = 28;

// "mini", or "mini-" followed by an unsigned 64-bit decimal number (one leading "+" allowed, no overflow).
bool is_mini_label(std::string_view label);

// A page of the console: starts with "/" but not with "//" or "/\" (both would leave the console's origin);
// "/" alone is the console's root. May carry "?" and a query.
bool is_console_path(std::string_view path);

// "작은 창은 5개까지 열 수 있어요"
Error too_many_windows_error();

// Opens the console path in `mini`: navigates, shows and focuses the one that exists, or builds it (420 x 640, at
// least 360 x 420) where the current screen layout saved it. Fails with "콘솔 안 경로가 아니에요" for anything
// but a console path, or with the URL's, the navigation's or the build's error.
Status open_mini_window(framework::App& app, const std::string& path);

// The console path `main` shows (its query kept), or none.
std::optional<std::string> main_window_path(framework::App& app);

// Opens `mini` at what `main` shows, else at "/home"; a failure is logged.
void pop_out_main(framework::App& app);

// Opens `mini` at the first recent task, else at "/home", and puts it under the tray icon when the tray host
// says where that is; failures are logged.
void open_from_tray(framework::App& app);

// Opens `mini` when it is not open, else the first free of mini-2 ... mini-5, placed 28 points right of and
// below `mini` per mini window open; failures (all taken included) are logged.
void open_another(framework::App& app);

// Where a window of that outer size goes by the tray icon (device pixels): centred under it, kept 8 points inside
// the first monitor that holds the icon's top-left corner, 4 points below the icon, or 4 points above it when the
// window would reach below the monitor's work area (a panel at the bottom), its top never above that work area's;
// in that monitor's logical points. None when no monitor holds the icon.
std::optional<framework::LogicalPosition> place_under_icon(const framework::PhysicalRect& icon,
                                                           const std::vector<framework::Monitor>& monitors,
                                                           double window_width, double window_height);

// The mini chord: puts `mini` away when it is in front and focused; otherwise shows it (or opens it at what `main`
// shows, the first recent task or "/home") dropped down centred at the top of the monitor under the pointer, and
// focuses it. Main thread.
void toggle_dropdown(framework::App& app);

// Where the drop-down goes, in logical points: centred across the monitor (halves rounded away from zero), its top
// at the top of the monitor's work area (below a top panel), kept inside that work area.
framework::LogicalPosition dropdown_position(const framework::Monitor& monitor, framework::PhysicalSize window,
                                             double window_scale);

}  // namespace vantu::mini
