/*
 * Builds the default settings record and converts settings to and from JSON. Two constexpr record
 * descriptions drive both directions, so a key's name and type are stated once for reader and
 * writer. File bytes pass through the document parser and then the description, which fills absent
 * keys from the defaults; saving runs the same description the other way and pretty-prints the
 * result. Nothing here touches the disk or takes a lock.
 */
#include "src/app/settings.hpp"

#include "base/json_record.hpp"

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

// Sets only what the member initialisers in Settings leave open; mini_shortcut, for one, stays
// none, so that action starts without an accelerator. kSettingsJson takes this function as its
// source of defaults, so a value changed here also changes what an existing file without that key
// reads as.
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

// Returns a pointer to member so that one mapping serves both the const read in shortcut_for and
// the write in set_shortcut. For Voice it yields &Settings::voice_shortcut, which the callers
// apply with .* to their own record.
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
  // Reached only by a value outside the enumerators, such as a cast integer. With no default label
  // in the switch, compilers that check for it can report a newly added kind.
  return &Settings::mini_shortcut;
}

// Absence counts differently at the two levels: a file without "environment" gets the default set,
// but an "environment" object lacking, say, "keycloakRealm" fails the record, and load_settings
// then uses the defaults for everything.
constexpr auto kEnvironmentJson =
    json::record<Environment>("struct Environment", json::required("name", &Environment::name, json::text),
                              json::required("platformUrl", &Environment::platform_url, json::text),
                              json::required("keycloakUrl", &Environment::keycloak_url, json::text),
                              json::required("keycloakRealm", &Environment::keycloak_realm, json::text),
                              json::required("keycloakClientId", &Environment::keycloak_client_id, json::text));

// Every key may be left out (it keeps its default); a null is a value only where the setting can be none.
constexpr auto kSettingsJson = json::record<Settings>(
    "struct Settings", default_settings, json::field("environment", &Settings::environment, kEnvironmentJson),
    json::field("onboardingCompleted", &Settings::onboarding_completed, json::boolean),
    json::field("consoleManifestUrl", &Settings::console_manifest_url, json::text),
    json::field("consoleAutoUpdate", &Settings::console_auto_update, json::boolean),
    json::field("consoleDevUrl", &Settings::console_dev_url, json::nullable(json::text)),
    json::field("consoleStartPath", &Settings::console_start_path, json::text),
    json::field("closeToTray", &Settings::close_to_tray, json::boolean),
    json::field("launcherShortcut", &Settings::launcher_shortcut, json::nullable(json::text)),
    json::field("captureShortcut", &Settings::capture_shortcut, json::nullable(json::text)),
    json::field("selectionShortcut", &Settings::selection_shortcut, json::nullable(json::text)),
    json::field("voiceShortcut", &Settings::voice_shortcut, json::nullable(json::text)),
    json::field("paletteShortcut", &Settings::palette_shortcut, json::nullable(json::text)),
    json::field("clipboardShortcut", &Settings::clipboard_shortcut, json::nullable(json::text)),
    json::field("miniShortcut", &Settings::mini_shortcut, json::nullable(json::text)),
    json::field("authRedirect", &Settings::auth_redirect, json::enumeration(kAuthRedirects)),
    json::field("downloadDir", &Settings::download_dir, json::nullable(json::text)),
    json::field("downloadAsk", &Settings::download_ask, json::boolean),
    json::field("downloadTag", &Settings::download_tag, json::nullable(json::text)),
    json::field("doneSound", &Settings::done_sound, json::nullable(json::text)),
    json::field("localWriteTouchId", &Settings::local_write_touch_id, json::boolean),
    json::field("confirmNewHosts", &Settings::confirm_new_hosts, json::boolean),
    json::field("meetingBriefing", &Settings::meeting_briefing, json::boolean),
    json::field("watchDownloads", &Settings::watch_downloads, json::boolean),
    json::field("creditAlertBelow", &Settings::credit_alert_below, json::nullable(json::f64)),
    json::field("workIsland", &Settings::work_island, json::boolean),
    json::field("appUpdateUrl", &Settings::app_update_url, json::nullable(json::text)),
    json::field("followAccent", &Settings::follow_accent, json::boolean),
    json::field("spotlightIndex", &Settings::spotlight_index, json::boolean),
    json::field("titlebarInlineHeight", &Settings::titlebar_inline_height, json::nullable(json::f64)),
    json::field("gadget", &Settings::gadget, gadget::kGadgetSettingsJson),
    json::field("callIsland", &Settings::call_island, json::map_of(json::pair_of(json::f64))));

}  // namespace

std::optional<std::string> shortcut_for(ShortcutAction kind, const Settings& settings) {
  return settings.*shortcut_member(kind);
}

void set_shortcut(ShortcutAction kind, Settings& settings, std::optional<std::string> accelerator) {
  settings.*shortcut_member(kind) = std::move(accelerator);
}

Result<Environment> environment_from_json(json::Node node) { return kEnvironmentJson(node); }

Result<Settings> settings_from_json(json::Node node) { return kSettingsJson(node); }

Result<Settings> settings_from_value(const json::Value& value) { return settings_from_json(value); }

// A parse error is returned before any key is looked at. The record owns its texts as std::string,
// so the caller may drop `bytes` afterwards.
Result<Settings> read_settings(std::string_view bytes) {
  auto doc = json::parse_document(bytes);
  if (!doc) return doc.error();
  return settings_from_json(json::Node(*doc));
}

json::Value to_json(const Environment& e) { return kEnvironmentJson.write(e); }

json::Value to_json(const Settings& s) { return kSettingsJson.write(s); }

// Null reads back only for nullable keys. A NaN in creditAlertBelow can be written as null and
// read as none, but a null inside a callIsland pair would fail the whole record, hence the
// separate form.
json::Value to_file_json(const Settings& s) { return kSettingsJson.write(s, json::Form::File); }

std::string settings_file_text(const Settings& s) { return json::dump_pretty(to_file_json(s)); }

}  // namespace vantu::state
