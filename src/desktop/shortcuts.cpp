/*
 * Binds global key chords to actions, keeps the bindings in step with the settings and runs an
 * action when its chord arrives. register_all binds the stored chords; later changes go through
 * set_shortcut and the two apply functions, and rebind does the work with the shortcut plugin.
 * Steps that succeed can be noted in an UndoLog, so that a caller can roll them back. Events enter
 * at handle_shortcut, which looks the chord up in the current settings and passes the action to
 * press. The last refusal of each action and the chords already reported are shared state, each
 * behind its own mutex.
 */
#include "src/desktop/shortcuts.hpp"

#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <mutex>

#include "base/log.hpp"
#include "base/text.hpp"
#include "framework/app.hpp"
#include "framework/plugins/plugins.hpp"
#include "platform/system_hotkeys.hpp"
#include "src/app/state.hpp"
#include "src/desktop/notify.hpp"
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
  std::string_view id;
  std::string_view key;
  std::string_view name;
};

// Indexed directly by the enum's value, so the rows must stand in the enum's order. A new action
// needs its row at the matching place, or names, ids and settings keys shift to the wrong action.
constexpr std::array<ActionInfo, std::size(kActions)> kInfo{{
    {"Launcher", "launcher", "launcherShortcut", "빠른 실행"},
    {"Capture", "capture", "captureShortcut", "화면 캡처해 맡기기"},
    {"Selection", "selection", "selectionShortcut", "고른 글로 맡기기"},
    {"Voice", "voice", "voiceShortcut", "누르고 말하기"},
    {"Palette", "palette", "paletteShortcut", "명령 창"},
    {"Clipboard", "clipboard", "clipboardShortcut", "클립보드 기록"},
    {"Mini", "mini", "miniShortcut", "작은 창 내리기"},
}};

const ActionInfo& info(ShortcutAction action) { return kInfo[static_cast<std::size_t>(action)]; }

// Changes A to Z only and ignores the locale, so the bytes of a multi-byte UTF-8 character pass
// through intact.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Refusals name the chord as people write it ("Ctrl+Alt+J"), never in its stored form.
Status chord_error(const std::string& chord, const Error& reason) {
  return Error("단축키 " + display_label(chord, KeySet::Words) + " 를 쓸 수 없어요: " + reason.text());
}

plugins::GlobalShortcutPlugin* facility(framework::App& app) { return app.plugin<plugins::GlobalShortcutPlugin>(); }

// The id given to the plugin here is the same one that run_launch_shortcut later hands to
// activate, so both must come from kInfo.
std::optional<plugins::ShortcutName> shortcut_name(std::optional<ShortcutAction> action) {
  if (!action) return std::nullopt;
  return plugins::ShortcutName{std::string(kInfo[static_cast<std::size_t>(*action)].id),
                               std::string(kInfo[static_cast<std::size_t>(*action)].name)};
}

bool clipboard_on(const state::Settings& settings) { return settings.gadget.palette.clipboard; }

// The chord the action has bound while the settings are these: none for the clipboard while its source is off, and
// none for an unset or empty text.
std::optional<std::string> bound_chord(ShortcutAction action, const state::Settings& settings) {
  if (action == ShortcutAction::Clipboard && !clipboard_on(settings)) return std::nullopt;
  auto chord = state::shortcut_for(action, settings);
  if (chord && chord->empty()) return std::nullopt;
  return chord;
}

// Counts the bytes that begin a character: UTF-8 continuation bytes look like 10xxxxxx and are
// skipped. "é" is C3 A9, so only C3 counts and the result is 1.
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
  // The prefix goes only when exactly one character follows: "KeyJ" becomes "J" and "Digit5"
  // becomes "5", while "Keypad" would leave "pad", three characters, and is upper-cased whole
  // below.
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

std::string_view action_id(ShortcutAction action) { return info(action).id; }

std::optional<ShortcutAction> action_for_key(std::string_view key) {
  for (ShortcutAction action : kActions)
    if (settings_key(action) == key) return action;
  return std::nullopt;
}

std::optional<ShortcutAction> action_for_id(std::string_view id) {
  for (ShortcutAction action : kActions)
    if (action_id(action) == id) return action;
  return std::nullopt;
}

// ---- chord tools ----

std::optional<Accelerator> parse_accelerator(std::string_view text) {
  auto parsed = plugins::parse_accelerator(text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

// Parsed chords are compared when both texts parse, so different spellings of one chord match. If
// either does not parse, the texts themselves decide, ignoring ASCII case, which still finds a
// duplicate of an unreadable entry.
bool same_accelerator(std::string_view a, std::string_view b) {
  auto pa = parse_accelerator(a);
  auto pb = parse_accelerator(b);
  if (pa && pb) return *pa == *pb;
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// Works on the text without the parser, so a refused or malformed chord still gets a label.
// Modifiers are gathered as bits and written in a fixed order: "Shift+Control+KeyA" reads
// "Ctrl+Shift+A" in words and "⌃⇧A" in glyphs. Empty parts are skipped, and of several keys the
// last one stays.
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
      // This modifier depends on the key set: ⌘ among glyphs, Ctrl among words.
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
  // Bit i belongs to label i (kControl is 1 << 0, kSuper is 1 << 3), so the enum and the label
  // table must keep the same order.
  for (std::size_t i = 0; i < kModifierLabels.size(); ++i)
    if (modifiers & (1u << i)) add(keys == KeySet::Glyphs ? kModifierLabels[i].first : kModifierLabels[i].second);
  if (key) add(*key);
  return out;
}

// ---- binding ----

void UndoLog::undo(framework::App& app) {
  auto* plugin = facility(app);
  // Newest step first. rebind notes the release of the old chord before the binding of the new
  // one, so going backwards frees the new chord first and then binds the old one again under its
  // action's name.
  for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) {
    if (plugin == nullptr) break;
    Status done = it->registered ? plugin->unregister_shortcut(it->chord)
                                 : plugin->register_shortcut(it->chord, shortcut_name(it->action));
    log::info(kTarget, "shortcut restored", {{"chord", it->chord}, {"bound", !it->registered}});
    if (!done) log::warn(kTarget, "shortcut not restored: " + done.error().text(), {{"chord", it->chord}});
  }
  // Backwards as well: if one action's message was replaced twice, the oldest text is written last
  // and stays. record_error gets no log here, so errors_ does not grow while it is being walked.
  for (auto it = errors_.rbegin(); it != errors_.rend(); ++it) record_error(it->action, it->previous);
  steps_.clear();
  errors_.clear();
}

std::optional<std::string> desktop_holder(framework::App& app, std::string_view chord) {
  auto hotkeys = app.try_state<platform::SystemHotkeys>();
  const auto parsed = parse_accelerator(chord);
  if (!hotkeys || !parsed) return std::nullopt;
  // Start-up binds seven chords in a row: the desktop's tables (many bus calls on KDE) are read once for them.
  static std::mutex cache_mu;
  static const platform::SystemHotkeys* cache_source = nullptr;
  static std::chrono::steady_clock::time_point cache_time;
  static std::vector<platform::HeldChord> cache;
  std::vector<platform::HeldChord> chords;
  {
    // The lock is held while the tables are read, so a second caller waits for that result instead
    // of reading them again. The copy is refreshed after two seconds or when the source object
    // changes; the comparison below works on a private copy outside the lock.
    std::lock_guard lock(cache_mu);
    const auto now = std::chrono::steady_clock::now();
    if (cache_source != hotkeys.get() || now - cache_time > std::chrono::seconds(2)) {
      cache = hotkeys->held_chords();
      cache_source = hotkeys.get();
      cache_time = now;
    }
    chords = cache;
  }
  for (const auto& held : chords)
    if (auto other = parse_accelerator(held.chord); other && *other == *parsed) return held.holder;
  return std::nullopt;
}

// Moves one binding from previous to next, either of which may be none. The old chord is released
// first, then the new one is checked against the desktop and registered. On a refusal the old
// chord is registered again and undo receives nothing, so the log holds only changes that took
// effect. Without a plugin, clearing succeeds and binding is refused.
Status rebind(framework::App& app, const std::optional<std::string>& previous, const std::optional<std::string>& next,
              UndoLog* undo, std::optional<ShortcutAction> action) {
  log::info(kTarget, "shortcut", {{"previous", previous.value_or("")}, {"next", next.value_or("")}});
  auto* plugin = facility(app);
  bool released = false;
  if (previous && plugin != nullptr) {
    // Asked before the release, since afterwards the answer is lost. Only a chord that was really
    // bound counts as released, so an undo does not bind one that was not.
    const bool was_bound = plugin->is_registered(*previous);
    released = plugin->unregister_shortcut(*previous).ok() && was_bound;
  }
  if (!next) {
    if (released && undo) undo->unregistered(*previous, action);
    return {};
  }
  // A chord the desktop keeps would either never fire or take the desktop's own function away while we run.
  Status bound = plugin != nullptr ? Status{} : Status(Error("전역 단축키를 쓸 수 없어요"));
  if (bound) {
    if (auto holder = desktop_holder(app, *next)) bound = Error("이 데스크톱의 “" + *holder + "”에 이미 쓰이고 있어요");
  }
  if (bound) bound = plugin->register_shortcut(*next, shortcut_name(action));
  if (!bound) {
    if (previous && plugin != nullptr) (void)plugin->register_shortcut(*previous, shortcut_name(action));
    return chord_error(*next, bound.error());
  }
  if (undo) {
    // The order matters: undo walks backwards and must drop the new chord before it takes the old
    // one back.
    if (released) undo->unregistered(*previous, action);
    undo->registered(*next, action);
  }
  return {};
}

namespace {
std::mutex g_errors_mu;
// One slot per action, indexed by the enum's value; an empty slot means the last attempt left no
// refusal to report. Access goes through record_error and last_error, which take the mutex.
std::array<std::optional<std::string>, std::size(kActions)> g_errors;
}  // namespace

void record_error(ShortcutAction action, std::optional<std::string> error, UndoLog* undo) {
  std::lock_guard lock(g_errors_mu);
  auto& entry = g_errors[static_cast<std::size_t>(action)];
  // The old text has to reach the log before the next line overwrites it.
  if (undo) undo->error_replaced(action, entry);
  entry = std::move(error);
}

std::optional<std::string> last_error(ShortcutAction action) {
  std::lock_guard lock(g_errors_mu);
  return g_errors[static_cast<std::size_t>(action)];
}

namespace {

// Chords tried in order when a default is already the desktop's at the first start.
std::vector<std::string_view> fallback_chords(ShortcutAction action) {
  switch (action) {
    case ShortcutAction::Launcher: return {"Control+Alt+Space", "Alt+Shift+Space", "Super+Alt+Space"};
    case ShortcutAction::Capture: return {"Control+Alt+Shift+KeyS", "Super+Shift+KeyS"};
    case ShortcutAction::Selection: return {"Control+Alt+Shift+KeyA", "Super+Shift+KeyA"};
    case ShortcutAction::Voice: return {"Control+Alt+Shift+KeyV", "Super+Alt+KeyV"};
    case ShortcutAction::Palette: return {"Control+Shift+Space", "Control+Alt+KeyP"};
    case ShortcutAction::Clipboard: return {"Control+Alt+KeyV", "Super+Shift+KeyV"};
    // With no alternatives, a refused default stays unbound and is reported by register_all.
    case ShortcutAction::Mini: return {};
  }
  return {};
}

std::mutex g_told_mu;
std::vector<std::string> g_told;  // chords already reported in this run

// One notification per chord and run; the text is the refusal itself.
void tell_refused(framework::App& app, const std::string& chord, const std::string& text) {
  {
    std::lock_guard lock(g_told_mu);
    for (const auto& told : g_told)
      if (same_accelerator(told, chord)) return;
    // Noted before sending and under the same lock as the search, so two callers cannot both
    // report the chord. A notification that fails to show is not tried again in this run.
    g_told.push_back(chord);
  }
  if (auto st = notify::send_local(app, "vantu", text, notify::route::ConsolePath{"/settings"}); !st)
    log::warn(kTarget, "shortcut notice not shown: " + st.error().text());
}

// A default chord the desktop already holds gives way to the first free chord of the action's list, which is
// saved. The launcher's default (held by the common desktops' window menu or search) does so whenever it is still
// the default, since a profile written before the first start (the demo's) is no first start; the others only at
// the first start. A chord the user chose is never replaced. Answers the chord taken.
std::optional<std::string> take_free_default(framework::App& app, ShortcutAction action,
                                             const state::Settings& settings) {
  auto& app_state = app.state<state::AppState>();
  const auto stored = bound_chord(action, settings);
  const auto original = state::shortcut_for(action, state::default_settings());
  const bool may_move = app_state.first_start || action == ShortcutAction::Launcher;
  if (!may_move || !stored || !original || !same_accelerator(*stored, *original)) return std::nullopt;
  // Read afresh, since the settings passed in were taken before register_all's loop. A replacement
  // saved for an earlier action shows up only here, and without it two actions could settle on the
  // same chord.
  const auto current = state::settings_snapshot(app_state);
  const auto taken = [&](std::string_view chord) {
    for (ShortcutAction other : kActions) {
      // Looks at the stored chord, not the bound one, so the clipboard's chord stays reserved even
      // while its source is off.
      auto theirs = state::shortcut_for(other, current);
      if (other != action && theirs && same_accelerator(*theirs, chord)) return true;
    }
    for (const auto& menu : kMenuChords)
      if (same_accelerator(menu.chord, chord)) return true;
    return false;
  };
  for (std::string_view candidate : fallback_chords(action)) {
    if (taken(candidate)) continue;
    const std::string chord(candidate);
    // No previous chord is given because the failed attempt in register_all left nothing bound.
    // For the launcher, a refused "Control+Alt+Space" leads on to "Alt+Shift+Space", and so on
    // until one binds or the list ends.
    if (!rebind(app, std::nullopt, chord, nullptr, action)) continue;
    auto saved = state::update_settings(app_state, [&](state::Settings& s) { state::set_shortcut(action, s, chord); });
    // A failed save is only logged: the new chord stays bound for this run, and the stored default
    // is tried again at the next start.
    if (!saved) log::warn(kTarget, "shortcut choice not saved: " + saved.error().text(), {{"chord", chord}});
    log::info(kTarget, "default shortcut replaced",
              {{"action", action_name(action)}, {"previous", *stored}, {"next", chord}});
    const std::string text = std::string(display_name(action)) + " 단축키를 " + display_label(*stored, KeySet::Words) +
                             " 대신 " + display_label(chord, KeySet::Words) + " 로 정했어요. " +
                             display_label(*stored, KeySet::Words) + " 는 이 데스크톱이 쓰고 있어요.";
    {
      std::lock_guard lock(g_told_mu);
      // The notification below already names the old chord, so it is marked as told and
      // tell_refused will not report it a second time.
      g_told.push_back(*stored);
    }
    if (auto st = notify::send_local(app, "vantu", text, notify::route::ConsolePath{"/settings"}); !st)
      log::warn(kTarget, "shortcut notice not shown: " + st.error().text());
    return chord;
  }
  return std::nullopt;
}

}  // namespace

// Each action stands alone: a refusal is recorded, or solved by another chord, and the loop goes
// on. Success writes an empty error too, so a message from an earlier call does not linger.
void register_all(framework::App& app) {
  const auto settings = state::settings_snapshot(app.state<state::AppState>());
  for (ShortcutAction action : kActions) {
    if (auto st = rebind(app, std::nullopt, bound_chord(action, settings), nullptr, action); !st) {
      log::warn(kTarget, "shortcut unavailable: " + st.error().text(), {{"action", action_name(action)}});
      if (auto moved = take_free_default(app, action, settings)) {
        record_error(action, std::nullopt);
        continue;
      }
      record_error(action, st.error().text());
      // The chord exists here, because rebind without a next chord cannot fail.
      tell_refused(app, *bound_chord(action, settings), st.error().text());
    } else {
      record_error(action, std::nullopt);
    }
  }
}

// Stores and binds a new chord, or clears it when the text is blank. A chord another action has
// stored is refused before anything changes. If binding fails, the old text returns to settings
// and rebind has tried to take the old chord back, so settings can be kept as they are. Saving
// them is left to the caller.
Status set_shortcut(framework::App& app, state::Settings& settings, ShortcutAction action, std::string_view text,
                    UndoLog* undo) {
  const std::string trimmed(text::trim(text));
  if (!trimmed.empty()) {
    for (ShortcutAction other : kActions) {
      if (other == action) continue;
      auto stored = state::shortcut_for(other, settings);
      if (stored && same_accelerator(*stored, trimmed))
        return Error(display_label(trimmed, KeySet::Words) + " 는 이미 다른 동작에 쓰고 있어요");
    }
  }
  // Both values must be read before the settings change: this one is what to release, the next is
  // what to restore. They differ for the clipboard while its source is off, where a chord is
  // stored but none is bound, so only the text changes.
  const std::optional<std::string> bound_now = bound_chord(action, settings);
  std::optional<std::string> old = state::shortcut_for(action, settings);
  state::set_shortcut(action, settings, trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed));
  if (auto st = rebind(app, bound_now, bound_chord(action, settings), undo, action); !st) {
    state::set_shortcut(action, settings, std::move(old));
    tell_refused(app, trimmed, st.error().text());
    return st;
  }
  record_error(action, std::nullopt, undo);
  return {};
}

// Switching off moves the chord into palette_saved_shortcut and clears it; switching on brings it
// back, or Control+Space if none was saved. If the chord is already absent when off, or present
// when on, nothing happens, so a repeated call cannot overwrite the saved chord.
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

// Compares the effective chord on both sides, so one path covers the source being switched and the
// chord being changed: turning it on goes from none to the chord, turning it off from the chord to
// none. A refusal is recorded for the report but does not fail the settings change.
void apply_clipboard_binding(framework::App& app, const state::Settings& before, const state::Settings& after,
                             UndoLog& undo) {
  const auto chord_if_on = [](const state::Settings& s) {
    return clipboard_on(s) ? state::shortcut_for(ShortcutAction::Clipboard, s) : std::nullopt;
  };
  const auto was = chord_if_on(before);
  const auto now = chord_if_on(after);
  if (was == now) return;
  if (auto st = rebind(app, was, now, &undo, ShortcutAction::Clipboard); !st) {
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
    // Same condition as in bound_chord: a stored clipboard chord means nothing while the source is
    // off, and a later action with that chord can still match.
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
      // A visibility that cannot be read counts as hidden, so the press shows the launcher.
      if (window->is_visible().value_or(false)) (void)window->hide();
      else launcher::show_launcher(app);
      return;
    }
    case ShortcutAction::Capture: capture::spawn_capture(app, false); return;
    case ShortcutAction::Selection: selection::spawn_capture(app); return;
    case ShortcutAction::Voice: voice::press(app); return;
    case ShortcutAction::Palette: {
      // Decided by the keyboard, not by visibility: a palette that is visible without having the
      // keyboard is shown again instead of being hidden.
      if (!app.get_window("palette")) return;
      if (palette::palette_has_keyboard(app)) palette::hide_palette(app);
      else palette::show_palette(app, std::nullopt, std::nullopt);
      return;
    }
    case ShortcutAction::Clipboard: {
      auto window = app.get_window("palette");
      // A further press does not close the window but sends it an event. A missing or hidden
      // window goes to show_palette, which is given the clipboard as its first choice.
      if (window && window->is_visible().value_or(false)) (void)window->emit("palette://clipboard-next", json::Value());
      else palette::show_palette(app, "clipboard", std::nullopt);
      return;
    }
    case ShortcutAction::Mini: mini::toggle_dropdown(app); return;
  }
}

}  // namespace

void handle_shortcut(framework::App& app, const Accelerator& chord, plugins::KeyState state) {
  static const std::optional<Accelerator> stop_chord = parse_accelerator(computer::kStopChord);
  // Tested before the stored chords, so it wins even if an action uses the same chord. Its release
  // ends here as well and does not reach the lookup below.
  if (stop_chord && chord == *stop_chord) {
    if (state == plugins::KeyState::Pressed) computer::stop_thread(app);
    return;
  }
  const auto action = matched_action(app, chord);
  if (!action) {
    log::debug(kTarget, "unbound shortcut", {{"shortcut", chord.text()}});
    return;
  }
  // Only voice cares about a release; for the others it must stop here, or one keystroke would run
  // the action twice.
  if (state == plugins::KeyState::Released) {
    if (*action == ShortcutAction::Voice) voice::release(app);
    return;
  }
  log::debug(kTarget, "shortcut pressed", {{"action", action_name(*action)}});
  // Where the desktop reports presses only, push-to-talk starts on one press and stops on the next.
  if (*action == ShortcutAction::Voice && facility(app) != nullptr && !facility(app)->reports_releases()) {
    static std::atomic<bool> talking{false};
    // exchange returns the old value. First press: false comes back, true is stored, and control
    // falls through to press, which starts voice. Second press: true comes back, false is stored,
    // and voice is released.
    if (talking.exchange(!talking.load())) {
      voice::release(app);
      return;
    }
  }
  press(app, *action);
}

// Adds the recorded refusals to a copy of the preferences, one per line in table order. Without
// refusals, shortcut_errors keeps the value it came with. The note about releases appears only
// when there is a working facility that does not report them.
state::Preferences with_shortcut_report(framework::App& app, state::Preferences view) {
  std::string lines;
  for (ShortcutAction action : kActions) {
    if (auto error = last_error(action)) {
      if (!lines.empty()) lines += '\n';
      lines += *error;
    }
  }
  if (!lines.empty()) view.shortcut_errors = std::move(lines);
  if (auto* plugin = facility(app); plugin != nullptr && plugin->kind() != "none" && !plugin->reports_releases())
    view.shortcut_note =
        "이 데스크톱은 키를 뗀 순간을 알려 주지 않아요. 누르고 말하기는 한 번 눌러 시작하고 다시 눌러 끝내요.";
  return view;
}

// Answers whether the arguments asked for a shortcut, not whether one ran: an unknown id is logged
// and still gives true. The first "--shortcut" decides, and one without a following argument is
// passed over, giving false.
bool run_launch_shortcut(framework::App& app, const std::vector<std::string>& args) {
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    if (args[i] != "--shortcut") continue;
    const std::string& id = args[i + 1];
    // The chord bound under that id, as its own key press would be.
    if (auto* plugin = facility(app); plugin != nullptr && plugin->activate(app, id)) return true;
    if (const auto action = action_for_id(id)) {
      // Not bound (anymore): the entry that started us is stale; the action still runs once.
      log::info(kTarget, "shortcut handed over without a binding", {{"action", action_name(*action)}});
      press(app, *action);
    } else {
      log::warn(kTarget, "unknown shortcut action", {{"action", id}});
    }
    return true;
  }
  return false;
}

// An empty answer means there is nothing to refuse, including when the flag is absent. Without an
// app only the ids in kInfo are known; with one, ids registered with the plugin pass too, matching
// what run_launch_shortcut can activate.
std::string launch_shortcut_refusal(framework::App* app, const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--shortcut") continue;
    if (i + 1 == args.size()) return "--shortcut needs an action";
    const std::string& id = args[i + 1];
    if (action_for_id(id)) return {};
    if (app != nullptr)
      if (const auto* plugin = app->plugin<framework::plugins::GlobalShortcutPlugin>(); plugin && plugin->has_id(id))
        return {};
    return "unknown shortcut action: " + id;
  }
  return {};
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
    // The first ASCII letter or digit must be a capital F: "F5" goes on, while "Space" and "KeyA"
    // stop here although they may parse.
    if (first == text.end() || *first != 'F') return CheckResult{};
  }
  const auto same = [&](std::string_view other) {
    auto parsed = parse_accelerator(other);
    return parsed && *parsed == *chord;
  };
  // Conflicts are looked for in a fixed order, own actions, then menu, then desktop, and the first
  // one found is reported. A conflict leaves the result valid: the text is a chord, just one in
  // use.
  for (ShortcutAction other : kActions) {
    if (other == *action) continue;
    auto stored = state::shortcut_for(other, settings);
    if (stored && same(*stored)) return CheckResult{true, Conflict{"vantu", std::string(display_name(other))}};
  }
  for (const auto& menu : kMenuChords)
    if (same(menu.chord)) return CheckResult{true, Conflict{"menu", std::string(menu.name)}};
  // Last because reading the desktop's tables can be slow. They are read directly and not through
  // desktop_holder's two-second copy, so the answer reflects the present state. Without a source
  // this step is skipped.
  if (hotkeys != nullptr)
    for (const auto& held : hotkeys->held_chords())
      if (same(held.chord)) return CheckResult{true, Conflict{"system", held.holder}};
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
    // The member is written as null rather than left out, so a reader finds "conflict" in both
    // cases.
    out["conflict"] = nullptr;
  }
  return out;
}

}  // namespace vantu::shortcuts
