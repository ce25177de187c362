#include "src/startup/window_events.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/log.hpp"
#include "src/capture/call.hpp"
#include "src/capture/work_island.hpp"
#include "src/console/console.hpp"
#include "src/console/screens.hpp"
#include "src/console/windows.hpp"
#include "src/desktop/gadget.hpp"
#include "src/desktop/tray.hpp"
#include "src/palette/palette_panel.hpp"
#include "src/startup/state.hpp"

namespace vantu::main {

namespace {

constexpr std::string_view kTarget = "vantu_desktop";

template <class E>
const E* as(const framework::WindowEvent& event) {
  return std::get_if<E>(&event);
}

bool focus_lost(const framework::WindowEvent& event) {
  auto* f = as<framework::WindowFocused>(event);
  return f != nullptr && !f->focused;
}

// Records the frame of `main` or `mini` for the monitor set in use.
void track_frame(framework::App& app, const std::string& label) {
  auto screens = app.try_state<screens::Screens>();
  if (!screens) return;
  {
    std::lock_guard lock(screens->quiet_until_mu);
    if (screens->quiet_until && app.clock().mono() < *screens->quiet_until) return;
  }
  auto window = app.get_window(label);
  if (!window) return;
  auto st = window->state();
  if (!st || !st->visible) return;
  if (st->minimized || st->fullscreen || st->maximized) return;
  // No usable scale factor: the logical frame cannot be had.
  if (!(st->scale_factor > 0) || !std::isfinite(st->scale_factor)) return;
  const double scale = st->scale_factor;
  screens::Frame frame{round_half_away(st->outer_position.x / scale), round_half_away(st->outer_position.y / scale),
                       round_half_away(st->inner_size.width / scale), round_half_away(st->inner_size.height / scale)};
  auto key = screens::layout_key(app);
  if (!key) return;
  {
    std::lock_guard lock(screens->current_key_mu);
    if (*key != screens->current_key) return;
  }
  {
    std::lock_guard lock(screens->layouts_mu);
    auto& layout = screens->layouts[*key];
    auto it = layout.frames.find(label);
    if (it != layout.frames.end() && it->second == frame) return;
    layout.used = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(app.clock().wall().time_since_epoch()).count());
    layout.frames[label] = frame;
    screens::prune_layouts(screens->layouts);
  }
  screens::schedule_save(app, screens->save_generation.fetch_add(1) + 1);
}

void on_main_window_event(framework::App& app, framework::Window& window, framework::WindowEvent& event) {
  if (as<framework::WindowResized>(event)) {
    // The title bar's inline height comes with the console module; nothing to lay out until then.
    return;
  }
  if (auto* close = std::get_if<framework::WindowCloseRequested>(&event)) {
    close->prevent_close();
    auto settings = state::settings_snapshot(app.state<state::AppState>());
    if (!settings.close_to_tray) {
      app.exit(0);
      return;
    }
    (void)window.hide();
    windows::apply_pending_console(app);
    return;
  }
  if (auto* focus = as<framework::WindowFocused>(event)) {
    if (!focus->focused) windows::apply_pending_console(app);
    work_island::schedule_render(app);
  }
}

}  // namespace

double round_half_away(double v) { return std::round(v); }

void reload_on_web_process_exit(framework::Window& window) {
  log::warn(kTarget, "web content process terminated — reloading", {{"label", window.label()}});
  (void)window.reload();
}

bool keep_window_state(std::string_view label) {
  constexpr std::string_view prefix = "computer-border-";
  return !(label.size() >= prefix.size() && label.substr(0, prefix.size()) == prefix);
}

std::set<std::string, std::less<>> window_state_denylist() {
  return {"setup", "launcher", "palette", "recording", "gadget", "call"};
}

void serve_scheme_request(framework::App& app, framework::SchemeRequest request, framework::SchemeResponder responder) {
  framework::App* handle = &app;
  app.spawn([handle, request = std::move(request), responder = std::move(responder)]() mutable {
    console::handle_scheme_request(*handle, std::move(request), std::move(responder));
  });
}

void on_window_event(framework::Window& window, framework::WindowEvent& event) {
  framework::App& app = window.app();
  const std::string& label = window.label();

  if (label == "call") {
    if (as<framework::WindowMoved>(event)) {
      auto& calls = app.state<call::Calls>();
      if (calls.dragging.load()) call::schedule_drag_end(app, calls.drag_generation.fetch_add(1) + 1);
    }
    return;
  }
  if (label == "palette") {
    if (focus_lost(event)) {
      (void)window.hide();
      if (app.state<call::Calls>().palette_open.exchange(false)) call::show_island(app);
    }
    return;
  }
  if (label == "launcher") {
    if (focus_lost(event)) {
      launcher::blur_guard(window);
    } else if (auto* drop = as<framework::WindowDragDrop>(event); drop && drop->kind == framework::WindowDragDrop::Kind::Drop) {
      launcher::send_dropped_files(app, drop->paths);
    }
    return;
  }
  if (label == "gadget") {
    if (focus_lost(event)) gadget::hide_window(app);
    return;
  }

  if ((label == "main" || label == "mini") && (as<framework::WindowMoved>(event) || as<framework::WindowResized>(event)))
    track_frame(app, label);

  if (auto* focus = as<framework::WindowFocused>(event); focus && focus->focused && windows::is_console_window_label(label)) {
    if (auto w = app.get_window(label)) windows::update_window_title(*w, tray::recent_tasks(app.state<tray::Tray>()));
  }

  if (label == "main") on_main_window_event(app, window, event);
}

}  // namespace vantu::main
