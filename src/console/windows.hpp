#pragma once
// The console windows and the set-up window as start-up and the event handlers use them. Building the console
// window itself belongs to the console module; until it lands, a plain window stands in for it.

#include <chrono>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "framework/events.hpp"
#include "framework/window.hpp"
#include "src/desktop/tray.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::windows {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kSetupLabel = "setup";

// "main", "mini", or "mini-" followed by a decimal number an unsigned 64-bit parse accepts (a leading "+"
// included).
bool is_console_window_label(std::string_view label);

// Shows, unminimises and focuses `main`, else `setup`; with neither, builds the set-up window. A failure to
// build it is logged.
void show_main_window(framework::App& app);

// The `setup` window: brought forward when it exists, else created (product name as title, 880 x 620, the app
// scheme's "index.html").
Result<framework::WindowPtr> build_setup_window(framework::App& app);

// Builds (or focuses) the main console window, clears the console-ready flag and closes `setup`.
Result<framework::WindowPtr> build_main_window(framework::App& app);

// The main console window's own events: a close request hides it to the tray while closeToTray is on and the
// tray icon is shown (else ends the application with 0), and losing the focus applies a console installed
// meanwhile.
void on_main_window_event(framework::App& app, framework::Window& window, framework::WindowEvent& event);

// Marks a window as not listed in the Window menu (no such menu on this platform: nothing to do).
void exclude_from_window_menu(framework::Window& window);

// Refreshes the title of a console window from its page and the recent tasks (console module; stand-in).
void update_window_title(framework::Window& window, const std::vector<tray::RecentTask>& tasks);

// Loads a newly installed console into `main` when it is not the focused visible window (stand-in).
void apply_pending_console(framework::App& app);

// The start-up session restore: restores the saved sign-in (stand-in), clears AppState.restoring, runs the
// start-up console update (stand-in) and starts the periodic console update.
void restore_session(framework::App& app);

// Checks the console manifest and installs a newer bundle; true when one was installed (stand-in: false).
bool auto_update_console(framework::App& app);

// Every 600 s: when consoleAutoUpdate is on, no override is set and no installed bundle waits to be loaded,
// checks for a newer console and, when one was installed, marks it pending and applies it.
inline constexpr std::chrono::seconds kConsoleUpdateInterval{600};
void console_auto_update_task(framework::App& app);

}  // namespace vantu::windows
