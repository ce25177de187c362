// The mini window dropped down from the top of the screen by its global shortcut.
#include <cmath>

#include "base/log.hpp"
#include "framework/app.hpp"
#include "src/console/mini.hpp"
#include "src/console/screens.hpp"
#include "src/desktop/tray.hpp"

namespace vantu::mini {

namespace {
constexpr std::string_view kTarget = "vantu_desktop::mini";
constexpr std::string_view kMini = "mini";
}  // namespace

framework::LogicalPosition dropdown_position(const framework::Monitor& monitor, framework::PhysicalSize window,
                                             double window_scale) {
  const double scale = monitor.scale_factor;
  const double width = window.width / window_scale, height = window.height / window_scale;
  const double x = monitor.position.x / scale + (monitor.size.width / scale - width) / 2;
  // A top panel would cover the window's top; the work area says where the visible screen begins.
  const double top = monitor.work_size.height > 0 ? monitor.work_position.y / scale : monitor.position.y / scale;
  const screens::Frame fitted = screens::fit_to_work_area({x, top, width, height}, {monitor});
  return {std::round(fitted.x), std::round(fitted.y)};
}

void toggle_dropdown(framework::App& app) {
  if (auto window = app.get_window(kMini)) {
    // A query that fails counts as the answer that keeps the window coming forward.
    const bool in_front = window->is_visible().value_or(false) && !window->is_minimized().value_or(false) &&
                          window->is_focused().value_or(false);
    if (in_front) {
      (void)window->hide();
      return;
    }
    (void)window->unminimize();  // presented below: that shows it
  } else {
    std::string path = "/home";
    if (auto shown = main_window_path(app)) {
      path = std::move(*shown);
    } else if (auto recent = tray::recent_task_path(app, 0)) {
      path = std::move(*recent);
    }
    if (auto opened = open_mini_window(app, path); !opened) {
      log::warn(kTarget, "mini dropdown: " + opened.error().text());
      return;
    }
  }

  auto window = app.get_window(kMini);
  if (!window) return;
  std::optional<framework::Monitor> monitor;
  if (auto pointer = app.cursor_position()) monitor = app.monitor_from_point(*pointer);
  if (!monitor) monitor = app.primary_monitor();
  auto size = window->outer_size();
  auto scale = window->scale_factor();
  if (monitor && size && scale && *scale > 0 && monitor->scale_factor > 0)
    (void)window->set_position(dropdown_position(*monitor, *size, *scale));
  (void)window->set_focus();
}

}  // namespace vantu::mini
