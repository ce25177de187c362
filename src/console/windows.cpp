// Holds stand-ins: the console area's console windows, session restore and console updates will answer here.
#include "src/console/windows.hpp"

#include <charconv>
#include <cstdint>

#include "base/log.hpp"
#include "framework/app.hpp"
#include "framework/context.hpp"
#include "src/capture/work_island.hpp"
#include "src/console/console.hpp"
#include "src/app/state.hpp"
#include "src/console/console_state.hpp"

namespace vantu::windows {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::windows";

void bring_forward(framework::Window& w) {
  (void)w.show();
  (void)w.unminimize();
  (void)w.set_focus();
}

}  // namespace

bool is_console_window_label(std::string_view label) {
  if (label == "main" || label == "mini") return true;
  constexpr std::string_view prefix = "mini-";
  if (!label.starts_with(prefix)) return false;
  std::string_view digits = label.substr(prefix.size());
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return false;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return ec == std::errc() && end == digits.data() + digits.size();
}

void show_main_window(framework::App& app) {
  if (auto w = app.get_window(kMainLabel)) return bring_forward(*w);
  if (auto w = app.get_window(kSetupLabel)) return bring_forward(*w);
  if (auto built = build_setup_window(app); !built)
    log::error(kTarget, "failed to open setup window: " + built.error().text());
}

Result<framework::WindowPtr> build_setup_window(framework::App& app) {
  if (auto w = app.get_window(kSetupLabel)) {
    bring_forward(*w);
    return w;
  }
  // The console title-bar script (without an inline row height) comes with the console module.
  return framework::WindowBuilder(app, std::string(kSetupLabel), framework::WebviewUrl::app("index.html"))
      .title(app.context().product_name)
      .size(880, 620)
      .min_size(720, 580)  // the smallest size at which every scene of the shell still fits
      .build();
}

Result<framework::WindowPtr> build_main_window(framework::App& app) {
  auto& state = app.state<state::AppState>();
  framework::WindowPtr window = app.get_window(kMainLabel);
  if (window) {
    bring_forward(*window);
  } else {
    log::debug(kTarget, "console window stand-in");
    std::string url = console::dev_console_url(state).value_or("vantu://localhost/");
    auto built = framework::WindowBuilder(app, std::string(kMainLabel), framework::WebviewUrl::url(url))
                     .title(app.context().product_name)
                     .build();
    if (!built) return built.error();
    window = *built;
  }
  state.console_ready.store(false);
  if (auto setup = app.get_window(kSetupLabel)) (void)setup->destroy();
  return window;
}

void exclude_from_window_menu(framework::Window& window) {
  log::debug(kTarget, "no window menu here", {{"label", window.label()}});
}

void update_window_title(framework::Window& window, const std::vector<tray::RecentTask>&) {
  log::debug(kTarget, "window title stand-in", {{"label", window.label()}});
}

void apply_pending_console(framework::App& app) {
  if (!app.state<console::ConsoleState>().new_console_pending.load()) return;
  log::debug(kTarget, "pending console stand-in");
}

bool auto_update_console(framework::App&) {
  log::debug(kTarget, "console update stand-in");
  return false;
}

void restore_session(framework::App& app) {
  auto& state = app.state<state::AppState>();
  auto& cs = app.state<console::ConsoleState>();
  log::debug(kTarget, "session restore stand-in");
  cs.restoring.store(false);
  auto settings = state::settings_snapshot(state);
  if (settings.console_auto_update && !console::dev_console_url(state)) {
    cs.startup_console_update.store(true);
    (void)auto_update_console(app);
    cs.startup_console_update.store(false);
  }
  console_auto_update_task(app);
}

void console_auto_update_task(framework::App& app) {
  app.after(kConsoleUpdateInterval, [&app] {
    if (app.exiting()) return;
    auto& state = app.state<state::AppState>();
    auto& cs = app.state<console::ConsoleState>();
    auto settings = state::settings_snapshot(state);
    if (settings.console_auto_update && !console::dev_console_url(state) && !cs.new_console_pending.load()) {
      if (auto_update_console(app)) {
        cs.new_console_pending.store(true);
        app.run_on_main([&app] { apply_pending_console(app); });
      }
    }
    console_auto_update_task(app);
  });
}

void on_main_window_event(framework::App& app, framework::Window& window, framework::WindowEvent& event) {
  if (std::holds_alternative<framework::WindowResized>(event)) {
    // The title bar's inline height comes with the console module; nothing to lay out until then.
    return;
  }
  if (auto* close = std::get_if<framework::WindowCloseRequested>(&event)) {
    close->prevent_close();
    auto settings = state::settings_snapshot(app.state<state::AppState>());
    // Hidden only where the tray icon can bring it back; otherwise the process would live on out of reach.
    if (!settings.close_to_tray || !tray::icon_shown(app)) {
      log::info(kTarget, settings.close_to_tray ? "main window closed with no tray icon shown — exiting"
                                                : "main window closed — exiting");
      app.exit(0);
      return;
    }
    log::info(kTarget, "main window closed — hidden to the tray");
    (void)window.hide();
    windows::apply_pending_console(app);
    return;
  }
  if (auto* focus = std::get_if<framework::WindowFocused>(&event)) {
    if (!focus->focused) windows::apply_pending_console(app);
    work_island::schedule_render(app);
  }
}

}  // namespace vantu::windows
