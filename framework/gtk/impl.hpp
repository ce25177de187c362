#pragma once
// Internals of the GTK backend, shared by its source files.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/gtk/gtk_backend.hpp"

namespace vantu::framework::gtk {

inline constexpr std::string_view kTarget = "vantu_desktop::framework::gtk";
// The script world where the native half of the bridge lives; page scripts cannot run in it.
inline constexpr const char* kBridgeWorld = "vantu-bridge";
// The channel on which a page reports its first contentful paint, in the bridge's world, out of the page's reach.
inline constexpr const char* kPaintHandler = "vantuFirstPaint";
// The channel on which a see-through page without a compositor tells the outline of what it draws (backdrop.cpp).
inline constexpr const char* kShapeHandler = "vantuShape";
inline constexpr const char* kBridgeHandler = "__vantu_ipc";

// Work handed to the main loop from any thread, in order. Shared with responders that may outlive the backend:
// once closed, posts are dropped.
class MainQueue : public std::enable_shared_from_this<MainQueue> {
 public:
  void post(std::function<void()> fn);
  // fn once the loop has had nothing to do for a moment: a quiet spell (200 ms) between two idle turns at
  // low priority (below redraws and input), so that a window still drawing goes first.
  void post_when_idle(std::function<void()> fn);
  void close();

 private:
  static gboolean drain(gpointer self);
  std::mutex mu_;
  std::deque<std::function<void()>> tasks_;
  bool scheduled_ = false;
  bool closed_ = false;
};
std::shared_ptr<MainQueue> make_main_queue();

// Drops a GObject reference on the main thread, whichever thread lets go of it.
void unref_on_main(gpointer object);

struct Win {
  GtkBackend::Impl* impl = nullptr;
  std::string label;
  GtkWindow* window = nullptr;
  GtkWidget* box = nullptr;
  // Windows with our own window buttons: an overlay holding the box, and the row of buttons over it.
  GtkWidget* overlay = nullptr;
  GtkWidget* button_row = nullptr;
  std::array<GtkWidget*, 3> button_widgets{};
  std::optional<WindowButtons> buttons;
  GtkWidget* menubar = nullptr;
  GtkWidget* menu_popup = nullptr;  // windows without the bar: the whole menu, opened by F10
  GtkAccelGroup* accels = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* ucm = nullptr;
  bool resizable = true;
  bool decorated = true;
  bool paints_only_changes = false;  // its view has settings of its own that never composite
  PanelStyle panel;
  bool ignore_cursor = false;
  std::optional<std::vector<RoundedRect>> shape;  // none: the whole window
  // What a see-through page draws, as its marked elements' outlines: the window's shape while nothing can show
  // through (the pixels outside would stay black). None: the page marks nothing.
  std::optional<std::vector<RoundedRect>> content_shape;
  // Last reported geometry, to report moves and resizes only when they happen.
  std::optional<PhysicalPosition> last_position;
  std::optional<PhysicalSize> last_size;
  int scale = 1;
  GdkWindowState state = GdkWindowState(0);
  bool focused = false;
  // The last pointer press in the web view, for moving the window on the page's request.
  guint press_button = 0;
  double press_x = 0, press_y = 0;
  guint32 press_time = 0;
  // Armed by set_focus until the window has the keyboard: tells when the window manager keeps it elsewhere.
  guint focus_watch = 0;
  // Presented while hidden: asked again once mapped, as some window managers (openbox) give the keyboard to no
  // window they have not mapped yet and do not focus a new utility window by themselves. 0: nothing pending.
  std::optional<guint32> present_on_map;
  // Files dragged over the web view: the data arrives while hovering and again on the drop.
  enum class FileDrag { None, Hovering, Entered, Dropping };
  FileDrag file_drag = FileDrag::None;
  bool drag_entered = false;
  // WindowFirstFrame: the toplevel's first frame clock after-paint once its first page has painted content (text,
  // an image, a canvas; the page reports its first contentful paint), or a while after a page that never does
  // has finished loading.
  bool page_painted = false;
  guint paint_fallback = 0;  // the timer of that while
  bool first_frame_reported = false;
  // The main frame's load in progress was put to the navigation callback (at its response, or before it started).
  bool navigation_asked = false;
  // The address the application last told the web view to load: a main-frame load, asked about at once.
  std::string own_load;
  GdkFrameClock* frame_clock = nullptr;  // held while its after-paint is awaited
  gulong after_paint = 0;
  // The scripts of the window's pages (the first page_api_scripts are the page API), kept to inject them again
  // when our origins change.
  std::vector<std::string> scripts;
  std::size_t page_api_scripts = 0;
  // See-through windows: how their background is drawn on this display (none for the others), and whether the
  // web view draws no background of its own when something can show through.
  std::optional<Backdrop> backdrop;
  bool clear_view = false;
  // The toplevel's own background while the backdrop is opaque: the page's colour, under whatever the web view
  // has not painted (before its first frame, or rows its frame leaves out). Held by the window's style too.
  GtkCssProvider* backdrop_css = nullptr;
  // Scripts for every frame of every page, whatever its origin.
  std::vector<std::string> frame_scripts;
  // The window's pages may capture media (the application decides each request).
  bool media = false;
  // hold_keys: key events kept from the web view, in order, until they are handed over (copies, owned here).
  bool holding_keys = false;
  std::deque<GdkEvent*> held_keys;
  // Key presses the web view sent to its page, noted until they come back (a press the page leaves comes back
  // through GTK once for the window's own keys); and whether the press going through the view now is one back.
  struct PressId {
    guint32 time = 0;
    guint16 code = 0;
    guint keyval = 0;
    guint state = 0;
    bool operator==(const PressId&) const = default;
  };
  std::deque<PressId> page_presses;
  bool press_back = false;
};

// Frees the key events a window kept.
void drop_held_keys(Win& w);

struct GtkBackend::Impl {
  GtkBackendOptions options;
  BackendHost* host = nullptr;
  std::thread::id main_thread;
  std::shared_ptr<MainQueue> queue = make_main_queue();
  std::map<std::string, std::unique_ptr<Win>, std::less<>> windows;
  std::optional<Menu> app_menu;
  // Our own origins: only top-level pages of these get the page API and the relay.
  std::vector<std::string> page_origins;
  bool running = false;
  bool quit_requested = false;
  int exit_code = 0;
  // The program's path as it was started, taken before anything could replace it: a restart after an install
  // runs what now lies at this path, not the running (by then deleted) file.
  std::string program;
  gulong theme_handler = 0;
  // The latest user time we were told of (X server time, 0: none) and a launcher's token not yet used.
  guint32 user_time = 0;
  std::string startup_token;
  bool focus_refusal_logged = false;
  // Expires with the backend; downloads that outlive it check it.
  std::shared_ptr<void> alive = std::make_shared<int>(0);
  // The last token of a page request answered after its reply (bridge.cpp).
  std::uint64_t later_token = 0;

  // One web context for every window: one network process and one store of site data, made with the first
  // window (the schemes are registered on it then).
  WebKitWebContext* context = nullptr;
  // The schemes registered on it, which the web view loads itself.
  std::vector<std::string> schemes;

  Win* find(std::string_view label) const {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }
  Win* find_view(WebKitWebView* view) const {
    for (const auto& [label, w] : windows)
      if (w->view == view) return w.get();
    return nullptr;
  }
  WebKitWebContext* shared_context();
  double scale_of(const Win& w) const { return static_cast<double>(w.scale); }

  // menus.cpp
  void render_menu(Win& w);
  void remove_menu(Win& w);
  // windows.cpp
  void apply_click_through(Win& w);
  void report(Win& w, WindowEvent event);
  void watch_focus(Win& w);
  static void stop_watching_focus(Win& w);
  // bridge.cpp: the window's user scripts for the current origins, from its next page load.
  void install_scripts(Win& w);
  // backdrop.cpp: the backdrop of see-through windows on this display, applied to a new window and again to all
  // of them when a compositor starts or stops or the theme changes.
  Backdrop current_backdrop() const;
  // The display's backdrop for a window made with an alpha visual; opaque for one made without.
  Backdrop backdrop_for(const Win& w) const;
  void apply_backdrop(Win& w, Backdrop backdrop);
  void refresh_backdrops();
  // The window's outline: its own shape, else its page's outline without a compositor, else the whole window.
  void apply_shape(Win& w);
};

// The desktop theme's light or dark preference.
Theme current_theme();

Error no_window(std::string_view label);

// The later of two X server times (0: none), across the clock's wrap.
guint32 later_user_time(guint32 a, guint32 b);
// The time a startup id carries after "_TIME" (0: none).
guint32 user_time_in_startup_id(std::string_view id);

// Window geometry in device pixels (screens.cpp).
PhysicalPosition outer_position(const Win& w);
PhysicalPosition inner_position(const Win& w);
PhysicalSize inner_size(const Win& w);
PhysicalSize outer_size(const Win& w);

// Each concern wires up a new window itself.
void register_schemes(GtkBackend::Impl& impl);  // schemes.cpp, on the shared web context
void watch_downloads(GtkBackend::Impl& impl);   // downloads.cpp, on the shared web context
void connect_bridge(Win& w);                    // bridge.cpp: content manager, message handler, scripts
void disconnect_bridge(Win& w);
void connect_window_signals(Win& w);   // window_signals.cpp, on the window and the web view
void connect_file_drops(Win& w);       // drag_drop.cpp, on the web view
void apply_media(Win& w, bool media);  // media.cpp: media settings and permission requests
MediaEngine detect_media_engine();     // media.cpp: what this build of the engine offers
// window_buttons.cpp: the overlay with the buttons in their standard places for a window of that size, and
// moving them.
void add_window_buttons(Win& w, LogicalSize size);
void place_window_buttons(Win& w, const WindowButtons& buttons);

// The isolated-world relay between the page API's DOM events and the native message handler; it relays for pages
// of these origins only.
std::string bridge_relay_script(const std::vector<std::string>& origins);
// The reply that tells the relay that the answer comes later, under this token (unique in the process), and the
// bridge-world script that then gives the relay the answer.
std::string later_reply(std::uint64_t token);
std::string later_answer_script(std::uint64_t token, std::string_view response);
// WebKit allow-list patterns for these origins ("scheme://host/*": WebKit patterns carry no port).
std::vector<std::string> origin_patterns(const std::vector<std::string>& origins);

}  // namespace vantu::framework::gtk
