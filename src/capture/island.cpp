/*
 * Builds small frameless windows, works out their place at the top of a monitor, and shows or
 * hides the call panel. A window comes out of the builder hidden, so placing it and showing it are
 * separate steps for the caller.
 */
#include "src/capture/island.hpp"

#include <cmath>

#include "base/log.hpp"
#include "src/config/url.hpp"

namespace vantu::island {

Result<framework::WindowPtr> create(framework::App& app, const Options& options) {
  const std::string url = "vantu://localhost" + options.path;
  // Checked before the builder sees it, so a bad path is reported under its own context and not as
  // a window failure.
  if (!config::is_absolute_url(url)) return Error(options.url_context, Error("invalid URL: " + url));
  framework::WindowBuilder b(app, options.label, framework::WebviewUrl::url(url));
  b.title("vantu")
      .size(options.width, options.height)
      .decorations(false)
      .transparent(true)
      .always_on_top(true)
      .resizable(false)
      .visible(false)
      .focused(false)
      // A pill with a ring, a wave or a face that moves: painting those alone is far cheaper than composing the
      // window for every frame.
      .paint_only_changes()
      .panel(panels::style(options.kind));
  if (options.on_page_load) b.on_page_load(options.on_page_load);
  auto built = b.build();
  if (!built) return built.error().context(options.window_context);
  (void)(*built)->exclude_from_window_menu();
  return built;
}

framework::LogicalPosition top_centre(const framework::Monitor& monitor, double width) {
  // Work area values are divided by the scale to get logical units; a scale of 0 or less counts as
  // 1.
  const double s = monitor.scale_factor > 0 ? monitor.scale_factor : 1.0;
  // A work area at x 0, 3024 pixels wide at scale 2, with an island 300 wide: 0 + (1512 - 300) / 2
  // = 606.
  const double left = monitor.work_position.x / s + (monitor.work_size.width / s - width) / 2;
  return {std::round(left), monitor.work_position.y / s};
}

std::optional<framework::Monitor> pointer_monitor(framework::App& app) {
  if (auto pointer = app.cursor_position())
    if (auto monitor = app.monitor_from_point(*pointer)) return monitor;
  return app.primary_monitor();
}

void place_top_centre(framework::App& app, framework::Window& window, double width) {
  if (auto monitor = pointer_monitor(app)) (void)window.set_position(top_centre(*monitor, width));
}

}  // namespace vantu::island

namespace vantu::call {

namespace {
constexpr std::string_view kTarget = "vantu_desktop::call";
}

void style_panel(framework::Window& window) { (void)panels::apply(window, panels::PanelKind::Call); }

void panel_show(framework::Window& window) {
  // A call from another thread is dropped with the warning; it is not passed on to the main
  // thread.
  if (!window.app().is_main_thread()) {
    log::warn(kTarget, "call show: not on the main thread", {{"label", window.label()}});
    return;
  }
  (void)window.show();
}

void panel_hide(framework::Window& window) {
  if (!window.app().is_main_thread()) {
    log::warn(kTarget, "call hide: not on the main thread", {{"label", window.label()}});
    return;
  }
  (void)window.hide();
}

}  // namespace vantu::call
