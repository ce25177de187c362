#pragma once
// The two top-level windows and the moves between them: `main` shows the console, `setup` the application
// shell; building `main` removes `setup` and returning to set-up removes `main`. Also what the console is asked
// to do (console actions), when a newly installed console is loaded, and the reset after an account change.
// Every operation may be called from any thread; the framework runs window work on the main thread.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "framework/events.hpp"
#include "framework/window.hpp"
#include "src/console/console_action.hpp"
#include "src/console/web_url.hpp"
#include "src/desktop/tray.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::windows {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kSetupLabel = "setup";

// "main", or a mini window's label.
bool is_console_window_label(std::string_view label);

// Shows the window, unminimises it and gives it the focus, in that order; failures are ignored.
void focus_window(framework::Window& window);

// Focuses `main`, else `setup`; with neither, builds the set-up window. A failure to build it is logged.
void show_main_window(framework::App& app);

// The `setup` window: focused when it exists, else built (the shell's "index.html", 880 x 620, the console
// background).
Result<framework::WindowPtr> build_setup_window(framework::App& app);

// The builder every console window starts from: the page at `url`, the product name as title, the console
// background, the console guard, the title and download handlers, the title bar (inline only in `main`) and the
// navigation and new-window rules. The caller sets sizes and builds.
framework::WindowBuilder configure_console_webview(framework::App& app, std::string label, const std::string& url);

// ---- the console windows' web-view policy ----

// The console guard: run at the start of every document of a console window, it reports a signed-out page
// through host_auth_required.
std::string_view console_guard_script();

// What a console window's rules compare with, read once when the window is built: the console's address (only
// its origin counts) and the identity server's (keycloakUrl; none when it does not parse).
struct ConsolePolicy {
  std::optional<weburl::Url> console;
  std::optional<weburl::Url> identity;
};

// Scheme, host and effective port alike (see weburl::same_origin); false when either does not parse.
bool same_origin(std::string_view a, std::string_view b);

// Where a navigation of a console window goes, the first rule that matches: about: pages and the console's own
// origin load; so does the connection page (vantu://localhost/__vantu/offline, any query); other "vantu" links go
// to the deep-link handler; the identity server means the console was signed out; anything else goes to the
// browser, through the external-link guard.
enum class Navigation { Allow, DeepLink, SignedOut, External };
Navigation decide_navigation(const ConsolePolicy& policy, const weburl::Url& url);

// A page never gets a new window: the identity server's means a sign-in again ("reauth-popup"), anything else
// goes to the external-link guard.
enum class NewWindow { SignedOut, External };
NewWindow decide_new_window(const ConsolePolicy& policy, const weburl::Url& url);
inline constexpr std::string_view kReauthPopup = "reauth-popup";

// The handlers: each decides, hands the link where it belongs and answers whether the window loads it (a new
// window: never). Main thread; what waits (the browser, the session) goes to the blocking pool.
bool on_console_navigation(framework::App& app, const ConsolePolicy& policy, const std::string& url);
bool on_new_window(framework::App& app, const ConsolePolicy& policy, const std::string& url);
// The downloads module's answer, given the page's address.
bool on_download(framework::Window& window, framework::DownloadEvent& event);

// The console says it is signed out (`path`: where it noticed): during the start-up console update only logged;
// otherwise whether a sign-in is still usable becomes the notice, and the user goes back to the set-up window
// (`main` goes, mini windows stay). Blocks on the session: run it on the blocking pool, as spawn_signed_out does.
void on_console_signed_out(framework::App& app, const std::string& path);
void spawn_signed_out(framework::App& app, std::string path);

// Hands an http, https or mailto address to the desktop's opener; anything else is refused. Answers whether it
// was handed over. Waits for the opener: never on the main thread.
bool open_external_url(framework::App& app, const weburl::Url& url);

// ---- media in console windows ----

// What a page asks to capture: the microphone alone, the camera (with or without it), or the screen.
enum class MediaKind { Audio, Video, AudioVideo, Display };
MediaKind media_kind(const framework::MediaRequest& request);
// "audio", "video", "audio+video", "display".
std::string_view media_kind_name(MediaKind kind);

// The console's own origins: the installed bundle's (vantu://localhost) and, while one is in force, the
// development console's.
std::vector<std::string> console_media_origins(const std::optional<std::string>& dev_console);

// Whether a console window's media request is granted: the microphone alone, asked by a page of the console's own
// origins, while the system has an input. The camera, the screen and any other page are refused.
bool decide_media(MediaKind kind, std::string_view page_url, const std::optional<std::string>& dev_console,
                  bool input_ready);

// The media request handler of console windows: refuses at once what decide_media can never grant, else reads the
// microphone's state on the blocking pool and answers. Each decision is logged at debug with the origin and kind.
void on_console_media_request(framework::Window& window, const framework::MediaRequest& request,
                              framework::MediaDecision decide);

// Run in every frame of a console window: a frame of another origin gets no navigator.mediaDevices, since the
// engine's request does not tell which frame asks.
std::string media_frame_guard_script(const std::vector<std::string>& origins);

// Logs what the web engine offers for calls (once, at start-up).
void log_media_engine(framework::App& app);

// ---- window titles ----

// Cut to 60 characters, with "…" when there were more.
std::string truncate_title(std::string_view title);

// The name a console window shows: a usable page title (not "vantu" nor starting "vantu - " or "vantu — "), else
// the title of the first recent task at the window's path (query and trailing "/" ignored; a blank title stops
// the search), else the product name.
std::string choose_window_title(const std::optional<std::string>& page_title, std::string_view window_path,
                                const std::vector<tray::RecentTask>& tasks);

// The page's web address for the hand-off: the window's path (with its query) on the https platformUrl, when it
// stays on that origin and the platform is not on localhost; none otherwise.
std::optional<std::string> handoff_url(std::string_view platform_url, std::string_view window_url);

// A console page named itself: the name is kept for the window's label and its title chosen again.
void on_title_changed(framework::Window& window, const std::string& title);
// Every open console window's title chosen again (after a tray feed).
void update_window_titles(framework::App& app, const std::vector<tray::RecentTask>& tasks);

// Builds `main` at the console's entry URL (1280 x 820, at least 960 x 640) and then removes `setup`. When
// `main` exists it is only focused, and `setup` still goes. Fails with the entry URL's error (nothing is built
// then and `setup` stays) or the framework's.
Result<framework::WindowPtr> build_main_window(framework::App& app);

// At each load start in `main`: the new page is not ready, a live call is lost, the inline title bar is off, and
// the load is counted; while an inline height is remembered, the page has 6 s to opt in again.
void on_main_page_load(framework::Window& window, const framework::PageLoadEvent& event);

// Builds (or focuses) `setup`, then removes `main`. When `setup` cannot be built, logs why and keeps `main`, so
// that the user is never left without a window.
void return_to_setup(framework::App& app);

// Loads the entry URL into `main` again, when it exists; failures are logged.
void reopen_console(framework::App& app);

// Loads a newly installed console into `main` unless `main` is visible and focused (then it waits for the next
// focus loss or hide). Without `main` the pending mark is simply dropped.
void apply_pending_console(framework::App& app);

// Shows the console and hands it the action. Before the page said it is ready, a `navigate` becomes a navigation
// of `main` and any other action is dropped; without `main` the action is dropped.
void send_console_action(framework::App& app, const ConsoleAction& action);
// Hands the action over without showing any window; true only when it was emitted (never before the page is
// ready).
bool send_console_action_quiet(framework::App& app, const ConsoleAction& action);

// Keeps an auxiliary window out of the taskbar and the pager (this platform has no Window menu).
void exclude_from_window_menu(framework::Window& window);
// Back and forward swipe gestures in the window's web view.
void enable_swipe_navigation(framework::Window& window);

// After an account change: closes the mini windows, empties the palette's service data and the desktop search
// items, reloads the console, and refreshes what belongs to the new account.
void reset_account_views(framework::App& app);

// The main console window's own events: a resize or a change of full screen or maximised lays the title bar
// out again, a close request hides it to the tray while closeToTray is on and the tray icon is shown (else ends
// the application with 0), and losing the focus applies a console installed meanwhile.
void on_main_window_event(framework::App& app, framework::Window& window, framework::WindowEvent& event);

// Sets the title of a console window from its page and the recent tasks, when it changed; a focused window also
// publishes its page for the hand-off.
void update_window_title(framework::Window& window, const std::vector<tray::RecentTask>& tasks);

// The start-up session restore: refreshes with the saved sign-in (back to set-up when there is none or it was
// refused), clears `restoring`, runs the start-up console update (reloading `main` when it installed a bundle) and
// starts the periodic console update. Blocks on the keychain and the service: run it on the blocking pool.
void restore_session(framework::App& app);

// Checks the console manifest and installs a newer compatible bundle; true when one was installed. Failures are
// logged, never returned. Blocks on the network: call it on the blocking pool.
bool auto_update_console(framework::App& app);

// Every 600 s: when consoleAutoUpdate is on, no override is set and no installed bundle waits to be loaded,
// checks for a newer console and, when one was installed, marks it pending and applies it.
inline constexpr std::chrono::seconds kConsoleUpdateInterval{600};
void console_auto_update_task(framework::App& app);

}  // namespace vantu::windows
