/*
 * Translates Preferences to and from JSON and answers framework requests with the outcome. Reading
 * and writing share one set of camelCase keys, spelled out in both functions, so a key added or
 * renamed in one has to change in the other. The reply functions take a finished Result and turn
 * it into either a resolved JSON value or a rejection carrying the error's text.
 */
#include "src/startup/preferences.hpp"

namespace vantu::state {

Result<Preferences> preferences_from_json(json::Node node) {
  json::ObjectReader r(node, "struct Preferences");
  Preferences p;
  // Each call pairs a key with its field and the converter for its type. Nothing is checked
  // between calls: success or failure shows only in the Result of finish.
  r.optional("consoleAutoUpdate", p.console_auto_update, json::as_bool)
      .optional("launchAtLogin", p.launch_at_login, json::as_bool)
      .optional("closeToTray", p.close_to_tray, json::as_bool)
      .optional("launcherShortcut", p.launcher_shortcut, json::as_string)
      .optional("captureShortcut", p.capture_shortcut, json::as_string)
      .optional("selectionShortcut", p.selection_shortcut, json::as_string)
      .optional("voiceShortcut", p.voice_shortcut, json::as_string)
      .optional("paletteShortcut", p.palette_shortcut, json::as_string)
      .optional("clipboardShortcut", p.clipboard_shortcut, json::as_string)
      .optional("miniShortcut", p.mini_shortcut, json::as_string)
      .optional("downloadDir", p.download_dir, json::as_string)
      .optional("downloadAsk", p.download_ask, json::as_bool)
      .optional("downloadTag", p.download_tag, json::as_string)
      .optional("doneSound", p.done_sound, json::as_string)
      .optional("localWriteTouchId", p.local_write_touch_id, json::as_bool)
      .optional("confirmNewHosts", p.confirm_new_hosts, json::as_bool)
      .optional("meetingBriefing", p.meeting_briefing, json::as_bool)
      .optional("watchDownloads", p.watch_downloads, json::as_bool)
      .optional("creditAlertBelow", p.credit_alert_below, json::as_f64)
      .optional("workIsland", p.work_island, json::as_bool)
      .optional("followAccent", p.follow_accent, json::as_bool)
      .optional("spotlightIndex", p.spotlight_index, json::as_bool);
  return r.finish(std::move(p));
}

json::Value to_json(const Preferences& p) {
  json::Value v = json::Value::object();
  // Writes the key whether or not a value is set, so the reader of the JSON finds it in either
  // case.
  const auto put = [&v](const char* key, const auto& value) { v[key] = json::or_null(value); };
  // Leaves the key out when no value is set. The test is for presence, not truth: a
  // confirm_new_hosts that holds false is still written as false.
  const auto put_if = [&v](const char* key, const auto& value) {
    if (value) v[key] = *value;
  };
  put("consoleAutoUpdate", p.console_auto_update);
  put("launchAtLogin", p.launch_at_login);
  put("closeToTray", p.close_to_tray);
  put("launcherShortcut", p.launcher_shortcut);
  put("captureShortcut", p.capture_shortcut);
  put("selectionShortcut", p.selection_shortcut);
  put("voiceShortcut", p.voice_shortcut);
  put("paletteShortcut", p.palette_shortcut);
  // From here the choice of helper varies by key and shapes the output. With neither shortcut set,
  // launcherShortcut appears as null while clipboardShortcut is absent, so swapping put and put_if
  // changes what a reader sees.
  put_if("clipboardShortcut", p.clipboard_shortcut);
  put_if("miniShortcut", p.mini_shortcut);
  put("downloadDir", p.download_dir);
  put("downloadAsk", p.download_ask);
  put_if("downloadTag", p.download_tag);
  put_if("doneSound", p.done_sound);
  put_if("localWriteTouchId", p.local_write_touch_id);
  put_if("confirmNewHosts", p.confirm_new_hosts);
  put_if("meetingBriefing", p.meeting_briefing);
  put_if("watchDownloads", p.watch_downloads);
  put_if("creditAlertBelow", p.credit_alert_below);
  put_if("workIsland", p.work_island);
  put("followAccent", p.follow_accent);
  put("spotlightIndex", p.spotlight_index);
  return v;
}

void reply_preferences(framework::Responder& responder, const Result<Preferences>& outcome) {
  if (outcome.ok())
    responder.resolve(to_json(*outcome));
  else
    responder.reject(outcome.error().text());
}

// Same contract as reply_preferences, with the to_json overload picked by the Settings type. Each
// call settles the responder once, on one branch or the other.
void reply_settings(framework::Responder& responder, const Result<Settings>& outcome) {
  if (outcome.ok())
    responder.resolve(to_json(*outcome));
  else
    responder.reject(outcome.error().text());
}

}  // namespace vantu::state
