#include "src/startup/setup.hpp"

#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>

#include "base/atomic_file.hpp"
#include "base/log.hpp"
#include "base/paths.hpp"
#include "framework/backend.hpp"
#include "framework/plugins/plugins.hpp"
#include "platform/linux/file_manager.hpp"
#include "platform/linux/service_modules.hpp"
#include "platform/linux/system_info.hpp"
#include "src/app/http_client.hpp"
#include "src/app/state.hpp"
#include "platform/desktop_settings.hpp"
#include "src/capture/call.hpp"
#include "src/capture/clipboard.hpp"
#include "src/capture/folder_watch.hpp"
#include "src/capture/module.hpp"
#include "src/config/app_config.hpp"
#include "src/config/url.hpp"
#include "src/console/auth.hpp"
#include "src/console/console.hpp"
#include "src/console/deeplink.hpp"
#include "src/console/module.hpp"
#include "src/console/screens.hpp"
#include "src/console/windows.hpp"
#include "src/desktop/desktop.hpp"
#include "src/desktop/gadget.hpp"
#include "src/desktop/module.hpp"
#include "src/desktop/notify.hpp"
#include "src/desktop/shortcuts.hpp"
#include "src/desktop/tray.hpp"
#include "src/palette/launcher.hpp"
#include "src/palette/module.hpp"
#include "src/palette/outbox.hpp"
#include "src/palette/palette_panel.hpp"
#include "src/palette/spotlight.hpp"
#include "src/startup/prune.hpp"
#include "src/startup/run_events.hpp"

namespace vantu::main {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "vantu_desktop";

Status create_folder(const fs::path& dir) {
  std::error_code ec;
  atomic_file::make_private_dir(dir, ec);
  if (ec) return Error("failed to create " + dir.string(), Error(ec.message()));
  return {};
}

// One of the hidden panel windows of start-up.
struct PanelWindow {
  std::string_view label;
  std::string_view path;
  std::string_view title;
  double width, height;
  bool transparent;
  bool all_workspaces;
  bool center;
  bool palette_panel;
  std::string_view warning;
  std::string_view shares_process_with;  // the window whose web process this one's page runs in, when it exists
};

constexpr PanelWindow kPanels[] = {
    // In the set-up window's web process when that is the first window: one process less at the start (the pages
    // are built-in ones of one origin), and the panels' views make none start before the first window's paint.
    // A console's process is never shared: its pages come from elsewhere.
    {"palette", "/__vantu/palette", "vantu", 760, 590, true, true, true, true,
     "palette unavailable: ", windows::kSetupLabel},
    // Opaque here: its page paints the window colour, as no blurred popover lies behind it.
    {"gadget", "/__vantu/gadget", "vantu 가젯", 340, 480, false, true, false, true,
     "gadget panel unavailable: ", "palette"},
    {"launcher", "/__vantu/launcher", "vantu", 680, 64, false, false, true, false, "launcher unavailable: ", "palette"},
};

// The panels' pages load one at a time, the palette first: each starts web content, which would compete with the
// first window while it draws. The first waits for that window's page to have drawn its content and for the
// program to be idle; each next one for the previous page to have loaded and the program to be idle again. A
// panel shown before its turn has loaded already and is passed over; a page that reports no end to its load holds
// the others up for kPanelLoadWait at most.
constexpr auto kPanelLoadWait = std::chrono::seconds(10);

struct PanelQueue {
  bool started = false;
  std::size_t next = 0;  // the next panel of kPanels
  std::string waiting;   // the panel whose page is loading; empty: none
};

void when_idle(framework::App& app, std::function<void()> fn) {
  app.backend().post_when_idle([&app, fn = std::move(fn)] {
    if (!app.stopping()) fn();
  });
}

void load_next_panel(framework::App& app);

void panel_page_loaded(framework::App& app, std::string_view label) {
  if (label == "palette") palette::page_ready(app);
  if (label == "launcher") launcher::page_ready(app);
  auto q = app.try_state<PanelQueue>();
  if (!q || q->waiting.empty() || q->waiting != label) return;
  q->waiting.clear();
  when_idle(app, [&app] { load_next_panel(app); });
}

void load_next_panel(framework::App& app) {
  auto q = app.try_state<PanelQueue>();
  if (!q) return;
  q->waiting.clear();
  while (q->next < std::size(kPanels)) {
    const PanelWindow& p = kPanels[q->next++];
    auto w = app.get_window(p.label);
    if (!w || !w->url().value_or("x").empty()) continue;  // gone, or loading since it was shown
    if (auto st = w->load_now(); !st) {
      log::warn(kTarget, "panel page not loaded: " + st.error().text(), {{"label", p.label}});
      continue;
    }
    q->waiting = p.label;
    app.after(kPanelLoadWait, [&app, label = p.label] {
      app.run_on_main([&app, label] {
        auto queue = app.try_state<PanelQueue>();
        if (queue && queue->waiting == label) load_next_panel(app);
      });
    });
    return;
  }
}

Result<framework::WindowPtr> build_panel(framework::App& app, const PanelWindow& p) {
  const std::string name(p.label);
  std::string url = "vantu://localhost" + std::string(p.path);
  if (!config::is_absolute_url(url)) return Error(name + " url", Error("invalid URL: " + url));
  framework::WindowBuilder b(app, name, framework::WebviewUrl::url(url));
  b.title(std::string(p.title))
      .size(p.width, p.height)
      .resizable(false)
      .visible(false)
      .focused(false)
      .decorations(false)
      .transparent(p.transparent)
      .always_on_top(true)
      .center(p.center)
      .load_later()  // its web content would slow the first window's first paint; see load_panels
      // Hidden most of the time: composited, each would keep the web process's compositing state (GL, rasteriser
      // threads) for nothing, and the gadget's readings would each compose its whole window. A see-through palette
      // under a compositor is still composed whole (the window layer decides).
      .paint_only_changes()
      .on_page_load([label = p.label](framework::Window& w, const framework::PageLoadEvent& event) {
        if (event.stage == framework::PageLoadEvent::Stage::Finished) panel_page_loaded(w.app(), label);
      });
  // One web process for the panels' pages, which are small and of one origin.
  if (!p.shares_process_with.empty() && app.get_window(p.shares_process_with))
    b.share_process_with(std::string(p.shares_process_with));
  // On every workspace; the palette panel style below says it again for palette and gadget.
  if (p.all_workspaces) {
    framework::PanelStyle sticky;
    sticky.keep_above = true;
    sticky.sticky = true;
    b.panel(sticky);
  }
  // The window effect (a heads-up blur with rounded corners) is drawn by the page here.
  auto built = b.build();
  if (!built) return built.error().context(name + " window");
  return built;
}

void create_panels(framework::App& app, const state::AppState& state) {
  app.manage(std::make_shared<PanelQueue>());
  for (const auto& p : kPanels) {
    if (app.get_window(p.label)) continue;
    if (p.label == "palette") {
      palette::set_data_dir(state.data_dir);
      palette::track_page(app);
    }
    if (p.label == "launcher") launcher::track_page(app);
    auto window = build_panel(app, p);
    if (!window) {
      log::warn(kTarget, std::string(p.warning) + window.error().text());
      continue;
    }
    windows::exclude_from_window_menu(**window);
    if (p.palette_panel) palette::panel::install(**window);
  }
}

}  // namespace

void load_panels(framework::App& app) {
  auto q = app.try_state<PanelQueue>();
  if (!q || q->started) return;
  q->started = true;
  when_idle(app, [&app] { load_next_panel(app); });
}

namespace {

// The main console window when set-up is complete, a console can be shown and a saved sign-in exists for the
// environment; otherwise the set-up window.
bool wants_main_window(framework::App& app, const state::AppState& state) {
  auto settings = state::settings_snapshot(state);
  if (!settings.onboarding_completed) return false;
  if (!console::is_available(state)) return false;
  auto token = auth::keychain_get(app, settings.environment.name);
  return token && token->has_value();
}

}  // namespace

void install_services(framework::App& app, const Services& services) {
  auto keychain = std::make_shared<auth::Keychain>();
  keychain->store =
      services.credentials ? services.credentials : std::make_shared<platform::UnavailableCredentialStore>();
  app.manage(keychain);
  auto opener = services.opener ? services.opener : std::make_shared<platform::UnavailableOpener>();
  app.manage<platform::Opener>(opener);
  if (services.trays) {
    if (auto trays = services.trays(app)) app.manage<framework::plugins::Trays>(std::move(trays));
  }
  auto copier = std::make_shared<app_update::Copier>();
  if (services.copy) copier->copy = services.copy;
  app.manage(copier);
  std::shared_ptr<platform::Pasteboard> pasteboard = services.pasteboard ? services.pasteboard(app) : nullptr;
  if (!pasteboard) pasteboard = std::make_shared<platform::UnavailablePasteboard>();
  app.manage<platform::Pasteboard>(std::move(pasteboard));
  app.manage<platform::FrontmostWindow>(services.frontmost ? services.frontmost
                                                           : std::make_shared<platform::NoFrontmostWindow>());
  app.manage<TimeZone>(services.zone ? services.zone : system_time_zone());
  app.manage<platform::SystemMetrics>(services.metrics ? services.metrics : platform::linux_system_metrics());
  app.manage<platform::FileManager>(services.files ? services.files
                                                   : std::make_shared<platform::DesktopFileManager>(std::move(opener)));
  app.manage<platform::SystemInfo>(services.system_info ? services.system_info
                                                        : std::make_shared<platform::LinuxSystemInfo>());
  app.manage<platform::SpeechService>(services.speech ? services.speech : platform::linux_speech_service());
  app.manage<platform::AudioInput>(services.audio ? services.audio : platform::audio_input_module());
  app.manage<platform::SystemHotkeys>(services.hotkeys ? services.hotkeys : platform::linux_system_hotkeys());
  auto island = std::make_shared<call::IslandServices>();
  island->screen_windows = services.screen_windows ? services.screen_windows : platform::linux_on_screen_windows();
  island->reduce_motion = services.reduce_motion ? services.reduce_motion : &platform::reduce_motion;
  app.manage(island);
  std::shared_ptr<platform::SearchableIndex> searchable = services.searchable ? services.searchable(app) : nullptr;
  if (!searchable) searchable = std::make_shared<platform::UnavailableSearchableIndex>();
  app.manage<platform::SearchableIndex>(std::move(searchable));
  app.manage<platform::SoundPlayer>(services.sounds ? services.sounds : platform::paplay_sound_player());
  app.manage<platform::AppLauncher>(services.apps ? services.apps : platform::desktop_app_launcher());
  app.manage<platform::CalendarStore>(services.calendar ? services.calendar
                                                        : std::make_shared<platform::UnavailableCalendarStore>());
  std::shared_ptr<platform::Dock> dock = services.dock ? services.dock(app) : nullptr;
  app.manage<platform::Dock>(dock ? std::move(dock) : std::make_shared<platform::NoDock>());
  app.manage<platform::HandoffSink>(services.handoff ? services.handoff : std::make_shared<platform::NoHandoff>());
  app.manage<platform::ScreenCapture>(services.screen_capture ? services.screen_capture
                                                              : std::make_shared<platform::UnavailableScreenCapture>());
  app.manage<platform::Accessibility>(services.accessibility ? services.accessibility
                                                             : std::make_shared<platform::NoAccessibility>());
  app.manage<platform::TextRecognizer>(services.text_recognizer ? services.text_recognizer
                                                                : std::make_shared<platform::NoTextRecognizer>());
  app.manage<platform::ColorSampler>(services.color_sampler ? services.color_sampler
                                                            : std::make_shared<platform::NoColorSampler>());
  app.manage<platform::OwnerAuth>(services.owner_auth ? services.owner_auth
                                                      : std::make_shared<platform::UnavailableOwnerAuth>());
  palette::install_desktop(app, services.palette_desktop ? services.palette_desktop(app) : palette::Desktop{});
}

Status setup(framework::App& app) {
  log::debug(kTarget, "setup started");
  // 1-2. Folders.
  const fs::path config_dir = paths::config_dir();
  const fs::path data_dir = paths::data_dir();
  if (config_dir.empty()) return Error("app config dir", Error("no configuration folder"));
  if (data_dir.empty()) return Error("app data dir", Error("no data folder"));
  if (auto st = create_folder(config_dir); !st) return st;
  if (auto st = create_folder(data_dir); !st) return st;

  // 3-6. Settings, HTTP client, the application state.
  auto loaded = state::load_settings(config_dir / "settings.json");
  if (loaded.unreadable)
    log::warn("vantu_desktop::state", "settings file not used — defaults in force until the next save",
              {{"path", (config_dir / "settings.json").string()}, {"reason", loaded.reason}});
  http::ClientOptions http_options;
  http_options.user_agent = "vantu-desktop/" + std::string(config::kVersionText);
  auto http = http::Client::create(std::move(http_options));
  if (!http) return http.error();
  log::info("vantu_desktop::state", "state loaded", {{"config", config_dir.string()}, {"data", data_dir.string()}});
  auto app_state = std::make_shared<state::AppState>(config_dir, data_dir, std::move(*http), std::move(loaded));
  app.manage(app_state);
  auto& st = *app_state;
  console::track_dev_origin(app);

  // 7-8. The console's records with the self-update's, and the update's probation.
  console::install(app);
  if (app_update::check_probation(app, data_dir, config::kVersionText)) return {};  // restarting

  // 9-14. The areas' records (the clipboard history loaded with them), then what runs from the start.
  capture::install(app, data_dir);
  palette::install(app);
  desktop::install(app);
  clipboard::start_poll_thread(app);
  outbox::start_scheduler(app);
  if (auto tray = tray::create_tray(app); !tray) return tray;
  gadget::update_menu_bar_item(app);

  // 15-19. Desktop integration.
  dock::install_menu(app);
  notify::install_delegate(app);
  spotlight::install_activity_handler(app);
  app.spawn_blocking([&app] { spotlight::refresh_task(app); });

  // 20-25 and 27. Shared files, the first window, the panel windows, the shortcuts. The first window comes before
  // the panels: its page starts loading first, and the panels can share the set-up window's web process.
  const WallTime now = app.clock().wall();
  state::prune_temp_dir(data_dir / "sent", now);
  auto first = wants_main_window(app, st) ? windows::build_main_window(app) : windows::build_setup_window(app);
  if (!first) return first.error();
  log::debug(kTarget, "first window built", {{"label", (*first)->label()}});
  create_panels(app, st);
  shortcuts::register_all(app);
  state::prune_temp_dir(data_dir / "captures", now);
  state::prune_temp_dir(data_dir / "selections", now);

  // 26. Deep links, after the first window exists so that a console link has a window to go to: the listener
  // for later links, then the links this launch was opened with.
  auto* deep = app.plugin<framework::plugins::DeepLinkPlugin>();
  if (deep == nullptr) {
    log::error(kTarget, "deep-link plugin missing");
    std::abort();
  }
  deep->links().on_open_urls([&app](const std::vector<std::string>& urls) { deeplink::open_urls(app, urls); });
  deeplink::open_urls(app, deep->links().current());
  // Files this launch was opened with go to the launcher, as those of a later launch do.
  {
    std::vector<std::string> args = app.args();
    (void)deep->links().take_links(args);
    // Started by a desktop keybinding while not running: the action, once everything is bound.
    if (!shortcuts::run_launch_shortcut(app, args)) {
      std::error_code ec;
      hand_over_opened_files(app, args, fs::current_path(ec).string());
    }
  }

  // 28. The start-up session restore, on the blocking pool: it waits on refresh_lock and the service.
  app.spawn_blocking([&app] { windows::restore_session(app); });

  // 29. Saved window layouts.
  screens::install(app, data_dir);
  screens::restore_frames(app);
  screens::observe_screen_changes(app);

  // 30. Watchers.
  calendar::watch_meetings(app);
  folder_watch::watch_downloads(app);

  // 31.
  windows::log_media_engine(app);
  if (!app_update::kEnabled) log::info("vantu_desktop::app_update", "app update disabled", {{"pubkey", false}});
  return {};
}

}  // namespace vantu::main
