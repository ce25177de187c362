#include "src/app/preferences.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vantu::state {
namespace {

// The length in bytes of the UTF-8 sequence that starts with this byte (1 for a stray continuation byte).
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

std::uint32_t code_point(std::string_view s, std::size_t at, std::size_t len) {
  auto b = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i])); };
  switch (len) {
    case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    case 4: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    default: return b(0);
  }
}

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Splits text into its characters (code points), as byte ranges.
std::vector<std::pair<std::size_t, std::size_t>> characters(std::string_view s) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t i = 0; i < s.size();) {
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
  auto space = [&](std::size_t k) { return is_white_space(code_point(received, chars[k].first, chars[k].second)); };
  while (first < last && space(first)) ++first;
  while (last > first && space(last - 1)) --last;
  if (first == last) return std::nullopt;
  const std::size_t begin = chars[first].first;
  const std::string_view trimmed = received.substr(begin, chars[last - 1].first + chars[last - 1].second - begin);
  if (trimmed.find_first_of("\n\r") != std::string_view::npos) return std::nullopt;
  const std::size_t keep = std::min<std::size_t>(last - first, 64);
  const auto& end = chars[first + keep - 1];
  return std::string(received.substr(begin, end.first + end.second - begin));
}

}  // namespace

Result<Preferences> preferences_from_json(json::Node node) {
  json::ObjectReader r(node, "struct Preferences");
  Preferences p;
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
  const auto put = [&v](const char* key, const auto& value) { v[key] = json::or_null(value); };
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

void apply_preferences(Settings& settings, const Preferences& received) {
  const auto store = [](auto& setting, const auto& value) {
    if (value) setting = *value;
  };
  store(settings.console_auto_update, received.console_auto_update);
  store(settings.close_to_tray, received.close_to_tray);
  if (received.download_dir && received.download_dir->empty()) settings.download_dir.reset();
  store(settings.download_ask, received.download_ask);
  if (received.download_tag) settings.download_tag = download_tag(*received.download_tag);
  store(settings.local_write_touch_id, received.local_write_touch_id);
  store(settings.confirm_new_hosts, received.confirm_new_hosts);
  store(settings.meeting_briefing, received.meeting_briefing);
  store(settings.watch_downloads, received.watch_downloads);
  if (received.credit_alert_below) {
    const double v = *received.credit_alert_below;
    settings.credit_alert_below = v > 0 ? std::optional<double>(v) : std::nullopt;
  }
  store(settings.work_island, received.work_island);
  store(settings.follow_accent, received.follow_accent);
  store(settings.spotlight_index, received.spotlight_index);
}

void reply_preferences(framework::Responder& responder, const Result<Preferences>& outcome) {
  if (outcome.ok())
    responder.resolve(to_json(*outcome));
  else
    responder.reject(outcome.error().text());
}

void reply_settings(framework::Responder& responder, const Result<Settings>& outcome) {
  if (outcome.ok())
    responder.resolve(to_json(*outcome));
  else
    responder.reject(outcome.error().text());
}

}  // namespace vantu::state
