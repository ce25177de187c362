/*
 * Turns the desktop's own shortcut notations into HeldChord entries that pair a chord's text with
 * its holder. Two parsers, for fcitx5's configuration and KDE's shortcut file, share each_entry,
 * which walks INI-style text and hands over each key with its section. The accelerator converter
 * stands apart: it takes one GTK-style string and maps its modifier names, whereas the two file
 * parsers pass chords on as they are written. Everything works on text passed in, touches no files
 * and keeps no state between calls.
 */
#include "platform/system_hotkeys.hpp"

#include <array>
#include <utility>

namespace vantu::platform {

namespace {

// Changes ASCII letters only, so the result doesn't depend on the process locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Modifier names as GTK writes and reads them, each to the name the application's chords use.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kModifiers{{
    {"control", "Control"},
    {"ctrl", "Control"},
    {"ctl", "Control"},
    {"primary", "Control"},
    {"alt", "Alt"},
    {"mod1", "Alt"},
    {"shift", "Shift"},
    {"super", "Super"},
    {"mod4", "Super"},
}};

// Calls fn(section, key, value) for each "key=value" line of an INI-style text.
template <class Fn>
void each_entry(std::string_view text, Fn fn) {
  // Section, key and value are views into the caller's text, so fn must copy what it keeps.
  // Entries before the first header arrive with an empty section.
  std::string_view section;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    // A last line without a newline consumes all the remaining text, which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // The split is at the first '=', so a value may itself contain that character.
    fn(section, trim(line.substr(0, eq)), trim(line.substr(eq + 1)));
  }
}

constexpr std::string_view kFcitx5Holder = "fcitx5 입력기 전환";

// The fcitx5 key lists that switch or turn on the input method.
constexpr std::array<std::string_view, 7> kFcitx5Lists{"Hotkey/TriggerKeys",
                                                       "Hotkey/EnumerateForwardKeys",
                                                       "Hotkey/EnumerateBackwardKeys",
                                                       "Hotkey/EnumerateGroupForwardKeys",
                                                       "Hotkey/EnumerateGroupBackwardKeys",
                                                       "Hotkey/ActivateKeys",
                                                       "Hotkey/DeactivateKeys"};

}  // namespace

// Peels off leading <...> groups, then appends the rest unchanged: "<Primary><Alt>t" becomes
// "Control+Alt+t". An unclosed group gives none.
std::optional<std::string> desktop_accelerator_text(std::string_view accelerator) {
  std::string out;
  while (!accelerator.empty() && accelerator.front() == '<') {
    const auto close = accelerator.find('>');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string name = lower(accelerator.substr(1, close - 1));
    accelerator.remove_prefix(close + 1);
    std::string_view mapped;
    for (const auto& [gtk, ours] : kModifiers)
      if (gtk == name) mapped = ours;
    // Meta rides on the Super key here, as X servers usually map it.
    if (name == "meta") mapped = "Super";
    // One unknown modifier rejects the whole accelerator, since dropping it would report a
    // different chord.
    if (mapped.empty()) return std::nullopt;
    out.append(mapped).push_back('+');
  }
  // Modifiers with no key after them are not a chord either.
  if (accelerator.empty() || accelerator == "disabled") return std::nullopt;
  out.append(accelerator);
  return out;
}

std::vector<HeldChord> fcitx5_default_chords() { return {{"Control+space", std::string(kFcitx5Holder)}}; }

std::vector<HeldChord> fcitx5_chords(std::string_view config_text) {
  std::vector<HeldChord> out;
  bool trigger_listed = false;
  each_entry(config_text, [&](std::string_view section, std::string_view, std::string_view value) {
    for (std::string_view list : kFcitx5Lists) {
      if (section != list) continue;
      // Relies on the trigger list staying first in kFcitx5Lists.
      if (list == kFcitx5Lists[0]) trigger_listed = true;
      if (!value.empty()) out.push_back({std::string(value), std::string(kFcitx5Holder)});
    }
  });
  // A file without the trigger list leaves fcitx5's default trigger in force.
  if (!trigger_listed && config_text.find("[" + std::string(kFcitx5Lists[0]) + "]") == std::string_view::npos) {
    // The header search above keeps a trigger section that is present but has no entries from
    // bringing the default back.
    auto defaults = fcitx5_default_chords();
    out.insert(out.begin(), defaults.begin(), defaults.end());
  }
  return out;
}

std::vector<HeldChord> kde_shortcut_file_chords(std::string_view file_text) {
  struct Action {
    std::string section, keys, name;
  };
  // Actions are collected first and named afterwards, because a section's friendly name may come
  // after its actions.
  std::vector<Action> actions;
  std::vector<std::pair<std::string, std::string>> friendly;  // section → component's friendly name
  each_entry(file_text, [&](std::string_view section, std::string_view key, std::string_view value) {
    if (key == "_k_friendly_name") {
      friendly.emplace_back(section, value);
      return;
    }
    // current keys, default keys, the action's friendly name
    const auto c1 = value.find(',');
    if (c1 == std::string_view::npos) return;
    const auto c2 = value.find(',', c1 + 1);
    // Everything past the second comma is the name, further commas included; without one, the
    // entry's key serves instead.
    std::string name(c2 == std::string_view::npos ? key : value.substr(c2 + 1));
    if (name.empty()) name = key;
    actions.push_back({std::string(section), std::string(value.substr(0, c1)), std::move(name)});
  });
  std::vector<HeldChord> out;
  for (const auto& a : actions) {
    std::string component = a.section;
    for (const auto& [section, name] : friendly)
      if (section == a.section) component = name;
    std::string_view keys = a.keys;
    while (!keys.empty()) {
      // The separator is a backslash followed by the letter t, two characters as stored in the
      // file, hence the skip of tab + 2. "Alt+Space\tAlt+F2" yields two chords with the same
      // holder.
      const auto tab = keys.find("\\t");
      const std::string_view one = trim(keys.substr(0, tab));
      keys.remove_prefix(tab == std::string_view::npos ? keys.size() : tab + 2);
      if (one.empty() || one == "none") continue;
      out.push_back({std::string(one), component + ": " + a.name});
    }
  }
  return out;
}

}  // namespace vantu::platform
