#pragma once
// What crosses the bridge for the settings commands: the console's Preferences record (22 keys, each optional)
// and the two replies that write Preferences and Settings as compact JSON.

#include <optional>
#include <string>

#include "base/error.hpp"
#include "base/json.hpp"
#include "framework/invoke.hpp"
#include "src/app/settings.hpp"

namespace vantu::state {

// Every key optional on both paths: absent (or null when received) leaves the setting as it is.
struct Preferences {
  std::optional<bool> console_auto_update;
  std::optional<bool> launch_at_login;
  std::optional<bool> close_to_tray;
  std::optional<std::string> launcher_shortcut;
  std::optional<std::string> capture_shortcut;
  std::optional<std::string> selection_shortcut;
  std::optional<std::string> voice_shortcut;
  std::optional<std::string> palette_shortcut;
  std::optional<std::string> clipboard_shortcut;
  std::optional<std::string> mini_shortcut;
  std::optional<std::string> download_dir;
  std::optional<bool> download_ask;
  std::optional<std::string> download_tag;
  std::optional<std::string> done_sound;
  std::optional<bool> local_write_touch_id;
  std::optional<bool> confirm_new_hosts;
  std::optional<bool> meeting_briefing;
  std::optional<bool> watch_downloads;
  std::optional<double> credit_alert_below;
  std::optional<bool> work_island;
  std::optional<bool> follow_accent;
  std::optional<bool> spotlight_index;
  // Written only, never read: the chords this desktop refused, one refusal a line, and what the desktop's
  // shortcut mechanism cannot do (push-to-talk without key releases).
  std::optional<std::string> shortcut_errors;
  std::optional<std::string> shortcut_note;

  friend bool operator==(const Preferences&, const Preferences&) = default;
};

// The received form: keys in any order, unknown keys skipped, null as absent, a wrong type fails the whole
// record; creditAlertBelow with or without a fraction.
Result<Preferences> preferences_from_json(json::Node node);

// The written form, in table order. An absent value is null, except for the keys that are left out when
// absent (clipboardShortcut, miniShortcut, downloadTag, doneSound, localWriteTouchId, confirmNewHosts,
// meetingBriefing, watchDownloads, creditAlertBelow, workIsland, shortcutErrors, shortcutNote).
json::Value to_json(const Preferences& p);

// What a received record does to the settings, for the keys that live in Settings alone: booleans stored,
// downloadDir "" clears the folder (any other text is ignored), downloadTag trimmed and cut to 64 characters (empty
// or multi-line clears it), creditAlertBelow stored above 0 and cleared otherwise. launchAtLogin, the shortcuts
// and doneSound go through their own modules and are left to the caller.
void apply_preferences(Settings& settings, const Preferences& received);

// Answers a command with the record as compact JSON, or rejects it with the error's text unchanged.
void reply_preferences(framework::Responder& responder, const Result<Preferences>& outcome);
void reply_settings(framework::Responder& responder, const Result<Settings>& outcome);

}  // namespace vantu::state
