#include "src/desktop/shortcuts.hpp"

#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "base/log.hpp"
#include "base/text.hpp"
#include "framework/app.hpp"
#include "framework/plugins/plugins.hpp"
#include "platform/system_hotkeys.hpp"
#include "src/app/state.hpp"
#include "src/capture/capture.hpp"
#include "src/capture/computer.hpp"
#include "src/capture/selection.hpp"
#include "src/capture/voice.hpp"
#include "src/console/mini.hpp"
#include "src/palette/launcher.hpp"
#include "src/palette/palette.hpp"
#include "src/palette/palette_panel.hpp"

namespace vantu::shortcuts {

namespace plugins = framework::plugins;

namespace {

constexpr std::string_view kTarget = "vantu_desktop::shortcuts";

struct ActionInfo {
  std::string_view log_name;
  std::string_view key;
  std::string_view name;
};

constexpr std::array<ActionInfo, std::size(kActions)> kInfo{{
    {"Launcher", "launcherShortcut", "빠른 실행"},
    {"Capture", "captureShortcut", "화면 캡처해 맡기기"},
    {"Selection", "selectionShortcut", "고른 글로 맡기기"},
    {"Voice", "voiceShortcut", "누르고 말하기"},
    {"Palette", "paletteShortcut", "명령 창"},
    {"Clipboard", "clipboardShortcut", "클립보드 기록"},
    {"Mini", "miniShortcut", "작은 창 내리기"},
}};

const ActionInfo& info(ShortcutAction action) { return kInfo[static_cast<std::size_t>(action)]; }

constexpr std::array<NamedChord, 11> kSystemChords{{
    {"Super+Space", "Spotlight"},
    {"Super+Alt+Space", "Finder 검색"},
    {"Control+Super+Space", "이모지와 기호"},
    {"Super+Shift+Digit3", "화면 캡처"},
    {"Super+Shift+Digit4", "영역 캡처"},
    {"Super+Shift+Digit5", "캡처 도구"},
    {"Super+Tab", "앱 전환"},
    {"Super+Backquote", "같은 앱 창 전환"},
    {"Super+Alt+Escape", "강제 종료"},
    {"Control+Super+KeyQ", "화면 잠금"},
    {"Control+Super+KeyF", "전체 화면"},
}};

constexpr std::string_view kInputSourceName = "입력 소스 전환";

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

Status chord_error(const std::string& chord, const Error& reason) {
  return Error("단축키 " + chord + " 를 쓸 수 없어요: " + reason.text());
}

plugins::GlobalShortcutPlugin* facility(framework::App& app) { return app.plugin<plugins::GlobalShortcutPlugin>(); }

bool clipboard_on(const state::Settings& settings) { return settings.gadget.palette.clipboard; }

// The chord the action has bound while the settings are these: none for the clipboard while its source is off, and
// none for an unset or empty text.
std::optional<std::string> bound_chord(ShortcutAction action, const state::Settings& settings) {
  if (action == ShortcutAction::Clipboard && !clipboard_on(settings)) return std::nullopt;
  auto chord = state::shortcut_for(action, settings);
  if (chord && chord->empty()) return std::nullopt;
  return chord;
}

std::size_t scalar_count(std::string_view utf8) {
  std::size_t n = 0;
  for (const char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::string unicode_upper(std::string_view utf8) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())))
      .toUpper()
      .toUTF8String(out);
  return out;
}

// A key part as a label writes it.
std::string key_label(std::string_view part, KeySet keys) {
  struct KeyName {
    std::string_view key, glyph, word;
  };
  static constexpr std::array<KeyName, 14> kKeys{{
      {"Tab", "⇥", "Tab"},
      {"Space", "Space", "Space"},
      {"Enter", "↵", "Enter"},
      {"Escape", "esc", "Esc"},
      {"Backspace", "⌫", "Backspace"},
      {"ArrowUp", "↑", "↑"},
      {"ArrowDown", "↓", "↓"},
      {"ArrowLeft", "←", "←"},
      {"ArrowRight", "→", "→"},
      {"Comma", ",", ","},
      {"Period", ".", "."},
      {"Slash", "/", "/"},
      {"Equal", "=", "="},
      {"Minus", "-", "-"},
  }};
  for (const auto& k : kKeys)
    if (k.key == part) return std::string(keys == KeySet::Glyphs ? k.glyph : k.word);
  for (std::string_view prefix : {std::string_view("Key"), std::string_view("Digit")})
    if (part.starts_with(prefix) && scalar_count(part.substr(prefix.size())) == 1)
      return unicode_upper(part.substr(prefix.size()));
  return unicode_upper(part);
}

}  // namespace

// ---- names ----

std::string_view action_name(ShortcutAction action) { return info(action).log_name; }
std::string_view settings_key(ShortcutAction action) { return info(action).key; }
std::string_view display_name(ShortcutAction action) { return info(action).name; }

std::optional<ShortcutAction> action_for_key(std::string_view key) {
  for (ShortcutAction action : kActions)
    if (settings_key(action) == key) return action;
  return std::nullopt;
}

// ---- chord tools ----

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  auto parsed = plugins::parse_accelerator(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

bool same_accelerator(std::string_view a, std::string_view b) {
  auto pa = parse_accelerator(a);
  auto pb = parse_accelerator(b);
  if (pa && pb) return *pa == *pb;
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

std::string display_label(std::string_view text, KeySet keys) {
  enum : unsigned { kControl = 1, kAlt = 2, kShift = 4, kSuper = 8 };
  unsigned modifiers = 0;
  std::optional<std::string> key;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t plus = std::min(text.find('+', start), text.size());
    const std::string_view part = text::trim(text.substr(start, plus - start));
    start = plus + 1;
    if (part.empty()) continue;
    const std::string lower = ascii_lower(part);
    if (lower == "ctrl" || lower == "control") {
      modifiers |= kControl;
    } else if (lower == "alt" || lower == "option") {
      modifiers |= kAlt;
    } else if (lower == "shift") {
      modifiers |= kShift;
    } else if (lower == "cmdorctrl" || lower == "commandorcontrol") {
      modifiers |= keys == KeySet::Glyphs ? kSuper : kControl;
    } else if (lower == "cmd" || lower == "command" || lower == "super" || lower == "meta") {
      modifiers |= kSuper;
    } else {
      key = key_label(part, keys);
    }
  }
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kModifierLabels{{
      {"⌃", "Ctrl"},
      {"⌥", "Alt"},
      {"⇧", "Shift"},
      {"⌘", "Super"},
  }};
  // Glyphs run together; words are joined by "+".
  const std::string_view joint = keys == KeySet::Glyphs ? "" : "+";
  std::string out;
  const auto add = [&](std::string_view label) {
    if (!out.empty()) out += joint;
    out += label;
  };
  for (std::size_t i = 0; i < kModifierLabels.size(); ++i)
    if (modifiers & (1u << i)) add(keys == KeySet::Glyphs ? kModifierLabels[i].first : kModifierLabels[i].second);
  if (key) add(*key);
  return out;
}

// ---- binding ----

void UndoLog::undo(framework::App& app) {
  auto* plugin = facility(app);
  for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
    if (plugin == nullptr) break;
    Status done = it->registered ? plugin->unregister_shortcut(it->chord) : plugin->register_shortcut(it->chord);
    log::info(kTarget, "shortcut restored", {{"chord", it->chord}, {"bound", !it->registered}});
    if (!done) log::warn(kTarget, "shortcut not restored: " + done.error().text(), {{"chord", it->chord}});
  }
  for (auto it = errors_.rbegin(); it != errors_.rend(); ++it) record_error(it->action, it->previous);
  steps_.clear();
  errors_.clear();
}

Status rebind(framework::App& app, const std::optional<std::string>& previous, const std::optional<std::string>& next,
              UndoLog* undo) {
  log::info(kTarget, "shortcut", {{"previous", previous.value_or("")}, {"next", next.value_or("")}});
  auto* plugin = facility(app);
  bool released = false;
  if (previous && plugin != nullptr) {
    const bool was_bound = plugin->is_registered(*previous);
    released = plugin->unregister_shortcut(*previous).ok() && was_bound;
  }
  if (!next) {
    if (released && undo) undo->unregistered(*previous);
    return {};
  }
  Status bound = plugin != nullptr ? plugin->register_shortcut(*next) : Status(Error("global shortcuts are not available"));
  if (!bound) {
    if (previous && plugin != nullptr) (void)plugin->register_shortcut(*previous);
    return chord_error(*next, bound.error());
  }
  if (undo) {
    if (released) undo->unregistered(*previous);
    undo->registered(*next);
  }
  return {};
}

namespace {
std::mutex g_errors_mu;
std::array<std::optional<std::string>, std::size(kActions)> g_errors;
}  // namespace

void record_error(ShortcutAction action, std::optional<std::string> error, UndoLog* undo) {
  std::lock_guard lock(g_errors_mu);
  auto& entry = g_errors[static_cast<std::size_t>(action)];
  if (undo) undo->error_replaced(action, entry);
  entry = std::move(error);
}

std::optional<std::string> last_error(ShortcutAction action) {
  std::lock_guard lock(g_errors_mu);
  return g_errors[static_cast<std::size_t>(action)];
}

void register_all(framework::App& app) {
  const auto settings = state::settings_snapshot(app.state<state::AppState>());
  for (ShortcutAction action : kActions) {
    if (auto st = rebind(app, std::nullopt, bound_chord(action, settings)); !st) {
      log::warn(kTarget, "shortcut unavailable: " + st.error().text(), {{"action", action_name(action)}});
      record_error(action, st.error().text());
    } else {
      record_error(action, std::nullopt);
    }
  }
}

Status set_shortcut(framework::App& app, state::Settings& settings, ShortcutAction action, std::string_view text,
                    UndoLog* undo) {
  const std::string trimmed(text::trim(text));
  if (!trimmed.empty()) {
    for (ShortcutAction other : kActions) {
      if (other == action) continue;
      auto stored = state::shortcut_for(other, settings);
      if (stored && same_accelerator(*stored, trimmed)) return Error(trimmed + " 는 이미 다른 동작에 쓰고 있어요");
    }
  }
  const std::optional<std::string> bound_now = bound_chord(action, settings);
  std::optional<std::string> old = state::shortcut_for(action, settings);
  state::set_shortcut(action, settings, trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed));
  if (auto st = rebind(app, bound_now, bound_chord(action, settings), undo); !st) {
    state::set_shortcut(action, settings, std::move(old));
    return st;
  }
  record_error(action, std::nullopt, undo);
  return {};
}

Status apply_palette_switch(framework::App& app, state::Settings& settings, bool on, UndoLog& undo) {
  auto chord = state::shortcut_for(ShortcutAction::Palette, settings);
  if (!on && chord) {
    settings.gadget.palette_saved_shortcut = *chord;
    return set_shortcut(app, settings, ShortcutAction::Palette, "", &undo);
  }
  if (on && !chord) {
    const std::string saved = settings.gadget.palette_saved_shortcut.value_or("Control+Space");
    return set_shortcut(app, settings, ShortcutAction::Palette, saved, &undo);
  }
  return {};
}

void apply_clipboard_binding(framework::App& app, const state::Settings& before, const state::Settings& after,
                             UndoLog& undo) {
  const auto chord_if_on = [](const state::Settings& s) {
    return clipboard_on(s) ? state::shortcut_for(ShortcutAction::Clipboard, s) : std::nullopt;
  };
  const auto was = chord_if_on(before);
  const auto now = chord_if_on(after);
  if (was == now) return;
  if (auto st = rebind(app, was, now, &undo); !st) {
    log::warn(kTarget, "clipboard shortcut unavailable: " + st.error().text());
    record_error(ShortcutAction::Clipboard, st.error().text(), &undo);
  } else {
    record_error(ShortcutAction::Clipboard, std::nullopt, &undo);
  }
}

// ---- key events ----

namespace {

// The first action whose stored chord is the event's, in table order.
std::optional<ShortcutAction> matched_action(framework::App& app, const Accelerator& chord) {
  const auto settings = state::settings_snapshot(app.state<state::AppState>());
  for (ShortcutAction action : kActions) {
    if (action == ShortcutAction::Clipboard && !clipboard_on(settings)) continue;
    auto stored = state::shortcut_for(action, settings);
    if (!stored) continue;
    if (auto parsed = parse_accelerator(*stored); parsed && *parsed == chord) return action;
  }
  return std::nullopt;
}

void press(framework::App& app, ShortcutAction action) {
  switch (action) {
    case ShortcutAction::Launcher: {
      auto window = app.get_window("launcher");
      if (!window) return;
      if (window->is_visible().value_or(false))
        (void)window->hide();
      else
        launcher::show_launcher(app);
      return;
    }
    case ShortcutAction::Capture: capture::spawn_capture(app, false); return;
    case ShortcutAction::Selection: selection::spawn_capture(app); return;
    case ShortcutAction::Voice: voice::press(app); return;
    case ShortcutAction::Palette: {
      if (!app.get_window("palette")) return;
      if (palette::palette_has_keyboard(app))
        palette::hide_palette(app);
      else
        palette::show_palette(app, std::nullopt, std::nullopt);
      return;
    }
    case ShortcutAction::Clipboard: {
      auto window = app.get_window("palette");
      if (window && window->is_visible().value_or(false))
        (void)window->emit("palette://clipboard-next", json::Value());
      else
        palette::show_palette(app, "clipboard", std::nullopt);
      return;
    }
    case ShortcutAction::Mini: mini::toggle_dropdown(app); return;
  }
}

}  // namespace

void handle_shortcut(framework::App& app, const Accelerator& chord, plugins::KeyState state) {
  static const std::optional<Accelerator> stop_chord = parse_accelerator(computer::kStopChord);
  if (stop_chord && chord == *stop_chord) {
    if (state == plugins::KeyState::Pressed) computer::stop_thread(app);
    return;
  }
  const auto action = matched_action(app, chord);
  if (!action) {
    log::debug(kTarget, "unbound shortcut", {{"shortcut", chord.text()}});
    return;
  }
  if (state == plugins::KeyState::Released) {
    if (*action == ShortcutAction::Voice) voice::release(app);
    return;
  }
  press(app, *action);
}

// ---- the console's check ----

Result<CheckResult> check_shortcut(const state::Settings& settings, std::string_view key, std::string_view text,
                                   const platform::SystemHotkeys* hotkeys) {
  const auto action = action_for_key(key);
  if (!action) return Error("모르는 단축키 항목이에요");
  // The facility's parser forgives surrounding blanks; a chord typed with them is not one.
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  if (text.empty() || blank(text.front()) || blank(text.back())) return CheckResult{};
  const auto chord = parse_accelerator(text);
  if (!chord) return CheckResult{};
  if (text.find('+') == std::string_view::npos) {
    // Alone, only a function key will do.
    const auto first = std::find_if(text.begin(), text.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
    if (first == text.end() || *first != 'F') return CheckResult{};
  }
  const auto same = [&](std::string_view other) {
    auto parsed = parse_accelerator(other);
    return parsed && *parsed == *chord;
  };
  for (ShortcutAction other : kActions) {
    if (other == *action) continue;
    auto stored = state::shortcut_for(other, settings);
    if (stored && same(*stored)) return CheckResult{true, Conflict{"vantu", std::string(display_name(other))}};
  }
  for (const auto& menu : kMenuChords)
    if (same(menu.chord)) return CheckResult{true, Conflict{"menu", std::string(menu.name)}};
  for (const auto& system : kSystemChords)
    if (same(system.chord)) return CheckResult{true, Conflict{"system", std::string(system.name)}};
  if (hotkeys != nullptr)
    for (const std::string& input : hotkeys->input_source_chords())
      if (same(input)) return CheckResult{true, Conflict{"system", std::string(kInputSourceName)}};
  return CheckResult{true, std::nullopt};
}

json::Value to_json(const CheckResult& result) {
  json::Value out = json::Value::object();
  out["valid"] = result.valid;
  if (result.conflict) {
    json::Value conflict = json::Value::object();
    conflict["kind"] = result.conflict->kind;
    conflict["name"] = result.conflict->name;
    out["conflict"] = std::move(conflict);
  } else {
    out["conflict"] = nullptr;
  }
  return out;
}

}  // namespace vantu::shortcuts
