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
#include "src/startup/setup.hpp"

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

}  // namespace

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
    if (focus_lost(event)) palette::palette_lost_focus(app);
    return;
  }
  if (label == "launcher") {
    if (focus_lost(event)) {
      launcher::blur_guard(window);
    } else if (auto* drop = as<framework::WindowDragDrop>(event);
               drop && drop->kind == framework::WindowDragDrop::Kind::Drop) {
      launcher::send_dropped_files(app, drop->paths);
    }
    return;
  }
  if (label == "gadget") {
    if (focus_lost(event)) gadget::hide_window(app);
    return;
  }

  if (as<framework::WindowFirstFrame>(event) && (label == windows::kMainLabel || label == windows::kSetupLabel)) {
    log::info(kTarget, "first window painted — loading the panels", {{"label", label}});
    load_panels(app);
  }

  if ((label == "main" || label == "mini") &&
      (as<framework::WindowMoved>(event) || as<framework::WindowResized>(event)))
    screens::track_frame(app, label);

  if (auto* focus = as<framework::WindowFocused>(event);
      focus && focus->focused && windows::is_console_window_label(label)) {
    if (auto w = app.get_window(label)) windows::update_window_title(*w, tray::recent_tasks(app.state<tray::Tray>()));
  }

  if (label == "main") windows::on_main_window_event(app, window, event);
}

}  // namespace vantu::main
