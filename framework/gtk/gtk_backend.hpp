#pragma once
// The GTK3 + WebKitGTK backend: real windows, one web view each, the page bridge, custom schemes, menus and
// dialogs. This header is free of GTK and WebKit types so that the program can hold a backend without them.
//
// The main thread is the thread that created the backend; run() must be called there.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "framework/backend.hpp"

namespace vantu::framework::gtk {

struct GtkBackendOptions {
  // Each web view keeps its site data in <data_dir>/webview/<label> and its cache in <cache_dir>/webview/<label>.
  std::filesystem::path data_dir;
  std::filesystem::path cache_dir;
  // Nothing is written to disk (tests, benchmarks).
  bool ephemeral = false;
  // The desktop's name for the program, as its desktop entry is named (<app_id>.desktop): the program name, the
  // X11 window class and the Wayland app id. Empty: GLib's default (the executable's name).
  std::string app_id;
  // Icon folders searched after the desktop's own theme ("…/icons", holding "hicolor/…"): where the application's
  // icon is when the program runs from its build tree with a HOME that has none installed.
  std::vector<std::filesystem::path> icon_dirs;
  // The languages web pages are told they are read in (navigator.language, Accept-Language), most wanted first,
  // as tags ("ko-KR"). Empty: the engine's own pick from the locale.
  std::vector<std::string> languages;
};

class GtkBackend final : public Backend {
 public:
  // Opens the display; fails when there is none. Routes GLib, GTK and WebKit messages into our log first.
  static Result<std::shared_ptr<GtkBackend>> create(GtkBackendOptions options);
  ~GtkBackend() override;

  // ---- Backend ----
  void attach(BackendHost& host) override;
  int run() override;
  void quit(int code) override;
  void restart() override;
  void post(std::function<void()> fn) override;
  void post_when_idle(std::function<void()> fn) override;
  bool is_main_thread() const override;
  void set_page_origins(const std::vector<std::string>& origins) override;
  MediaEngine media_engine() const override;
  Status create_window(const WindowRecipe& recipe) override;
  Status destroy_window(std::string_view label) override;
  Status show(std::string_view label) override;
  Status hide(std::string_view label) override;
  Status set_focus(std::string_view label) override;
  void note_user_activation(const UserActivation& activation) override;
  Status set_minimized(std::string_view label, bool minimized) override;
  Status set_maximized(std::string_view label, bool maximized) override;
  Status set_fullscreen(std::string_view label, bool fullscreen) override;
  Status start_dragging(std::string_view label) override;
  Status navigate(std::string_view label, const std::string& url) override;
  Status reload(std::string_view label) override;
  Status eval_script(std::string_view label, const std::string& script) override;
  Status deliver_ipc_event(std::string_view label, const std::string& message) override;
  Status set_title(std::string_view label, const std::string& title) override;
  Status set_size(std::string_view label, LogicalSize size) override;
  Status set_position(std::string_view label, LogicalPosition position) override;
  Status set_always_on_top(std::string_view label, bool on) override;
  Status set_ignore_cursor_events(std::string_view label, bool on) override;
  Status set_panel_style(std::string_view label, const PanelStyle& style) override;
  Status set_shape(std::string_view label, const std::vector<RoundedRect>& shape) override;
  Status set_zoom(std::string_view label, double factor) override;
  Status exclude_from_window_menu(std::string_view label) override;
  Status enable_swipe_navigation(std::string_view label) override;
  Status hold_keys(std::string_view label, bool hold) override;
  Status set_window_buttons(std::string_view label, const WindowButtons& buttons) override;
  Result<WindowState> window_state(std::string_view label) const override;
  std::vector<Monitor> monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  Result<PhysicalPosition> cursor_position() const override;
  bool primary_button_held() const override;
  void set_app_menu(const std::optional<Menu>& menu) override;
  void show_message_dialog(const MessageDialog& dialog, MessageDialogCallback done) override;
  void show_choice_dialog(const ChoiceDialog& dialog, ChoiceDialogCallback done) override;
  void show_file_dialog(const FileDialog& dialog, FileDialogCallback done) override;

  // ---- for tests and tools ----
  // Saves what the window's web view shows as a PNG; done(true) on the main thread once written.
  Status snapshot_png(std::string_view label, std::filesystem::path file, std::function<void(Status)> done);
  // Saves the whole window as the display shows it (what is laid over the web view included) as a PNG.
  Status window_png(std::string_view label, const std::filesystem::path& file);
  // Saves the whole screen as the display shows it (dialogs and every window) as a PNG.
  Status screen_png(const std::filesystem::path& file);
  // The colour (0xRRGGBB) the display shows at a point of the window, in logical points from its top left.
  Result<std::uint32_t> window_pixel(std::string_view label, LogicalPosition at);

  struct Impl;

 private:
  explicit GtkBackend(GtkBackendOptions options);
  std::unique_ptr<Impl> impl_;
};

// Sends GLib, GTK and WebKit log messages to our log under the targets "glib", "gtk" and "webkit". Idempotent.
void route_glib_logs();

}  // namespace vantu::framework::gtk
