#pragma once
// The seam between the framework core and a platform: the core drives a Backend, and the backend reports what
// happens through the BackendHost the core gives it. Headless (tests) and GTK implement Backend.
//
// Threads: every Backend call except post() and is_main_thread() comes on the main thread; every BackendHost call
// must be made on the main thread. Window calls name the window by label; a label the backend does not know
// answers an error (never a crash).
//
// Page bridge: pages talk to native code with strings only. The framework's page API (page_api.hpp) sends each
// request as a JSON text; the backend carries that text from the page's top frame, together with the page's URL as
// the web view reports it (never as the page claims it), to BackendHost::on_ipc_request, and hands the response text
// it gets back to the page. Events go to a page as message texts through deliver_ipc_event(). The core owns both
// text formats; backends only carry them. A WebKit backend, for example, registers a message handler with reply in
// an isolated script world of the top frame only, relays page_api::kRequestEvent details to it and answers with
// page_api::kResponseEvent, and delivers events by evaluating page_api::dispatch_script(kEventEvent, message) in
// that world. The page API and the relay go only to top-level pages of our own origins (set_page_origins).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "framework/dialog.hpp"
#include "framework/events.hpp"
#include "framework/menu.hpp"
#include "framework/scheme.hpp"
#include "framework/types.hpp"
#include "framework/window.hpp"

namespace vantu::framework {

// Where a page request comes from.
struct IpcSource {
  std::string label;      // the window that holds the web view
  std::string url;        // the web view's current top-level URL
  bool top_frame = true;  // false when the backend knows a sub-frame sent it
};

// What the engine offers for calls, as built.
struct MediaEngine {
  bool media_streams = false;  // getUserMedia
  bool webrtc = false;         // RTCPeerConnection
};

// What the backend needs to build a window: the options plus the scripts to inject, in order, at document start in
// the top frame's main world (the framework's page API first, then the window's own initialisation scripts).
struct WindowRecipe {
  WindowOptions options;  // callbacks included, but backends report through BackendHost instead
  std::string url;        // options.url resolved
  std::vector<std::string> scripts;
  // The first page_api_scripts of scripts are the page API: like the bridge, they go only to pages of our own
  // origins (Backend::set_page_origins).
  std::size_t page_api_scripts = 0;
  bool transparent_webview = false;  // the web view of a transparent window draws no background
  std::string icon_name;             // the window's icon in the desktop's icon theme (the application identifier)
};

class BackendHost {
 public:
  virtual ~BackendHost() = default;

  // Scheme names to register with every web view before the first window is built.
  virtual std::vector<std::string> scheme_names() const = 0;

  // A page request (see above). reply is called exactly once, on the main thread, with the response text.
  virtual void on_ipc_request(const IpcSource& source, std::string request,
                              std::function<void(std::string response)> reply) = 0;
  // A request on one of scheme_names(). The responder may be settled later from any thread; backends finish the
  // platform request on the main thread.
  virtual void on_scheme_request(std::string_view scheme, SchemeRequest request, SchemeResponder responder) = 0;

  // Window events. A CloseRequested that nobody prevented is followed by the core destroying the window; the
  // backend reports WindowDestroyed after a window is gone, whoever destroyed it.
  virtual void on_window_event(std::string_view label, WindowEvent& event) = 0;
  virtual void on_page_load(std::string_view label, const PageLoadEvent& event) = 0;
  // Top-level navigations only (sub-frames are the page's own affair). false cancels it.
  virtual bool on_navigation(std::string_view label, const std::string& url) = 0;
  virtual bool on_new_window(std::string_view label, const std::string& url) = 0;
  virtual bool on_download(std::string_view label, DownloadEvent& event) = 0;
  virtual void on_title_changed(std::string_view label, const std::string& title) = 0;
  // A media request of a window built with media_capture. decide may be called later, from any thread.
  virtual void on_media_request(std::string_view label, const MediaRequest& request, MediaDecision decide) {
    (void)label;
    (void)request;
    decide(false);
  }
  virtual void on_web_content_terminated(std::string_view label) = 0;

  virtual void on_menu_event(const MenuEvent& event) = 0;
  // The platform asks the application to quit (session end, a quit from the dock); no code.
  virtual void on_exit_requested() = 0;
  virtual void on_reopen(bool has_visible_windows) = 0;
  // The set of monitors or their arrangement changed.
  virtual void on_monitors_changed() = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;

  // Called once by the core before anything else.
  virtual void attach(BackendHost& host) = 0;
  // Called when the core goes away; a backend reports nothing after it.
  virtual void detach() {}

  // ---- main loop ----
  // Runs the main loop on the calling (main) thread until quit(); answers the code given to quit(). A quit()
  // before run() makes run() return at once.
  virtual int run() = 0;
  virtual void quit(int code) = 0;
  // Replaces the process with a fresh start of the same program (headless: records it and quits with 0).
  virtual void restart() = 0;
  // Queues fn for the main thread. Any thread; order of posts is kept.
  virtual void post(std::function<void()> fn) = 0;
  // Queues fn for the main thread once its loop has had nothing else to do for a moment: work that may wait but
  // would compete with what is being drawn. Any thread. By default as soon as posted work.
  virtual void post_when_idle(std::function<void()> fn) { post(std::move(fn)); }
  virtual bool is_main_thread() const = 0;

  // ---- pages ----
  // Our own origins ("scheme://host[:port]"): only top-level pages of these get the page API and the bridge. The
  // core sends them before the first window and again whenever they change; a change applies to every window
  // from its next page load.
  virtual void set_page_origins(const std::vector<std::string>& origins) = 0;
  // What the engine can do for media; nothing where it has no web engine.
  virtual MediaEngine media_engine() const { return {}; }

  // ---- windows ----
  virtual Status create_window(const WindowRecipe& recipe) = 0;
  virtual Status destroy_window(std::string_view label) = 0;
  virtual Status show(std::string_view label) = 0;
  virtual Status hide(std::string_view label) = 0;
  // Presents the window with the keyboard, passing on the latest user activation noted below.
  virtual Status set_focus(std::string_view label) = 0;
  // A user act that will present a window: the time is kept as the latest user time, the token is used by the
  // next set_focus. Main thread.
  virtual void note_user_activation(const UserActivation&) {}
  virtual Status set_minimized(std::string_view label, bool minimized) = 0;
  virtual Status set_maximized(std::string_view label, bool maximized) = 0;
  virtual Status set_fullscreen(std::string_view label, bool fullscreen) = 0;
  virtual Status start_dragging(std::string_view label) = 0;
  virtual Status navigate(std::string_view label, const std::string& url) = 0;
  virtual Status reload(std::string_view label) = 0;
  // A script in the page's main world.
  virtual Status eval_script(std::string_view label, const std::string& script) = 0;
  // A framework event message text for the page API (the core decides which windows get it).
  virtual Status deliver_ipc_event(std::string_view label, const std::string& message) = 0;
  virtual Status set_title(std::string_view label, const std::string& title) = 0;
  virtual Status set_size(std::string_view label, LogicalSize size) = 0;
  virtual Status set_position(std::string_view label, LogicalPosition position) = 0;
  virtual Status set_always_on_top(std::string_view label, bool on) = 0;
  virtual Status set_ignore_cursor_events(std::string_view label, bool on) = 0;
  virtual Status set_panel_style(std::string_view label, const PanelStyle& style) = 0;
  // The union of the rectangles becomes the window's visible and input area.
  virtual Status set_shape(std::string_view label, const std::vector<RoundedRect>& shape) = 0;
  virtual Status set_zoom(std::string_view label, double factor) = 0;
  // Keeps the window out of the taskbar and the pager.
  virtual Status exclude_from_window_menu(std::string_view label) = 0;
  // Lets the user go back and forward in the web view with swipe gestures.
  virtual Status enable_swipe_navigation(std::string_view label) = 0;
  // hold: keys that reach the window from now on are kept from its page; not hold: those kept go to the page, in
  // the order they came, and keys flow again. Hiding the window drops the kept ones.
  virtual Status hold_keys(std::string_view label, bool hold) = 0;
  // Places the window buttons of a window built with them (WindowOptions::window_buttons); an error otherwise.
  virtual Status set_window_buttons(std::string_view label, const WindowButtons& buttons) = 0;
  virtual Result<WindowState> window_state(std::string_view label) const = 0;

  // ---- screens ----
  virtual std::vector<Monitor> monitors() const = 0;
  virtual std::optional<Monitor> primary_monitor() const = 0;
  // Where the pointer is, in device pixels of the whole screen; an error when the system cannot say.
  virtual Result<PhysicalPosition> cursor_position() const = 0;
  // Whether the pointer's primary button is down anywhere on the screen (false when the system cannot say).
  virtual bool primary_button_held() const = 0;

  // ---- menus and dialogs ----
  // The application menu bar; nothing removes it.
  virtual void set_app_menu(const std::optional<Menu>& menu) = 0;
  virtual void show_message_dialog(const MessageDialog& dialog, MessageDialogCallback done) = 0;
  virtual void show_choice_dialog(const ChoiceDialog& dialog, ChoiceDialogCallback done) = 0;
  virtual void show_file_dialog(const FileDialog& dialog, FileDialogCallback done) = 0;
};

}  // namespace vantu::framework
