#include "src/app/settings.hpp"

#include <cmath>

namespace vantu::state {

Environment default_environment() {
  return Environment{
      .name = "dev",
      .platform_url = std::string(kDevPlatformUrl),
      .keycloak_url = std::string(kDevKeycloakUrl),
      .keycloak_realm = "vantu",
      .keycloak_client_id = "vantu-platform",
  };
}

Settings default_settings() {
  Settings s;
  s.environment = default_environment();
  s.console_manifest_url = std::string(kDevConsoleManifestUrl);
  s.console_start_path = "/home";
  s.launcher_shortcut = "Alt+Space";
  s.capture_shortcut = "Alt+Shift+S";
  s.selection_shortcut = "Alt+Shift+A";
  s.voice_shortcut = "Alt+Shift+V";
  s.palette_shortcut = "Control+Space";
  s.clipboard_shortcut = "Control+Super+KeyV";
  s.gadget = gadget::default_settings();
  return s;
}

namespace {

std::optional<std::string> Settings::*shortcut_member(ShortcutAction kind) {
  switch (kind) {
    case ShortcutAction::Launcher: return &Settings::launcher_shortcut;
    case ShortcutAction::Capture: return &Settings::capture_shortcut;
    case ShortcutAction::Selection: return &Settings::selection_shortcut;
    case ShortcutAction::Voice: return &Settings::voice_shortcut;
    case ShortcutAction::Palette: return &Settings::palette_shortcut;
    case ShortcutAction::Clipboard: return &Settings::clipboard_shortcut;
    case ShortcutAction::Mini: return &Settings::mini_shortcut;
  }
  return &Settings::mini_shortcut;
}

using Island = std::map<std::string, std::pair<double, double>>;

json::Value island_to_json(const Island& island, bool finite_only) {
  json::Value v = json::Value::object();
  for (const auto& [key, pos] : island) {
    if (finite_only && !(std::isfinite(pos.first) && std::isfinite(pos.second))) continue;
    v[key] = json::Value::array({pos.first, pos.second});
  }
  return v;
}

json::Value settings_json(const Settings& s, bool for_file) {
  json::Value v = json::Value::object();
  v["environment"] = to_json(s.environment);
  v["onboardingCompleted"] = s.onboarding_completed;
  v["consoleManifestUrl"] = s.console_manifest_url;
  v["consoleAutoUpdate"] = s.console_auto_update;
  v["consoleDevUrl"] = json::or_null(s.console_dev_url);
  v["consoleStartPath"] = s.console_start_path;
  v["closeToTray"] = s.close_to_tray;
  v["launcherShortcut"] = json::or_null(s.launcher_shortcut);
  v["captureShortcut"] = json::or_null(s.capture_shortcut);
  v["selectionShortcut"] = json::or_null(s.selection_shortcut);
  v["voiceShortcut"] = json::or_null(s.voice_shortcut);
  v["paletteShortcut"] = json::or_null(s.palette_shortcut);
  v["clipboardShortcut"] = json::or_null(s.clipboard_shortcut);
  v["miniShortcut"] = json::or_null(s.mini_shortcut);
  v["authRedirect"] = std::string(json::enum_name(kAuthRedirects, s.auth_redirect));
  v["downloadDir"] = json::or_null(s.download_dir);
  v["downloadAsk"] = s.download_ask;
  v["downloadTag"] = json::or_null(s.download_tag);
  v["doneSound"] = json::or_null(s.done_sound);
  v["localWriteTouchId"] = s.local_write_touch_id;
  v["confirmNewHosts"] = s.confirm_new_hosts;
  v["meetingBriefing"] = s.meeting_briefing;
  v["watchDownloads"] = s.watch_downloads;
  v["creditAlertBelow"] = json::or_null(s.credit_alert_below);
  v["workIsland"] = s.work_island;
  v["appUpdateUrl"] = json::or_null(s.app_update_url);
  v["followAccent"] = s.follow_accent;
  v["spotlightIndex"] = s.spotlight_index;
  v["titlebarInlineHeight"] = json::or_null(s.titlebar_inline_height);
  v["gadget"] = gadget::to_json(s.gadget);
  v["callIsland"] = island_to_json(s.call_island, for_file);
  return v;
}

}  // namespace

std::optional<std::string> shortcut_for(ShortcutAction kind, const Settings& settings) {
  return settings.*shortcut_member(kind);
}

void set_shortcut(ShortcutAction kind, Settings& settings, std::optional<std::string> accelerator) {
  settings.*shortcut_member(kind) = std::move(accelerator);
}

Result<Environment> environment_from_json(json::Node node) {
  json::ObjectReader r(node, "struct Environment");
  Environment e;
  r.required("name", e.name, json::as_string)
      .required("platformUrl", e.platform_url, json::as_string)
      .required("keycloakUrl", e.keycloak_url, json::as_string)
      .required("keycloakRealm", e.keycloak_realm, json::as_string)
      .required("keycloakClientId", e.keycloak_client_id, json::as_string);
  return r.finish(std::move(e));
}

Result<Settings> settings_from_json(json::Node node) {
  const auto text = json::as_string;
  const auto optional_text = json::as_optional(json::as_string);
  const auto optional_float = json::as_optional(json::as_f64);

  json::ObjectReader r(node, "struct Settings");
  Settings s = default_settings();
  r.with_default("environment", s.environment, environment_from_json)
      .with_default("onboardingCompleted", s.onboarding_completed, json::as_bool)
      .with_default("consoleManifestUrl", s.console_manifest_url, text)
      .with_default("consoleAutoUpdate", s.console_auto_update, json::as_bool)
      .with_default("consoleDevUrl", s.console_dev_url, optional_text)
      .with_default("consoleStartPath", s.console_start_path, text)
      .with_default("closeToTray", s.close_to_tray, json::as_bool)
      .with_default("launcherShortcut", s.launcher_shortcut, optional_text)
      .with_default("captureShortcut", s.capture_shortcut, optional_text)
      .with_default("selectionShortcut", s.selection_shortcut, optional_text)
      .with_default("voiceShortcut", s.voice_shortcut, optional_text)
      .with_default("paletteShortcut", s.palette_shortcut, optional_text)
      .with_default("clipboardShortcut", s.clipboard_shortcut, optional_text)
      .with_default("miniShortcut", s.mini_shortcut, optional_text)
      .with_default("authRedirect", s.auth_redirect, json::as_enum(kAuthRedirects))
      .with_default("downloadDir", s.download_dir, optional_text)
      .with_default("downloadAsk", s.download_ask, json::as_bool)
      .with_default("downloadTag", s.download_tag, optional_text)
      .with_default("doneSound", s.done_sound, optional_text)
      .with_default("localWriteTouchId", s.local_write_touch_id, json::as_bool)
      .with_default("confirmNewHosts", s.confirm_new_hosts, json::as_bool)
      .with_default("meetingBriefing", s.meeting_briefing, json::as_bool)
      .with_default("watchDownloads", s.watch_downloads, json::as_bool)
      .with_default("creditAlertBelow", s.credit_alert_below, optional_float)
      .with_default("workIsland", s.work_island, json::as_bool)
      .with_default("appUpdateUrl", s.app_update_url, optional_text)
      .with_default("followAccent", s.follow_accent, json::as_bool)
      .with_default("spotlightIndex", s.spotlight_index, json::as_bool)
      .with_default("titlebarInlineHeight", s.titlebar_inline_height, optional_float)
      .with_default("gadget", s.gadget, gadget::gadget_settings_from_json)
      .with_default("callIsland", s.call_island, json::as_map(json::as_pair(json::as_f64)));
  return r.finish(std::move(s));
}

Result<Settings> settings_from_value(const json::Value& value) { return settings_from_json(value); }

Result<Settings> read_settings(std::string_view bytes) {
  auto doc = json::parse_document(bytes);
  if (!doc) return doc.error();
  return settings_from_json(json::Node(*doc));
}

json::Value to_json(const Environment& e) {
  json::Value v = json::Value::object();
  v["name"] = e.name;
  v["platformUrl"] = e.platform_url;
  v["keycloakUrl"] = e.keycloak_url;
  v["keycloakRealm"] = e.keycloak_realm;
  v["keycloakClientId"] = e.keycloak_client_id;
  return v;
}

json::Value to_json(const Settings& s) { return settings_json(s, false); }

json::Value to_file_json(const Settings& s) { return settings_json(s, true); }

std::string settings_file_text(const Settings& s) { return json::dump_pretty(to_file_json(s)); }

}  // namespace vantu::state
