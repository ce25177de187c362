#include "src/console/windows.hpp"

#include <cstdint>
#include <mutex>
#include <optional>

#include "base/log.hpp"
#include "framework/app.hpp"
#include "framework/context.hpp"
#include "src/app/state.hpp"
#include "src/capture/call.hpp"
#include "src/capture/work_island.hpp"
#include "src/console/accounts.hpp"
#include "src/console/auth.hpp"
#include "src/console/connection.hpp"
#include "src/console/console.hpp"
#include "src/console/console_state.hpp"
#include "src/console/mini.hpp"
#include "src/console/screens.hpp"
#include "src/console/titlebar.hpp"
#include "src/console/updater.hpp"
#include "src/palette/palette.hpp"
#include "src/palette/spotlight.hpp"

namespace vantu::windows {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::windows";

// The console windows' and the set-up window's colour while nothing is painted.
constexpr std::uint8_t kBackground[4] = {20, 20, 22, 255};

}  // namespace

bool is_console_window_label(std::string_view label) { return label == kMainLabel || mini::is_mini_label(label); }

void focus_window(framework::Window& window) {
  // Presenting shows a hidden window with the time of the user's act; shown first, it would be mapped with an
  // older time and refused the keyboard (an attention request instead).
  (void)window.unminimize();
  (void)window.set_focus();
}

void show_main_window(framework::App& app) {
  if (auto w = app.get_window(kMainLabel)) return focus_window(*w);
  if (auto w = app.get_window(kSetupLabel)) return focus_window(*w);
  if (auto built = build_setup_window(app); !built)
    log::error(kTarget, "failed to open setup window: " + built.error().text());
}

Result<framework::WindowPtr> build_setup_window(framework::App& app) {
  if (auto w = app.get_window(kSetupLabel)) {
    focus_window(*w);
    return w;
  }
  framework::WindowBuilder builder(app, std::string(kSetupLabel), framework::WebviewUrl::app("index.html"));
  builder.title(app.context().product_name)
      .size(880, 620)
      .min_size(720, 580)  // the smallest size at which every scene of the shell still fits
      // The sky twinkles and the figures bob a few times a second: repainting those small parts costs a tenth of
      // composing the whole window for each step on a software rasteriser.
      .paint_only_changes()
      .background_color(kBackground[0], kBackground[1], kBackground[2], kBackground[3]);
  titlebar::init_script(builder, std::nullopt);
  return builder.build();
}

Result<framework::WindowPtr> build_main_window(framework::App& app) {
  framework::WindowPtr window = app.get_window(kMainLabel);
  if (window) {
    focus_window(*window);
  } else {
    auto& state = app.state<state::AppState>();
    state.console_ready.store(false);
    call::mark_lost(app);
    auto url = console::entry_url(state, app.state<console::ConsoleState>());
    if (!url) return url.error();
    auto built = configure_console_webview(app, std::string(kMainLabel), *url)
                     .size(1280, 820)
                     .min_size(960, 640)
                     .on_page_load(&on_main_page_load)
                     .build();
    if (!built) return built.error();
    window = *built;
    enable_swipe_navigation(*window);
    screens::saved_frame(*window);
    titlebar::refresh_main_window(app);
    if (console::dev_console_url(state)) app.spawn_blocking([&app] { connection::watch_task(app); });
  }
  if (auto setup = app.get_window(kSetupLabel)) (void)setup->destroy();
  return window;
}

void on_main_page_load(framework::Window& window, const framework::PageLoadEvent& event) {
  if (event.stage != framework::PageLoadEvent::Stage::Started) return;
  framework::App& app = window.app();
  app.state<state::AppState>().console_ready.store(false);
  call::mark_lost(app);
  auto& console = app.state<console::ConsoleState>();
  console.titlebar_inline.store(false);
  // Every load counts, so that work begun for one page can tell that a later one has started.
  const std::uint64_t loads = console.console_loads.fetch_add(1) + 1;
  if (titlebar::inline_height(app)) titlebar::schedule_revert(app, loads);
}

void return_to_setup(framework::App& app) {
  if (auto setup = build_setup_window(app); !setup) {
    log::error(kTarget, "failed to open setup window: " + setup.error().text());
    return;
  }
  if (auto main = app.get_window(kMainLabel)) (void)main->destroy();
}

void reopen_console(framework::App& app) {
  auto main = app.get_window(kMainLabel);
  if (!main) return;
  auto url = console::entry_url(app.state<state::AppState>(), app.state<console::ConsoleState>());
  Status loaded = url ? main->navigate(*url) : Status(url.error());
  if (!loaded) log::warn(kTarget, "failed to reopen console: " + loaded.error().text());
}

void apply_pending_console(framework::App& app) {
  auto& console = app.state<console::ConsoleState>();
  if (!console.new_console_pending.load()) return;
  auto main = app.get_window(kMainLabel);
  if (!main) {
    console.new_console_pending.store(false);
    return;
  }
  auto visible = main->is_visible();
  auto focused = visible && *visible ? main->is_focused() : Result<bool>(false);
  if (visible && *visible && focused && *focused) {
    log::info(kTarget, "new console ready — applies when the window loses focus");
    return;
  }
  console.new_console_pending.store(false);
  log::info(kTarget, "applying new console");
  reopen_console(app);
}

void send_console_action(framework::App& app, const ConsoleAction& action) {
  show_main_window(app);
  auto main = app.get_window(kMainLabel);
  if (!main) return;
  log::info(kTarget, "console action", {{"action", kind_name(action)}});
  auto& state = app.state<state::AppState>();
  if (state.console_ready.load()) {
    if (auto sent = emit_console_action(app, action); !sent)
      log::warn(kTarget, "failed to send console action: " + sent.error().text());
    return;
  }
  // The page is not listening yet: only a navigation can be done without it.
  const auto* navigate = std::get_if<action::Navigate>(&action);
  if (navigate == nullptr) return;
  auto url = console::url_for_path(state, navigate->path);
  if (!url) {
    log::warn(kTarget, "console url: " + url.error().text());
    return;
  }
  (void)main->navigate(*url);
}

bool send_console_action_quiet(framework::App& app, const ConsoleAction& action) {
  if (!app.get_window(kMainLabel)) return false;
  if (!app.state<state::AppState>().console_ready.load()) return false;
  log::info(kTarget, "console action (quiet)", {{"action", kind_name(action)}});
  return emit_console_action(app, action).ok();
}

void exclude_from_window_menu(framework::Window& window) { (void)window.exclude_from_window_menu(); }

void enable_swipe_navigation(framework::Window& window) {
  if (auto on = window.enable_swipe_navigation(); !on)
    log::debug(kTarget, "swipe navigation: " + on.error().text(), {{"label", window.label()}});
}

void reset_account_views(framework::App& app) {
  for (const auto& window : app.windows())
    if (mini::is_mini_label(window->label())) (void)window->destroy();
  if (auto palette = app.try_state<palette::Palette>()) palette::clear_service_caches(*palette);
  spotlight::clear_index(app);
  reopen_console(app);
  // Network waits (the service index, the search provider): the blocking pool, never the async one.
  app.spawn_blocking([&app] { accounts::refresh_after_switch_task(app); });
}

bool auto_update_console(framework::App& app) {
  auto& state = app.state<state::AppState>();
  auto check = updater::check_console_update(state);
  if (!check) {
    log::warn(kTarget, "console update check failed: " + check.error().text());
    return false;
  }
  // An incompatible bundle is skipped without a word, every time.
  if (!check->update_available || !check->compatible) return false;
  auto installed = updater::install_console_bundle(state, check->latest);
  if (!installed) {
    log::warn(kTarget, "console update failed: " + installed.error().text());
    return false;
  }
  log::info(kTarget, "console updated", {{"version", installed->version}});
  return true;
}

namespace {

void set_notice(framework::App& app, console::Notice notice) {
  auto& cs = app.state<console::ConsoleState>();
  std::lock_guard lock(cs.notice_mu);
  cs.notice = notice;
}

// Refreshes with the current entry of the environment: the restored account, none when there is no entry, or why
// it failed (a refused token is deleted).
Result<std::optional<auth::AccountSummary>> restore_saved_session(framework::App& app) {
  auto& state = app.state<state::AppState>();
  const state::Environment environment = state::settings_snapshot(state).environment;
  auto stored = auth::keychain_get(app, environment.name);
  if (!stored) return stored.error();
  if (!*stored) return std::optional<auth::AccountSummary>();
  std::lock_guard lock(app.state<console::ConsoleState>().refresh_lock);
  auto refreshed = auth::refresh_session(app, environment, **stored);
  if (!refreshed) {
    if (refreshed.error().is(auth::kAuthRejected)) auth::keychain_delete(app, environment.name);
    return refreshed.error();
  }
  accounts::upsert_account(state.data_dir, environment.name, *refreshed, app.clock().wall());
  return std::optional<auth::AccountSummary>(std::move(*refreshed));
}

}  // namespace

void restore_session(framework::App& app) {
  auto& state = app.state<state::AppState>();
  auto& cs = app.state<console::ConsoleState>();
  auto outcome = [&] {
    // Cleared whatever the restore found, before anything is done about it.
    struct ClearRestoring {
      console::ConsoleState& cs;
      ~ClearRestoring() { cs.restoring.store(false); }
    } clear{cs};
    return restore_saved_session(app);
  }();

  if (outcome && *outcome) {
    log::info(kTarget, "session restored", {{"sub", (*outcome)->sub}});
  } else if (outcome) {
    if (app.get_window(kMainLabel)) set_notice(app, console::Notice::SessionExpired);
    return_to_setup(app);
  } else if (outcome.error().is(auth::kAuthRejected)) {
    log::info(kTarget, "saved session rejected: " + outcome.error().text());
    set_notice(app, console::Notice::SessionExpired);
    return_to_setup(app);
  } else {
    // A network or keychain failure: the windows stay as they are.
    log::warn(kTarget, "session restore failed: " + outcome.error().text());
  }

  auto settings = state::settings_snapshot(state);
  if (settings.console_auto_update && !console::dev_console_url(state)) {
    cs.startup_console_update.store(true);
    const bool installed = auto_update_console(app);
    cs.startup_console_update.store(false);
    // A bundle installed at start-up is shown at once.
    if (installed) app.run_on_main([&app] { reopen_console(app); });
  }
  console_auto_update_task(app);
}

void console_auto_update_task(framework::App& app) {
  app.after(kConsoleUpdateInterval, [&app] {
    if (app.exiting()) return;
    // The check and the install wait on the network and the disk.
    app.spawn_blocking([&app] {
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
  });
}

void on_main_window_event(framework::App& app, framework::Window& window, framework::WindowEvent& event) {
  if (std::holds_alternative<framework::WindowResized>(event) ||
      std::holds_alternative<framework::WindowStateChanged>(event)) {
    if (titlebar::inline_height(app)) titlebar::refresh_main_window(app);
    else titlebar::set_fullscreen_attribute(window);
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
