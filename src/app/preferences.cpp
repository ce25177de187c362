/*
 * Reads and writes the preferences as JSON, merges received ones into the stored settings, and
 * answers the page with the outcome. In a merge, an absent value leaves its setting alone, while
 * some present values clear it: an empty download directory, an unusable download tag, a credit
 * limit that is not positive. The tag is cleaned by character rather than by byte, which is what
 * the UTF-8 helpers are for. Shortcuts, launch at login and the done sound are not touched by the
 * merge.
 */
#include "src/app/preferences.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json_record.hpp"

namespace vantu::state {
namespace {

// The length in bytes of the UTF-8 sequence that starts with this byte (1 for a stray continuation byte).
std::size_t sequence_length(unsigned char lead) {
  // Tested from the highest range down, so each test needs only a lower bound: 0xE3 fails the
  // first, passes the second and gives 3. Nothing checks that the following bytes are continuation
  // bytes.
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Joins the payload bits of one sequence: the lead byte loses its length marker, each later byte
// gives six bits. The bytes E3 80 80 give 3 << 12, that is 0x3000, the ideographic space. The
// caller must make sure that at + len stays within the text.
std::uint32_t code_point(std::string_view s, std::size_t at, std::size_t len) {
  auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])); };
  switch (len) {
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    case 4: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    default: return b(0);
  }
}

// The code points with Unicode's White_Space property. The zero-width space 0x200B is not among
// them, so it is not trimmed.
bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Splits text into its characters (code points), as byte ranges.
std::vector<std::pair<std::size_t, std::size_t>> characters(std::string_view s) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t i = 0; i < s.size();) {
    // The length is cut to what is left, so a sequence broken off at the end stays inside the
    // text. It is at least 1, so the loop always advances.
    std::size_t len = std::min(sequence_length(static_cast<unsigned char>(s[i])), s.size() - i);
    out.emplace_back(i, len);
    i += len;
  }
  return out;
}

// Trimmed of surrounding white space; none when that leaves nothing or a line break; else its first 64
// characters.
std::optional<std::string> download_tag(std::string_view received) {
  auto chars = characters(received);
  std::size_t first = 0, last = chars.size();
  // first and last count characters, not bytes, with last one past the end. For two spaces, "ab"
  // and two spaces they go from 0 and 6 to 2 and 4.
  auto space = [&](std::size_t k) { return is_white_space(code_point(received, chars[k].first, chars[k].second)); };
  while (first < last && space(first)) ++first;
  while (last > first && space(last - 1)) --last;
  if (first == last) return std::nullopt;
  const std::size_t begin = chars[first].first;
  // The end is the last kept character's offset plus its length. In the same example that is 3 +
  // 1, less begin 2, so two bytes.
  const std::string_view trimmed = received.substr(begin, chars[last - 1].first + chars[last - 1].second - begin);
  // Runs after trimming and before the cut: a line break at the very end is harmless, but one
  // between words rejects the tag even beyond the 64th character.
  if (trimmed.find_first_of("\n\r") != std::string_view::npos) return std::nullopt;
  // Counting characters keeps the cut from splitting a sequence: 64 two-byte letters are kept
  // whole as 128 bytes. keep is at least 1 here, so the index below is valid.
  const std::size_t keep = std::min<std::size_t>(last - first, 64);
  const auto& end = chars[first + keep - 1];
  return std::string(received.substr(begin, end.first + end.second - begin));
}

// Table order is the written order; ten keys are left out rather than written as null when absent.
constexpr auto kPreferencesJson = json::record<Preferences>(
    "struct Preferences", json::optional("consoleAutoUpdate", &Preferences::console_auto_update, json::boolean),
    json::optional("launchAtLogin", &Preferences::launch_at_login, json::boolean),
    json::optional("closeToTray", &Preferences::close_to_tray, json::boolean),
    json::optional("launcherShortcut", &Preferences::launcher_shortcut, json::text),
    json::optional("captureShortcut", &Preferences::capture_shortcut, json::text),
    json::optional("selectionShortcut", &Preferences::selection_shortcut, json::text),
    json::optional("voiceShortcut", &Preferences::voice_shortcut, json::text),
    json::optional("paletteShortcut", &Preferences::palette_shortcut, json::text),
    json::optional("clipboardShortcut", &Preferences::clipboard_shortcut, json::text).left_out_when_none(),
    json::optional("miniShortcut", &Preferences::mini_shortcut, json::text).left_out_when_none(),
    json::optional("downloadDir", &Preferences::download_dir, json::text),
    json::optional("downloadAsk", &Preferences::download_ask, json::boolean),
    json::optional("downloadTag", &Preferences::download_tag, json::text).left_out_when_none(),
    json::optional("doneSound", &Preferences::done_sound, json::text).left_out_when_none(),
    json::optional("localWriteTouchId", &Preferences::local_write_touch_id, json::boolean).left_out_when_none(),
    json::optional("confirmNewHosts", &Preferences::confirm_new_hosts, json::boolean).left_out_when_none(),
    json::optional("meetingBriefing", &Preferences::meeting_briefing, json::boolean).left_out_when_none(),
    json::optional("watchDownloads", &Preferences::watch_downloads, json::boolean).left_out_when_none(),
    json::optional("creditAlertBelow", &Preferences::credit_alert_below, json::f64).left_out_when_none(),
    json::optional("workIsland", &Preferences::work_island, json::boolean).left_out_when_none(),
    json::optional("followAccent", &Preferences::follow_accent, json::boolean),
    json::optional("spotlightIndex", &Preferences::spotlight_index, json::boolean),
    json::optional("shortcutErrors", &Preferences::shortcut_errors, json::text).left_out_when_none(),
    json::optional("shortcutNote", &Preferences::shortcut_note, json::text).left_out_when_none());

}  // namespace

Result<Preferences> preferences_from_json(json::Node node) { return kPreferencesJson(node); }

json::Value to_json(const Preferences& p) { return kPreferencesJson.write(p); }

void apply_preferences(Settings& settings, const Preferences& received) {
  const auto store = [](auto& setting, const auto& value) {
    // Tests whether a value is present, not what it is, so a received false is stored.
    if (value) setting = *value;
  };
  store(settings.console_auto_update, received.console_auto_update);
  store(settings.close_to_tray, received.close_to_tray);
  // An empty string means back to no directory. A path that is not empty is not stored by this
  // function.
  if (received.download_dir && received.download_dir->empty()) settings.download_dir.reset();
  store(settings.download_ask, received.download_ask);
  // Assigned even when the cleaned tag is none, so a blank tag removes the stored one.
  if (received.download_tag) settings.download_tag = download_tag(*received.download_tag);
  store(settings.local_write_touch_id, received.local_write_touch_id);
  store(settings.confirm_new_hosts, received.confirm_new_hosts);
  store(settings.meeting_briefing, received.meeting_briefing);
  store(settings.watch_downloads, received.watch_downloads);
  if (received.credit_alert_below) {
    const double v = *received.credit_alert_below;
    // 5 sets the limit to 5; 0 or a negative number switches it off by storing none.
    settings.credit_alert_below = v > 0 ? std::optional<double>(v) : std::nullopt;
  }
  store(settings.work_island, received.work_island);
  store(settings.follow_accent, received.follow_accent);
  store(settings.spotlight_index, received.spotlight_index);
}

// Exactly one answer goes out: the record as JSON, or the error's text as a rejection.
void reply_preferences(framework::Responder& responder, const Result<Preferences>& outcome) {
  if (outcome.ok()) responder.resolve(to_json(*outcome));
  else responder.reject(outcome.error().text());
}

void reply_settings(framework::Responder& responder, const Result<Settings>& outcome) {
  if (outcome.ok()) responder.resolve(to_json(*outcome));
  else responder.reject(outcome.error().text());
}

}  // namespace vantu::state
