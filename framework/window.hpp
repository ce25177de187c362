#pragma once
// Windows with one web view each: the options they are built with, the handle the application holds, and the
// builder. Every operation may be called from any thread; it runs on the main thread (inline when already there).
// Operations on a window that no longer exists fail with an error; they never crash.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "framework/events.hpp"
#include "framework/invoke.hpp"
#include "framework/types.hpp"

namespace vantu::framework {

class App;
class Window;

// The framework's own local scheme, which serves the embedded application pages: "vantu-app://localhost/<path>".
inline constexpr std::string_view kAppScheme = "vantu-app";

// How a see-through window (WindowOptions::transparent) draws its background on the display it is on. Its page
// reads it from the attribute "data-backdrop" of the document element and draws its panels to suit.
enum class Backdrop : std::uint8_t {
  Blurred,  // a compositor blurs what lies behind the window: the page's own translucent background
  Dimmed,   // a compositor without blur behind: nearly opaque, so text keeps its contrast over a busy window
  Opaque,   // no compositor: nothing can show through, and unpainted pixels would keep what was on screen before
};

Backdrop choose_backdrop(bool composited, bool blur_behind);
// "blurred", "dimmed" or "opaque".
std::string_view backdrop_name(Backdrop backdrop);
// Sets the attribute on the page's document element: at document start (when the element may not exist yet) and
// again in a loaded page when the display changes.
std::string backdrop_script(Backdrop backdrop);

// What a web view loads first.
struct WebviewUrl {
  enum class Kind { App, Url };
  Kind kind = Kind::App;
  std::string value;  // App: a path on the app scheme ("index.html"); Url: a whole URL ("vantu://…", "https://…")

  static WebviewUrl app(std::string path) { return {Kind::App, std::move(path)}; }
  static WebviewUrl url(std::string url) { return {Kind::Url, std::move(url)}; }
  // The URL the web view is pointed at.
  std::string resolve() const;
};

// Window behaviour of floating panels. Each flag maps to the platform's nearest window-manager hint.
struct PanelStyle {
  bool keep_above = false;
  bool sticky = false;  // on every workspace
  bool skip_taskbar_and_pager = false;
  bool utility_hint = false;
  bool accept_focus = true;
  bool click_through = false;  // pointer events pass to what lies beneath
  friend bool operator==(const PanelStyle&, const PanelStyle&) = default;
};

using PageLoadCallback = std::function<void(Window&, const PageLoadEvent&)>;
// Answers whether a top-level navigation to the URL may proceed.
using NavigationCallback = std::function<bool(Window&, const std::string& url)>;
// Answers whether the page may open the URL in a new window (false: the framework opens nothing).
using NewWindowCallback = std::function<bool(Window&, const std::string& url)>;
using DownloadCallback = std::function<bool(Window&, DownloadEvent&)>;
using TitleChangedCallback = std::function<void(Window&, const std::string& title)>;

// A page asks for the microphone, the camera or the screen (getUserMedia, getDisplayMedia). The engine does not say
// which frame asks: url is the web view's top-level page.
struct MediaRequest {
  bool audio = false;
  bool video = false;
  bool display = false;  // the screen or a window, not a camera
  std::string url;
};
// The answer to one media request: call it once, from any thread; a decision never given denies when the page
// goes away.
using MediaDecision = std::function<void(bool allow)>;
using MediaRequestCallback = std::function<void(Window&, const MediaRequest&, MediaDecision)>;

struct WindowOptions {
  std::string label;
  WebviewUrl url;
  std::string title;
  std::optional<LogicalSize> size;          // inner size; the backend's default when absent
  std::optional<LogicalPosition> position;  // outer position; placed by the system when absent
  std::optional<LogicalSize> min_size;
  bool center = false;
  bool visible = true;
  bool focused = true;
  bool decorations = true;
  // No system title bar or frame: the page reaches the top edge and our own window buttons lie over it
  // (WindowButtons, in their standard places until set). Implies no decorations.
  bool window_buttons = false;
  bool transparent = false;  // the window and its web view draw no background of their own
  bool always_on_top = false;
  bool resizable = true;
  bool skip_taskbar = false;
  bool maximized = false;
  // The web view is built but loads url only at Window::load_now() or when the window is first shown.
  bool load_later = false;
  // Painted without GPU compositing: only what changed is painted again, in the web process. For small pages
  // with a few small moving parts, where composing the whole window for every frame (on a software rasteriser,
  // on the CPU) costs far more than painting those parts. Not for a see-through window a compositor shows through:
  // there the updates would pile up over the old pixels.
  bool paint_only_changes = false;
  // The label of a window whose web content process this window's pages share (same-origin pages only: a
  // crash there ends both); none, or no such window, for a process of its own.
  std::optional<std::string> share_process_with;
  std::optional<PanelStyle> panel;
  // RGBA background of the web view while nothing is painted; absent for the backend's default.
  std::optional<std::array<std::uint8_t, 4>> background_color;
  // Scripts run at document start in the top frame of every page, after the framework's page API.
  std::vector<std::string> initialization_scripts;
  // Scripts run at document start in every frame, sub-frames of any origin included, before the page's own.
  std::vector<std::string> all_frames_scripts;
  // Media streams (and WebRTC where the engine has it) for this window's pages; without it they have none.
  bool media_capture = false;
  PageLoadCallback on_page_load;
  NavigationCallback on_navigation;
  NewWindowCallback on_new_window;
  DownloadCallback on_download;
  TitleChangedCallback on_title_changed;
  // Media requests of a window with media_capture; without it every request is denied. Other permission requests
  // (notifications, location, pointer lock, clipboard) keep the engine's denial.
  MediaRequestCallback on_media_request;
};

// What a window looks like right now; one read of the backend.
struct WindowState {
  PhysicalPosition outer_position;
  PhysicalPosition inner_position;
  PhysicalSize outer_size;
  PhysicalSize inner_size;
  double scale_factor = 1.0;
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
  bool visible = false;
  bool focused = false;
  bool decorated = true;
  // Where the window buttons are now; none for a window built without them.
  std::optional<WindowButtons> window_buttons;
  double zoom = 1.0;
  std::string url;
  std::string title;
};

namespace detail {
class Core;
}

// A handle to one window. Copies of the shared pointer are cheap; the handle outlives the window safely.
class Window : public std::enable_shared_from_this<Window> {
 public:
  Window(std::weak_ptr<detail::Core> core, std::string label);

  const std::string& label() const { return label_; }
  // The application; valid while the application lives (for the whole process in the program).
  App& app() const;
  // False once the window was destroyed.
  bool exists() const;

  // show() and set_focus() start a deferred first load before the window appears; set_focus() presents the window,
  // showing it when hidden.
  Status show();
  Status hide();
  Status set_focus();
  Status minimize();
  Status unminimize();
  Status maximize();
  Status unmaximize();
  Status toggle_maximize();
  Status set_fullscreen(bool on);
  // Asks to close: the window-event handlers see CloseRequested and may keep the window.
  Status close();
  // Removes the window at once, without asking.
  Status destroy();
  Status start_dragging();

  // Starts the first load of a window built with load_later; nothing when it has started already.
  Status load_now();
  // A navigation replaces a deferred first load that has not started.
  Status navigate(const std::string& url);
  // Before a deferred first load has started, reloading starts it.
  Status reload();
  // Runs a script in the page's main world; fire and forget.
  Status eval(const std::string& script);
  // Sends an event to this window's pages (only listeners of that name hear it).
  Status emit(std::string_view event, const Json& payload);

  Status set_title(const std::string& title);
  Status set_size(LogicalSize size);
  Status set_size(PhysicalSize size);
  Status set_position(LogicalPosition position);
  Status set_position(PhysicalPosition position);
  Status set_always_on_top(bool on);
  Status set_ignore_cursor_events(bool on);
  Status set_panel_style(const PanelStyle& style);
  // The window shows, and takes pointer input, only inside these rectangles; elsewhere what lies beneath shows
  // through and gets the clicks. Replaces the previous shape.
  Status set_shape(const std::vector<RoundedRect>& shape);
  Status set_zoom(double factor);
  // Keeps the window out of the window lists the desktop shows (here the taskbar and the pager; a Window menu
  // elsewhere).
  Status exclude_from_window_menu();
  // Back and forward swipe gestures in the web view.
  Status enable_swipe_navigation();
  // Keeps the keys the window gets from its page until hold_keys(false) hands them over in order (for a page that
  // is not ready to take them yet); hiding the window drops them.
  Status hold_keys(bool hold);
  // Moves the container and the buttons of a window built with window_buttons; an error for any other window.
  Status set_window_buttons(const WindowButtons& buttons);

  Result<WindowState> state() const;
  Result<PhysicalPosition> outer_position() const;
  Result<PhysicalPosition> inner_position() const;
  Result<PhysicalSize> outer_size() const;
  Result<PhysicalSize> inner_size() const;
  Result<double> scale_factor() const;
  Result<double> zoom() const;
  Result<bool> is_minimized() const;
  Result<bool> is_maximized() const;
  Result<bool> is_fullscreen() const;
  Result<bool> is_visible() const;
  Result<bool> is_focused() const;
  Result<std::string> url() const;
  Result<std::string> title() const;
  // The monitor that holds most of the window; nothing when it is off every monitor.
  Result<std::optional<Monitor>> current_monitor() const;

 private:
  std::shared_ptr<detail::Core> core() const;
  std::weak_ptr<detail::Core> core_;
  std::string label_;
};

using WindowPtr = std::shared_ptr<Window>;

// Fluent construction: WindowBuilder(app, "palette", WebviewUrl::url("vantu://localhost/__vantu/palette"))
//   .title("vantu").size(680, 420).visible(false).build();
class WindowBuilder {
 public:
  WindowBuilder(App& app, std::string label, WebviewUrl url);

  WindowBuilder& title(std::string t) {
    o_.title = std::move(t);
    return *this;
  }
  WindowBuilder& size(double w, double h) {
    o_.size = LogicalSize{w, h};
    return *this;
  }
  WindowBuilder& min_size(double w, double h) {
    o_.min_size = LogicalSize{w, h};
    return *this;
  }
  WindowBuilder& position(double x, double y) {
    o_.position = LogicalPosition{x, y};
    return *this;
  }
  WindowBuilder& center(bool v = true) {
    o_.center = v;
    return *this;
  }
  WindowBuilder& visible(bool v) {
    o_.visible = v;
    return *this;
  }
  WindowBuilder& focused(bool v) {
    o_.focused = v;
    return *this;
  }
  WindowBuilder& decorations(bool v) {
    o_.decorations = v;
    return *this;
  }
  WindowBuilder& window_buttons(bool v) {
    o_.window_buttons = v;
    return *this;
  }
  WindowBuilder& transparent(bool v) {
    o_.transparent = v;
    return *this;
  }
  WindowBuilder& always_on_top(bool v) {
    o_.always_on_top = v;
    return *this;
  }
  WindowBuilder& resizable(bool v) {
    o_.resizable = v;
    return *this;
  }
  WindowBuilder& skip_taskbar(bool v) {
    o_.skip_taskbar = v;
    return *this;
  }
  WindowBuilder& maximized(bool v) {
    o_.maximized = v;
    return *this;
  }
  WindowBuilder& load_later(bool v = true) {
    o_.load_later = v;
    return *this;
  }
  WindowBuilder& share_process_with(std::string label) {
    o_.share_process_with = std::move(label);
    return *this;
  }
  WindowBuilder& panel(PanelStyle p) {
    o_.panel = p;
    return *this;
  }
  WindowBuilder& background_color(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    o_.background_color = std::array<std::uint8_t, 4>{r, g, b, a};
    return *this;
  }
  WindowBuilder& initialization_script(std::string js) {
    o_.initialization_scripts.push_back(std::move(js));
    return *this;
  }
  WindowBuilder& on_page_load(PageLoadCallback f) {
    o_.on_page_load = std::move(f);
    return *this;
  }
  WindowBuilder& all_frames_script(std::string js) {
    o_.all_frames_scripts.push_back(std::move(js));
    return *this;
  }
  WindowBuilder& paint_only_changes(bool v = true) {
    o_.paint_only_changes = v;
    return *this;
  }
  WindowBuilder& media_capture(bool v = true) {
    o_.media_capture = v;
    return *this;
  }
  WindowBuilder& on_media_request(MediaRequestCallback f) {
    o_.on_media_request = std::move(f);
    return *this;
  }
  WindowBuilder& on_navigation(NavigationCallback f) {
    o_.on_navigation = std::move(f);
    return *this;
  }
  WindowBuilder& on_new_window(NewWindowCallback f) {
    o_.on_new_window = std::move(f);
    return *this;
  }
  WindowBuilder& on_download(DownloadCallback f) {
    o_.on_download = std::move(f);
    return *this;
  }
  WindowBuilder& on_title_changed(TitleChangedCallback f) {
    o_.on_title_changed = std::move(f);
    return *this;
  }

  const WindowOptions& options() const { return o_; }
  // Creates the window (on the main thread). Fails when the label is taken or the backend cannot build it.
  Result<WindowPtr> build();

 private:
  App& app_;
  WindowOptions o_;
};

}  // namespace vantu::framework
