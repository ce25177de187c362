// The console area's commands: the set-up window's, connection, session and accounts, self-update, windows and
// preferences.
#include "base/log.hpp"
#include "base/text.hpp"
#include "framework/plugins/plugins.hpp"
#include "platform/desktop_settings.hpp"
#include "src/app/state.hpp"
#include "src/capture/work_island.hpp"
#include "src/config/app_config.hpp"
#include "src/console/accounts.hpp"
#include "src/console/app_update.hpp"
#include "src/console/auth.hpp"
#include "src/console/connection.hpp"
#include "src/console/console.hpp"
#include "src/console/console_state.hpp"
#include "src/console/diagnostics.hpp"
#include "src/console/hosts.hpp"
#include "src/console/mini.hpp"
#include "src/console/module.hpp"
#include "src/console/titlebar.hpp"
#include "src/console/updater.hpp"
#include "src/console/web_url.hpp"
#include "src/console/windows.hpp"
#include "src/desktop/tray.hpp"
#include "src/palette/spotlight.hpp"

namespace vantu::commands {

template <>
struct ArgValue<state::Settings> {
  static Result<state::Settings> read(const Json& v) { return state::settings_from_value(v); }
};

}  // namespace vantu::commands

namespace vantu::console {
namespace {

using commands::answer;
using commands::Call;
using commands::CommandEntry;
using commands::Json;
using commands::Kind;

constexpr std::string_view kTarget = "vantu_desktop::auth";

Result<std::shared_ptr<state::AppState>> app_state_of(Call& call) { return call.state<state::AppState>("state"); }
Result<std::shared_ptr<ConsoleState>> console_state_of(Call& call) { return call.state<ConsoleState>("state"); }

// The two records a sign-in command reads: the application's and the console's.
struct Records {
  std::shared_ptr<state::AppState> app;
  std::shared_ptr<ConsoleState> console;
};
Result<Records> records_of(Call& call) {
  auto app = app_state_of(call);
  if (!app) return app.error();
  auto console = console_state_of(call);
  if (!console) return console.error();
  return Records{std::move(*app), std::move(*console)};
}

Result<Json> app_state(Call& call) {
  auto records = records_of(call);
  if (!records) return records.error();
  state::AppState& s = *records->app;
  ConsoleState& c = *records->console;

  const state::Settings settings = state::settings_snapshot(s);
  auto user = auth::session_identity(c, settings.environment.name);
  const bool restoring = c.restoring.load();
  std::optional<Notice> notice;
  {
    std::lock_guard lock(c.notice_mu);
    notice = c.notice;
  }

  Json out = Json::object();
  out["user"] = user ? auth::to_json(*user) : Json(nullptr);
  out["restoring"] = restoring;
  out["notice"] = to_json(notice);
  out["onboardingCompleted"] = settings.onboarding_completed;
  out["environment"] = settings.environment.name;
  out["platform"] = config::kPlatform;
  out["version"] = config::kVersionText;
  // Whether a panel shows the tray icon now: the set-up's closing words promise it only then.
  out["trayShown"] = tray::icon_shown(*call.app());
  return out;
}

Result<Json> settings_get(Call& call) {
  auto state = app_state_of(call);
  if (!state) return state.error();
  return state::to_json(state::settings_snapshot(**state));
}

Result<Json> settings_save(Call& call) {
  auto settings = call.arg<state::Settings>("settings");
  if (!settings) return settings.error();
  auto state = app_state_of(call);
  if (!state) return state.error();

  auto console = console_state_of(call);
  if (!console) return console.error();
  state::AppState& s = **state;
  const bool environment_changed = !(state::settings_snapshot(s).environment == settings->environment);
  auto saved = state::save_settings(s, std::move(*settings));
  if (!saved) return Error(saved.error().text());
  // Only once the new record is in force: a failed write leaves the old environment, and its session, in place.
  if (environment_changed) auth::clear_session(**console);
  return state::to_json(*saved);
}

Result<Json> setup_complete(Call& call) {
  auto records = records_of(call);
  if (!records) return records.error();
  state::AppState& s = *records->app;
  ConsoleState& c = *records->console;

  if (!auth::session_identity(c, state::settings_snapshot(s).environment.name)) return Error("먼저 로그인해 주세요");
  if (!console::is_available(s)) return Error("콘솔을 먼저 받아 주세요");

  auto saved = state::update_settings(s, [](state::Settings& settings) { settings.onboarding_completed = true; });
  if (!saved) return Error(saved.error().text());
  {
    std::lock_guard lock(c.notice_mu);
    c.notice.reset();
  }

  framework::App& app = *call.app();
  Status built;
  app.run_on_main_sync([&] {
    auto window = windows::build_main_window(app);
    if (!window) built = window.error();
  });
  if (!built) return Error(built.error().text());
  return Json(nullptr);
}

Result<Json> console_status(Call& call) {
  auto state = app_state_of(call);
  if (!state) return state.error();
  return console::console_status(**state);
}

// The set-up window's and the console's check: the published bundle against the installed one.
Result<Json> console_check_update(Call& call) {
  auto state = app_state_of(call);
  if (!state) return state.error();
  auto check = updater::check_console_update(**state);
  if (!check) return check.error();
  return updater::to_json(*check);
}

// Installs whatever the manifest offers, even the version already installed; the installer refuses an
// incompatible one.
Result<Json> console_install_update(Call& call) {
  auto state = app_state_of(call);
  if (!state) return state.error();
  auto check = updater::check_console_update(**state);
  if (!check) return check.error();
  auto installed = updater::install_console_bundle(**state, check->latest);
  if (!installed) return installed.error();
  return updater::to_json(*installed);
}

Result<Json> host_connection_check(Call& call) {
  auto state = app_state_of(call);
  if (!state) return state.error();
  auto cause = connection::check(**state);
  Json out = Json::object();
  out["ok"] = !cause.has_value();
  out["cause"] = cause ? Json(std::string(connection::cause_name(*cause))) : Json(nullptr);
  return out;
}

Result<Json> host_connection_restore(Call& call) {
  auto records = records_of(call);
  if (!records) return records.error();
  auto entry = console::entry_url(*records->app, *records->console);
  if (!entry) return entry.error();
  framework::App& app = *call.app();
  // A mini window showing the connection page in place of its console page would otherwise stay on it.
  if (mini::is_mini_label(call.window_label())) {
    if (auto mini = app.get_window(call.window_label())) (void)mini->reload();
  }
  auto main = app.get_window(windows::kMainLabel);
  if (!main) return Json(nullptr);
  log::info("vantu_desktop::connection", "connection restored — reopening console", {{"entry", *entry}});
  if (auto loaded = main->navigate(*entry); !loaded) return loaded.error();
  return Json(nullptr);
}

// The self-update's commands reach its record first, so that a call without it fails at once.
Result<Json> host_app_update_status(Call& call) {
  if (auto record = call.state<app_update::AppUpdate>("state"); !record) return record.error();
  return app_update::to_json(app_update::status(*call.app()));
}

Result<Json> host_app_update_check(Call& call) {
  if (auto record = call.state<app_update::AppUpdate>("state"); !record) return record.error();
  framework::App& app = *call.app();
  if (auto checked = app_update::check_and_download(app); !checked) return checked.error();
  return app_update::to_json(app_update::status(app));
}

// Runs on a worker: the backup and the install take long. Answers only when no restart happened.
Result<Json> host_app_update_apply(Call& call) {
  if (auto record = call.state<app_update::AppUpdate>("state"); !record) return record.error();
  if (auto applied = app_update::apply_and_restart(*call.app()); !applied) return applied.error();
  return Json(nullptr);
}

// Whether the notification server shows buttons and replies: only then may the console offer them.
bool notification_actions(framework::App* app) {
  auto* plugin = app != nullptr ? app->plugin<framework::plugins::NotificationPlugin>() : nullptr;
  if (plugin == nullptr) return false;
  auto service = plugin->notifications();
  return service && (*service)->supports_actions();
}

Result<Json> host_info(Call& call) {
  auto records = records_of(call);
  if (!records) return records.error();
  const state::Settings settings = state::settings_snapshot(*records->app);
  auto user = auth::session_identity(*records->console, settings.environment.name);
  // The installed bundle's version even while a development console is shown.
  auto installed = updater::read_installed(records->app->data_dir);

  Json features = Json::array();
  if (notification_actions(call.app())) features.push_back("notification-actions");
  features.push_back("gadget");

  Json out = Json::object();
  out["bridgeVersion"] = 2;
  out["appVersion"] = config::kVersionText;
  out["platform"] = config::kPlatform;
  out["environment"] = settings.environment.name;
  out["platformUrl"] = settings.environment.platform_url;
  out["consoleVersion"] = installed ? Json(installed->version) : Json(nullptr);
  out["user"] = user ? auth::to_json(*user) : Json(nullptr);
  out["features"] = std::move(features);
  return out;
}

Result<Json> host_console_ready(Call& call) {
  auto features = call.optional_arg<std::vector<std::string>>("features");
  if (!features) return features.error();
  // Only the page in `main` takes the console actions; a mini window's page changes nothing.
  if (call.window_label() != windows::kMainLabel) return Json(nullptr);
  auto state = app_state_of(call);
  if (!state) return state.error();
  state::AppState& s = **state;
  {
    std::lock_guard lock(s.console_features_mu);
    s.console_features = std::move(*features).value_or(std::vector<std::string>{});
  }
  s.console_ready.store(true);
  return Json(nullptr);
}

Result<Json> auth_login(Call& call) {
  auto records = records_of(call);
  if (!records) return records.error();
  auto account = auth::login(*call.app());
  if (!account) return account.error();
  return auth::to_json(*account);
}

Result<Json> auth_cancel_login(Call& call) {
  auto console = console_state_of(call);
  if (!console) return console.error();
  return Json(auth::cancel_login(**console));
}

// Pages read the word before the colon: "auth_required" when signing in again is the only way on, "unavailable"
// when a refresh token is still stored and the failure may pass.
Result<Json> host_access_token(Call& call) {
  auto records = records_of(call);
  if (!records) return records.error();
  framework::App& app = *call.app();
  auto token = auth::access_token(app);
  if (token) {
    log::info(kTarget, "console access token served");
    return Json(std::move(*token));
  }
  bool stored = false;
  if (!token.error().is(auth::kAuthRejected)) {
    auto entry = auth::keychain_get(app, state::settings_snapshot(*records->app).environment.name);
    stored = entry && entry->has_value();
  }
  return Error((stored ? "unavailable: " : "auth_required: ") + token.error().text());
}

Result<Json> host_accounts(Call& call) {
  if (auto records = records_of(call); !records) return records.error();
  return accounts::accounts_reply(*call.app());
}

// Waits for the browser sign-in (up to its time limit) and the keychain.
Result<Json> host_account_add(Call& call) {
  if (auto records = records_of(call); !records) return records.error();
  framework::App& app = *call.app();
  auto added = accounts::add_account(app);
  if (!added) return added.error();
  windows::reset_account_views(app);
  return Json(nullptr);
}

Result<Json> host_account_switch(Call& call) {
  auto sub = call.arg<std::string>("sub");
  if (!sub) return sub.error();
  if (auto records = records_of(call); !records) return records.error();
  framework::App& app = *call.app();
  auto switched = auth::switch_account(app, *sub);
  if (!switched) return switched.error();
  windows::reset_account_views(app);
  return Json(nullptr);
}

Result<Json> host_account_remove(Call& call) {
  auto sub = call.arg<std::string>("sub");
  if (!sub) return sub.error();
  if (auto records = records_of(call); !records) return records.error();
  if (auto removed = accounts::remove_saved_account(*call.app(), *sub); !removed) return removed.error();
  return Json(nullptr);
}

Result<Json> host_logout(Call& call) {
  auto records = records_of(call);
  if (!records) return records.error();
  framework::App& app = *call.app();
  auth::logout(app);
  spotlight::clear_index(app);
  windows::return_to_setup(app);
  return Json(nullptr);
}

// Waits for the session (a refresh may be needed to tell whether a sign-in is still usable).
Result<Json> host_auth_required(Call& call) {
  auto path = call.optional_arg<std::string>("path");
  if (!path) return path.error();
  if (auto records = records_of(call); !records) return records.error();
  windows::on_console_signed_out(*call.app(), path->value_or("?"));
  return Json(nullptr);
}

// Never opens a link itself: the external-link guard opens it, asks first, or refuses.
Result<Json> host_open_external(Call& call) {
  auto text = call.arg<std::string>("url");
  if (!text) return text.error();
  if (auto state = app_state_of(call); !state) return state.error();
  auto url = weburl::parse(*text);
  if (!url) return Error(url.error().text());
  if (!hosts::confirm_external_open(*call.app(), *url)) return Error("열 수 없는 주소예요: " + url->href());
  return Json(nullptr);
}

// The support screen's commands reach the application state first, so that a call without it fails at once.
Result<Json> host_computer_info(Call& call) {
  if (auto state = app_state_of(call); !state) return state.error();
  return diagnostics::computer_info(*call.app());
}

// The saved path; null when the user cancelled, or when the path is not UTF-8 (the archive is written all the same).
Result<Json> host_diagnostics_export(Call& call) {
  if (auto state = app_state_of(call); !state) return state.error();
  auto saved = diagnostics::export_diagnostics(*call.app());
  if (!saved) return saved.error();
  if (!*saved) return Json(nullptr);
  std::string path = (*saved)->string();
  return text::is_utf8(path) ? Json(std::move(path)) : Json(nullptr);
}

Result<Json> host_logs_open(Call& call) {
  if (auto state = app_state_of(call); !state) return state.error();
  if (auto opened = diagnostics::open_log_dir(*call.app()); !opened) return opened.error();
  return Json(nullptr);
}

Result<Json> host_mini_open(Call& call) {
  auto path = call.arg<std::string>("path");
  if (!path) return path.error();
  if (auto state = app_state_of(call); !state) return state.error();
  if (auto opened = mini::open_mini_window(*call.app(), *path); !opened) return opened.error();
  return Json(nullptr);
}

Result<Json> host_titlebar_inline(Call& call) {
  auto height = call.arg<double>("height");
  if (!height) return height.error();
  if (auto records = records_of(call); !records) return records.error();
  return titlebar::opt_in(*call.app(), call.window_label(), *height);
}

Result<Json> host_titlebar_double_click(Call& call) {
  if (auto record = call.state<titlebar::TitleBar>("state"); !record) return record.error();
  framework::App& app = *call.app();
  const auto action = titlebar::double_click_action(platform::titlebar_double_click_action());
  if (auto window = app.get_window(call.window_label())) titlebar::double_click(*window, action);
  return Json(nullptr);
}

Result<Json> work_island_open(Call& call) {
  if (auto state = app_state_of(call); !state) return state.error();
  framework::App& app = *call.app();
  if (auto path = work_island::task_path(app))
    windows::send_console_action(app, windows::action::Navigate{std::move(*path)});
  else windows::show_main_window(app);
  return Json(nullptr);
}

constexpr std::array kCommands = {
    CommandEntry{"app_state", Kind::Sync, &answer<&app_state>},
    CommandEntry{"auth_cancel_login", Kind::Sync, &answer<&auth_cancel_login>},
    // Blocking: it waits up to five minutes for the browser.
    CommandEntry{"auth_login", Kind::Interactive, &answer<&auth_login>},
    CommandEntry{"console_check_update", Kind::Blocking, &answer<&console_check_update>},
    CommandEntry{"console_install_update", Kind::Blocking, &answer<&console_install_update>},
    CommandEntry{"console_status", Kind::Sync, &answer<&console_status>},
    // Blocking: a refresh holds refresh_lock across its request, and logout waits for it.
    CommandEntry{"host_access_token", Kind::Blocking, &answer<&host_access_token>},
    // Blocking: they wait on the account-change lock, the keychain, the service and (add) the browser sign-in.
    CommandEntry{"host_account_add", Kind::Interactive, &answer<&host_account_add>},
    CommandEntry{"host_account_remove", Kind::Blocking, &answer<&host_account_remove>},
    CommandEntry{"host_account_switch", Kind::Blocking, &answer<&host_account_switch>},
    CommandEntry{"host_accounts", Kind::Sync, &answer<&host_accounts>},
    CommandEntry{"host_app_update_apply", Kind::Blocking, &answer<&host_app_update_apply>},
    CommandEntry{"host_app_update_check", Kind::Blocking, &answer<&host_app_update_check>},
    CommandEntry{"host_app_update_status", Kind::Sync, &answer<&host_app_update_status>},
    CommandEntry{"host_auth_required", Kind::Blocking, &answer<&host_auth_required>},
    CommandEntry{"host_computer_info", Kind::Sync, &answer<&host_computer_info>},
    CommandEntry{"host_connection_check", Kind::Blocking, &answer<&host_connection_check>},
    CommandEntry{"host_connection_restore", Kind::Sync, &answer<&host_connection_restore>},
    CommandEntry{"host_console_ready", Kind::Sync, &answer<&host_console_ready>},
    CommandEntry{"host_console_update_check", Kind::Blocking, &answer<&console_check_update>},
    // Blocking: it waits for the save dialog.
    CommandEntry{"host_diagnostics_export", Kind::Interactive, &answer<&host_diagnostics_export>},
    // Blocking: it asks the notification server over the bus.
    CommandEntry{"host_info", Kind::Blocking, &answer<&host_info>},
    CommandEntry{"host_logout", Kind::Blocking, &answer<&host_logout>},
    // Blocking: it waits for the opener, a child process.
    CommandEntry{"host_logs_open", Kind::Blocking, &answer<&host_logs_open>},
    CommandEntry{"host_mini_open", Kind::Sync, &answer<&host_mini_open>},
    // Blocking: it waits for the opener, a child process.
    CommandEntry{"host_open_external", Kind::Blocking, &answer<&host_open_external>},
    CommandEntry{"host_titlebar_double_click", Kind::Sync, &answer<&host_titlebar_double_click>},
    CommandEntry{"host_titlebar_inline", Kind::Sync, &answer<&host_titlebar_inline>},
    CommandEntry{"settings_get", Kind::Sync, &answer<&settings_get>},
    CommandEntry{"settings_save", Kind::Sync, &answer<&settings_save>},
    CommandEntry{"setup_complete", Kind::Async, &answer<&setup_complete>},
    CommandEntry{"work_island_open", Kind::Sync, &answer<&work_island_open>},
};

}  // namespace

std::span<const CommandEntry> commands() { return kCommands; }

}  // namespace vantu::console
