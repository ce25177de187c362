/*
 * Places the window buttons either where the system had them or inside a top row drawn by the
 * page, and tells the page which applies. The accepted height is kept in the settings: opt_in
 * stores it and moves the buttons, while revert_to_overlay clears it when the console has not
 * opted in by the time the timer fires. Both reach place_traffic_lights, which works on the main
 * thread only and guards the shared TitleBar record with its lock.
 */
#include "src/console/titlebar.hpp"

#include <fmt/format.h>

#include <cmath>

#include "base/log.hpp"
#include "framework/app.hpp"
#include "src/app/state.hpp"
#include "src/console/console_state.hpp"
#include "src/console/windows.hpp"

namespace vantu::titlebar {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::titlebar";
constexpr std::string_view kPlaceholder = "__INLINE__";

// The window's outer height in logical points, the height the buttons' container is measured from.
std::optional<double> frame_height(const framework::WindowState& state) {
  // Written as a negation so that NaN is refused along with zero and negative factors.
  if (!(state.scale_factor > 0)) return std::nullopt;
  return state.outer_size.height / state.scale_factor;
}

}  // namespace

std::optional<double> accepted_height(double height) {
  // NaN passes both range comparisons, so it needs the separate finite check. The range applies to
  // the height before rounding.
  if (!std::isfinite(height) || height < kMinHeight || height > kMaxHeight) return std::nullopt;
  return std::round(height);
}

// The stored height is checked again, so one outside the range counts as no inline row.
std::optional<double> inline_height(framework::App& app) {
  auto remembered = state::settings_snapshot(app.state<state::AppState>()).titlebar_inline_height;
  return remembered ? accepted_height(*remembered) : std::nullopt;
}

std::string script(std::optional<double> height) {
  std::string out(script_template());
  // Only the first placeholder is replaced. Without a height the script receives a JavaScript
  // null.
  const auto at = out.find(kPlaceholder);
  if (at != std::string::npos)
    out.replace(at, kPlaceholder.size(), height ? fmt::format("{}", *height) : std::string("null"));
  return out;
}

void init_script(framework::WindowBuilder& builder, std::optional<double> height) {
  builder.decorations(false).window_buttons(true).initialization_script(script(height));
}

// Container and button positions count upwards from the bottom edge. With a window height of 800,
// a row of 52 and buttons 14 high, the container starts at 748 and the buttons sit at 19 inside
// it.
Placement place(const framework::WindowButtons& standard, const framework::WindowButtons& now, double window_height,
                std::optional<double> height) {
  Placement out{now, std::nullopt};
  auto& container = out.buttons.container;
  auto& b = out.buttons.buttons;
  if (!height) {
    // Back to the standard layout: the container keeps its standard height and is pinned to the
    // window's present top edge. No lights rectangle is returned.
    container = {standard.container.x, window_height - standard.container.height, standard.container.width,
                 standard.container.height};
    for (std::size_t i = 0; i < b.size(); ++i) {
      b[i].x = standard.buttons[i].x;
      b[i].y = standard.buttons[i].y;
    }
    return out;
  }
  const double h = *height;
  container = {now.container.x, window_height - h, now.container.width, h};
  // The system's own gap, taken from the standard buttons because the present ones may already
  // have been moved.
  const double spacing = standard.buttons[1].x - standard.buttons[0].x;
  const double y = std::round((h - b[0].height) / 2);
  for (std::size_t i = 0; i < b.size(); ++i) {
    b[i].x = kInlineLeft + static_cast<double>(i) * spacing;
    b[i].y = y;
  }
  // Turned round to count from the top, as a page does. Three buttons 14 wide at a spacing of 20
  // give a width of 54.
  out.lights = framework::LogicalRect{std::round(b[0].x), std::round(h - (b[0].y + b[0].height)),
                                      std::round(b[2].x + b[2].width - b[0].x), std::round(b[0].height)};
  return out;
}

std::optional<framework::LogicalRect> place_traffic_lights(framework::Window& window, bool inline_row, double height) {
  framework::App& app = window.app();
  if (!app.is_main_thread()) {
    log::warn(kTarget, "title bar: not on the main thread");
    return std::nullopt;
  }
  auto state = window.state();
  if (!state || !state->window_buttons) return std::nullopt;
  const auto window_height = frame_height(*state);
  if (!window_height) return std::nullopt;
  auto& record = app.state<TitleBar>();
  std::lock_guard lock(record.mu);
  // Captured once, before the first placement moves anything; a later reading would take the moved
  // buttons for the standard ones.
  if (!record.standard) record.standard = *state->window_buttons;
  const Placement placed = place(*record.standard, *state->window_buttons, *window_height,
                                 inline_row ? std::optional<double>(height) : std::nullopt);
  (void)window.set_window_buttons(placed.buttons);
  // Kept for opt_in, which reads it when the placement ran through refresh_main_window.
  record.last_lights = placed.lights;
  return placed.lights;
}

void set_fullscreen_attribute(framework::Window& window) {
  // A failed query counts as not full screen, so the attribute is removed.
  auto fullscreen = window.is_fullscreen();
  (void)window.eval(fullscreen && *fullscreen ? "document.documentElement.setAttribute('data-vantu-fullscreen','')"
                                              : "document.documentElement.removeAttribute('data-vantu-fullscreen')");
}

void refresh_main_window(framework::App& app) {
  auto main = app.get_window(windows::kMainLabel);
  if (!main) return;
  const auto height = inline_height(app);
  // The lambda borrows local variables, which is sound only because this call waits for it to
  // finish. The 0 is not used as a height, since the inline flag is then false.
  app.run_on_main_sync([&] { (void)place_traffic_lights(*main, height.has_value(), height.value_or(0)); });
  set_fullscreen_attribute(*main);
}

// The caller passes the load count of the page being waited for, and the timer compares it with
// the count at that time.
void schedule_revert(framework::App& app, std::uint64_t loads) {
  app.after(kRevertDelay, [&app, loads] { revert_to_overlay(app, loads); });
}

void revert_to_overlay(framework::App& app, std::uint64_t loads) {
  if (app.exiting()) return;
  auto& console = app.state<console::ConsoleState>();
  // A timer set for load 3 does nothing once load 4 has begun counting, or once the console has
  // opted in.
  if (console.console_loads.load() != loads || console.titlebar_inline.load()) return;
  log::info(kTarget, "console did not opt into the inline title bar — reverting");
  (void)state::update_settings(app.state<state::AppState>(),
                               [](state::Settings& s) { s.titlebar_inline_height.reset(); });
  // Runs after the height is cleared, because refresh_main_window reads the settings again to
  // choose the placement.
  app.run_on_main([&app] {
    refresh_main_window(app);
    if (auto main = app.get_window(windows::kMainLabel))
      (void)main->eval("document.documentElement.setAttribute('data-vantu-titlebar','overlay')");
  });
}

Result<json::Value> opt_in(framework::App& app, std::string_view label, double height) {
  if (label != windows::kMainLabel) return Error("콘솔 창에서만 쓸 수 있어요");
  const auto accepted = accepted_height(height);
  if (!accepted) return Error("맨 위 줄 높이가 올바르지 않아요");
  // Set before the settings are saved, so a pending revert stands down even if saving fails.
  app.state<console::ConsoleState>().titlebar_inline.store(true);

  auto& state = app.state<state::AppState>();
  // An unchanged height is not written again.
  if (state::settings_snapshot(state).titlebar_inline_height != accepted) {
    auto saved = state::update_settings(state, [&](state::Settings& s) { s.titlebar_inline_height = accepted; });
    if (!saved) return saved.error();
  }

  std::optional<framework::LogicalRect> lights;
  auto main = app.get_window(windows::kMainLabel);
  // On the main thread the buttons are placed directly; otherwise refresh_main_window does it
  // there and the result is read from the record. Without a main window, the record still holds
  // the last placement's rectangle, if any.
  if (main && app.is_main_thread()) {
    set_fullscreen_attribute(*main);
    lights = place_traffic_lights(*main, true, *accepted);
  } else {
    refresh_main_window(app);
    auto& record = app.state<TitleBar>();
    std::lock_guard lock(record.mu);
    lights = record.last_lights;
  }

  json::Value out = json::Value::object();
  out["railWidth"] = kRailWidth;
  out["height"] = *accepted;
  if (lights)
    out["lights"] = {{"x", lights->x}, {"y", lights->y}, {"width", lights->width}, {"height", lights->height}};
  return out;
}

// An unset or unknown setting means zoom.
DoubleClick double_click_action(const std::optional<std::string>& setting) {
  if (setting == "minimize") return DoubleClick::Minimize;
  if (setting == "none") return DoubleClick::None;
  return DoubleClick::Zoom;
}

void double_click(framework::Window& window, DoubleClick action) {
  switch (action) {
    case DoubleClick::None: return;
    case DoubleClick::Minimize: (void)window.minimize(); return;
    // Zoom toggles; if the present state cannot be read, the window is maximized.
    case DoubleClick::Zoom: {
      auto maximized = window.is_maximized();
      (void)(maximized && *maximized ? window.unmaximize() : window.maximize());
      return;
    }
  }
}

}  // namespace vantu::titlebar
