#pragma once
// Global shortcuts: the seven actions and their chords in the settings, binding them to the global-shortcut
// facility and keeping the bindings equal to the settings, turning each key event into its action, the chord tools
// other modules use (parse, compare, label), the registration error of each action, and the console's check of a
// proposed chord.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "framework/plugins/accelerator.hpp"
#include "framework/plugins/global_shortcuts.hpp"
#include "src/app/preferences.hpp"
#include "src/app/settings.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::platform {
class SystemHotkeys;
}

namespace vantu::shortcuts {

using framework::plugins::Accelerator;
using state::ShortcutAction;

// Table order: the order of the settings keys, of binding at start and of matching a pressed chord.
inline constexpr ShortcutAction kActions[] = {
    ShortcutAction::Launcher, ShortcutAction::Capture,   ShortcutAction::Selection, ShortcutAction::Voice,
    ShortcutAction::Palette,  ShortcutAction::Clipboard, ShortcutAction::Mini};

// The action as log records name it: "Launcher" … "Mini".
std::string_view action_name(ShortcutAction action);
// Its settings key ("launcherShortcut" …) and the name the console shows ("빠른 실행" …).
std::string_view settings_key(ShortcutAction action);
std::string_view display_name(ShortcutAction action);
std::optional<ShortcutAction> action_for_key(std::string_view key);
// The action's id in launches and desktop entries ("launcher" … "mini", as in `vantu --shortcut palette`).
std::string_view action_id(ShortcutAction action);
std::optional<ShortcutAction> action_for_id(std::string_view id);

// The chord the facility's parser makes of a text (surrounding blanks allowed), or none.
std::optional<Accelerator> parse_accelerator(std::string_view text);
// Equal parsed chords; when either text does not parse, equal texts with ASCII letters folded to lower case.
bool same_accelerator(std::string_view a, std::string_view b);

// How a label writes modifiers and keys: the key glyphs ("⌃⌥⇧⌘", "⇥", "↵") or this desktop's words ("Ctrl+",
// "Alt+", "Shift+", "Super+", "Tab", "Enter"), where the command modifier is Control.
enum class KeySet { Glyphs, Words };
// A chord as a person reads it: modifiers in the order Control, Alt, Shift, Super whatever the text's order, then
// the key, upper-cased ("Control+Super+KeyV" → "⌃⌘V" or "Ctrl+Super+V").
std::string display_label(std::string_view text, KeySet keys);

struct NamedChord {
  std::string_view chord;
  std::string_view name;
};

// The chords the menu bar binds, in the order the keyboard-shortcut list shows them; the command modifier is
// Control here.
inline constexpr std::array<NamedChord, 17> kMenuChords{{
    {"CmdOrCtrl+KeyN", "새 작업"},
    {"CmdOrCtrl+KeyF", "검색"},
    {"CmdOrCtrl+Alt+KeyF", "페이지에서 찾기"},
    {"CmdOrCtrl+KeyG", "다음 찾기"},
    {"CmdOrCtrl+Shift+KeyG", "이전 찾기"},
    {"CmdOrCtrl+Comma", "설정"},
    {"CmdOrCtrl+KeyW", "창 닫기"},
    {"CmdOrCtrl+KeyQ", "vantu 종료"},
    {"CmdOrCtrl+KeyR", "새로고침"},
    {"CmdOrCtrl+Equal", "확대"},
    {"CmdOrCtrl+Minus", "축소"},
    {"CmdOrCtrl+Digit0", "실제 크기"},
    {"CmdOrCtrl+KeyH", "vantu 가리기"},
    {"CmdOrCtrl+KeyM", "최소화"},
    {"CmdOrCtrl+Shift+KeyM", "작은 창으로 띄우기"},
    {"CmdOrCtrl+Alt+KeyN", "새 작은 창으로 띄우기"},
    {"CmdOrCtrl+Slash", "키보드 단축키"},
}};

// The chords one call changed in the facility and the registration errors it cleared, so that a call that fails
// later can put every one back. Not thread-safe: one call owns it.
class UndoLog {
 public:
  // Puts back, newest first, what the call changed; a chord that cannot be taken back is logged.
  void undo(framework::App& app);
  bool empty() const { return steps_.empty() && errors_.empty(); }

  void registered(std::string chord, std::optional<ShortcutAction> action = std::nullopt) {
    steps_.push_back({true, std::move(chord), action});
  }
  void unregistered(std::string chord, std::optional<ShortcutAction> action = std::nullopt) {
    steps_.push_back({false, std::move(chord), action});
  }
  void error_replaced(ShortcutAction action, std::optional<std::string> previous) {
    errors_.push_back({action, std::move(previous)});
  }

 private:
  struct Step {
    bool registered;  // true: the call registered `chord`; false: it unregistered it
    std::string chord;
    std::optional<ShortcutAction> action;
  };
  struct Entry {
    ShortcutAction action;
    std::optional<std::string> previous;
  };
  std::vector<Step> steps_;
  std::vector<Entry> errors_;
};

// Unregisters `previous` and registers `next` (either may be none). A chord the running desktop holds is refused
// before the facility is asked. On failure the previous chord is put back and the error reads
// "단축키 <chord> 를 쓸 수 없어요: <reason>". With a log, what changed is written to it; with an action, the
// facility names the binding after it.
Status rebind(framework::App& app, const std::optional<std::string>& previous, const std::optional<std::string>& next,
              UndoLog* undo = nullptr, std::optional<ShortcutAction> action = std::nullopt);

// What holds the chord in the running desktop, in its words; none when nothing does (or it cannot be asked).
std::optional<std::string> desktop_holder(framework::App& app, std::string_view chord);

// The registration error of each action, process-wide (none when registered). With a log, the entry replaced is
// written to it.
void record_error(ShortcutAction action, std::optional<std::string> error, UndoLog* undo = nullptr);
std::optional<std::string> last_error(ShortcutAction action);

// Binds every action from a settings snapshot; the clipboard action only while the palette's clipboard source is
// on. One failure is logged, recorded and told in a notification (once per chord and run) and does not stop the
// others. At the first start a default chord the desktop holds gives way to the first free chord of a short list
// for the action, which is saved and told once.
void register_all(framework::App& app);

// Changes one action's chord in the caller's record and its binding together: the text trimmed (blank: unset), a
// chord another action stores refused ("<chord> 는 이미 다른 동작에 쓰고 있어요"), the clipboard chord bound only while
// its source is on. On failure the record is as it was. Never saves.
Status set_shortcut(framework::App& app, state::Settings& settings, ShortcutAction action, std::string_view text,
                    UndoLog* undo = nullptr);

// The gadget's palette switch: off keeps the palette chord aside in paletteSavedShortcut and unsets it; on gives
// back the kept chord (or "Control+Space") when the palette has none. Other cases change nothing.
Status apply_palette_switch(framework::App& app, state::Settings& settings, bool on, UndoLog& undo);
// The clipboard chord after the palette sources changed: bound as `after` says where it differs from `before`
// (texts compared byte for byte). A failure is logged and recorded, never returned.
void apply_clipboard_binding(framework::App& app, const state::Settings& before, const state::Settings& after,
                             UndoLog& undo);

// Every press and release of a bound chord, on the main thread. Where the facility reports presses only,
// push-to-talk starts on one press and stops on the next.
void handle_shortcut(framework::App& app, const Accelerator& chord, framework::plugins::KeyState state);

// The preferences view with what the desktop refused (every recorded registration error, one a line, in table
// order) and, where the desktop reports key presses only, what that means for push-to-talk.
state::Preferences with_shortcut_report(framework::App& app, state::Preferences view);

// A launch's "--shortcut <id>" (a desktop keybinding starting the program): the action's key press. False when
// the arguments carry none.
bool run_launch_shortcut(framework::App& app, const std::vector<std::string>& args);
// Why a launch's "--shortcut <id>" names nothing to press ("unknown shortcut action: <id>"), or "" when it names
// an action or a chord bound under that id (`app` null: no chord is bound yet), or carries none. Any thread.
std::string launch_shortcut_refusal(framework::App* app, const std::vector<std::string>& args);

// The console's question whether a chord is usable for an action (`key` its settings key).
struct Conflict {
  std::string kind;  // "vantu", "menu" or "system"
  std::string name;
  friend bool operator==(const Conflict&, const Conflict&) = default;
};
struct CheckResult {
  bool valid = false;
  std::optional<Conflict> conflict;
  friend bool operator==(const CheckResult&, const CheckResult&) = default;
};
// Fails with "모르는 단축키 항목이에요" for an unknown key, before the chord is looked at.
Result<CheckResult> check_shortcut(const state::Settings& settings, std::string_view key, std::string_view text,
                                   const platform::SystemHotkeys* hotkeys);
// {"valid", "conflict": {"kind", "name"} or null}.
json::Value to_json(const CheckResult& result);

}  // namespace vantu::shortcuts
