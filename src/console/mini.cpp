#include "src/console/mini.hpp"

#include <algorithm>
#include <cmath>

#include "base/log.hpp"
#include "base/text.hpp"
#include "framework/app.hpp"
#include "framework/plugins/tray.hpp"
#include "src/app/state.hpp"
#include "src/config/url.hpp"
#include "src/console/console.hpp"
#include "src/console/screens.hpp"
#include "src/console/windows.hpp"
#include "src/desktop/tray.hpp"

namespace vantu::mini {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::mini";
constexpr std::string_view kHome = "/home";
// Keeps the window this far inside the monitor's edges when it goes under the tray icon, and this far below it.
constexpr double kEdgeMargin = 8;
constexpr double kBelowIcon = 4;

Error not_a_console_path() { return Error("콘솔 안 경로가 아니에요"); }

// A mini window at the URL: the console's web view, 420 x 640, at least 360 x 420, swipe navigation on.
Result<framework::WindowPtr> build(framework::App& app, const std::string& label, const std::string& url) {
  // The console in `main` and its mini windows are one origin: one web process serves them all.
  auto built = windows::configure_console_webview(app, label, url)
                   .size(420, 640)
                   .min_size(360, 420)
                   .share_process_with(std::string(windows::kMainLabel))
                   .build();
  if (!built) return built.error();
  windows::enable_swipe_navigation(**built);
  return built;
}

Result<std::string> console_url(framework::App& app, std::string_view path) {
  return console::url_for_path(app.state<state::AppState>(), path);
}

// Opens the next further mini window; answers its label.
Result<std::string> open_further(framework::App& app) {
  const std::string path = main_window_path(app).value_or(std::string(kHome));
  if (!is_console_path(path)) return not_a_console_path();
  auto first = app.get_window(kLabel);
  if (!first) {
    if (auto opened = open_mini_window(app, path); !opened) return opened.error();
    return std::string(kLabel);
  }

  std::vector<std::string> open;
  for (const auto& w : app.windows())
    if (is_mini_label(w->label())) open.push_back(w->label());
  std::string label;
  for (std::size_t i = 2; i <= kMaxWindows && label.empty(); ++i) {
    std::string candidate = "mini-" + std::to_string(i);
    if (std::find(open.begin(), open.end(), candidate) == open.end()) label = std::move(candidate);
  }
  if (label.empty()) return too_many_windows_error();

  auto url = console_url(app, path);
  if (!url) return url.error();
  auto window = build(app, label, *url);
  if (!window) return window.error();

  auto position = first->outer_position();
  auto scale = first->scale_factor();
  auto size = first->outer_size();
  if (position && scale && size && *scale > 0) {
    const double offset = kCascade * static_cast<double>(open.size());
    // The cascade stops at the work area's edge rather than walking off the screen.
    const screens::Frame fitted = screens::fit_to_work_area(
        {position->x / *scale + offset, position->y / *scale + offset, size->width / *scale, size->height / *scale},
        app.available_monitors());
    (void)(*window)->set_position(framework::LogicalPosition{fitted.x, fitted.y});
  }
  (void)(*window)->set_focus();
  log::info(kTarget, "extra mini window opened", {{"label", label}});
  return label;
}

// Puts `mini` under the tray icon when the tray host says where the icon is.
Status place_under_tray_icon(framework::App& app) {
  auto window = app.get_window(kLabel);
  if (!window) return Error("no mini window");
  auto trays = app.try_state<framework::plugins::Trays>();
  auto icon = trays ? trays->get("vantu") : nullptr;
  const auto rect = icon ? icon->rect() : std::nullopt;
  if (!rect) return {};
  auto size = window->outer_size();
  if (!size) return size.error();
  auto scale = window->scale_factor();
  if (!scale) return scale.error();
  if (!(*scale > 0)) return Error("the window has no scale factor");
  auto at = place_under_icon(*rect, app.available_monitors(), size->width / *scale, size->height / *scale);
  if (!at) return {};
  return window->set_position(*at);
}

}  // namespace

bool is_mini_label(std::string_view label) {
  if (label == kLabel) return true;
  constexpr std::string_view prefix = "mini-";
  return label.starts_with(prefix) && text::parse_u64(label.substr(prefix.size())).has_value();
}

bool is_console_path(std::string_view path) {
  // A backslash reads as a slash in web addresses: "/\host" would name another host.
  return path.starts_with('/') && !path.starts_with("//") && !path.starts_with("/\\");
}

Error too_many_windows_error() { return Error("작은 창은 " + std::to_string(kMaxWindows) + "개까지 열 수 있어요"); }

Status open_mini_window(framework::App& app, const std::string& path) {
  if (!is_console_path(path)) return not_a_console_path();
  auto url = console_url(app, path);
  if (!url) return url.error();
  if (auto existing = app.get_window(kLabel)) {
    if (auto st = existing->navigate(*url); !st) return st;
    windows::focus_window(*existing);
    return {};
  }
  auto window = build(app, std::string(kLabel), *url);
  if (!window) return window.error();
  screens::saved_frame(**window);
  (void)(*window)->set_focus();
  log::info(kTarget, "mini window opened");
  return {};
}

std::optional<std::string> main_window_path(framework::App& app) {
  auto main = app.get_window(windows::kMainLabel);
  if (!main) return std::nullopt;
  auto url = main->url();
  if (!url || url->empty()) return std::nullopt;
  std::string_view path = config::url_path(*url);
  path = path.substr(0, path.find('#'));
  if (!is_console_path(path)) return std::nullopt;
  return std::string(path);
}

void pop_out_main(framework::App& app) {
  if (auto st = open_mini_window(app, main_window_path(app).value_or(std::string(kHome))); !st)
    log::warn(kTarget, "mini window: " + st.error().text());
}

void open_from_tray(framework::App& app) {
  std::string path(kHome);
  if (auto tray = app.try_state<tray::Tray>()) {
    auto tasks = tray::recent_tasks(*tray);
    if (!tasks.empty()) path = tasks.front().path;
  }
  if (auto st = open_mini_window(app, path); !st) {
    log::warn(kTarget, "mini window (tray): " + st.error().text());
    return;
  }
  if (auto st = place_under_tray_icon(app); !st) log::debug(kTarget, "mini window placement: " + st.error().text());
}

void open_another(framework::App& app) {
  if (auto opened = open_further(app); !opened) log::warn(kTarget, "extra mini window: " + opened.error().text());
}

std::optional<framework::LogicalPosition> place_under_icon(const framework::PhysicalRect& icon,
                                                           const std::vector<framework::Monitor>& monitors,
                                                           double window_width, double window_height) {
  for (const auto& m : monitors) {
    const double scale = m.scale_factor > 0 ? m.scale_factor : 1.0;
    const double left = m.position.x / scale, top = m.position.y / scale;
    const double right = left + m.size.width / scale, bottom = top + m.size.height / scale;
    const double icon_x = icon.position.x / scale, icon_y = icon.position.y / scale;
    if (icon_x < left || icon_x >= right || icon_y < top || icon_y >= bottom) continue;
    double x = icon_x + icon.size.width / scale / 2 - window_width / 2;
    // When the monitor is narrower than the window, its left edge wins.
    x = std::max(std::min(x, right - window_width - kEdgeMargin), left + kEdgeMargin);
    double y = icon_y + icon.size.height / scale + kBelowIcon;
    // A panel at the bottom of the screen: the window opens above its icon, not below the screen's edge; and
    // never above the work area's top.
    const bool work_known = m.work_size.height > 0;
    const double work_top = work_known ? m.work_position.y / scale : top;
    const double work_bottom =
        work_known ? (m.work_position.y + static_cast<double>(m.work_size.height)) / scale : bottom;
    if (y + window_height > work_bottom) y = icon_y - kBelowIcon - window_height;
    y = std::max(std::min(y, work_bottom - window_height), work_top);
    return framework::LogicalPosition{std::round(x), std::round(y)};
  }
  return std::nullopt;
}

}  // namespace vantu::mini
