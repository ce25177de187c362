// The chord tools and the console's chord check, on settings records and a scripted desktop.
#include "src/desktop/shortcuts.hpp"

#include <gtest/gtest.h>

#include "tests/support/fake_system_hotkeys.hpp"

namespace vantu::shortcuts {
namespace {

// Chords that parse are compared by meaning: the order of modifiers, their case, "S" against
// "KeyS" and blanks around the chord make no difference, and CmdOrCtrl stands for Control here. If
// a text does not parse, only its letters are compared, so a trailing blank already makes "Hyper+K
// " different.
TEST(ChordToolsTest, SameAcceleratorComparesParsedChordsElseFoldedText) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"Super+Control+KeyV", "Control+Super+KeyV", true},
      {"Alt+Shift+S", "alt+shift+KeyS", true},
      {" Control+Space ", "Control+Space", true},
      {"CmdOrCtrl+KeyN", "Control+KeyN", true},
      {"Alt+Space", "Alt+Shift+Space", false},
      // Texts that do not parse: equal after folding ASCII letters, nothing more.
      {"Hyper+K", "hyper+k", true},
      {"Hyper+K", "Hyper+K ", false},
      {"Hyper+É", "hyper+é", false},
      {"Hyper+K", "Control+KeyK", false},
      {"", "", true},
  };
  // Each pair is tried both ways round, as the answer may not depend on which text comes first.
  for (const auto& c : cases) {
    EXPECT_EQ(same_accelerator(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(same_accelerator(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

// Modifiers come out in a fixed order, Control, Alt, Shift, Super, however they were written:
// "Shift+Alt+S" gives "⌥⇧S".
TEST(ChordToolsTest, DisplayLabelInBothKeySets) {
  struct Case {
    const char* text;
    const char* glyphs;
    const char* words;
  };
  // CmdOrCtrl follows the key set, the command sign in glyphs and Ctrl in words. Modifier names
  // are read in either case, key names are not: "Tab" has a sign of its own, while "tab" is an
  // unknown name and is just upper-cased to "TAB", as "Backquote" becomes "BACKQUOTE".
  const Case cases[] = {
      {"Alt+Shift+S", "⌥⇧S", "Alt+Shift+S"},
      {"Shift+Alt+S", "⌥⇧S", "Alt+Shift+S"},
      {"Control+Super+KeyV", "⌃⌘V", "Ctrl+Super+V"},
      {"Alt+Space", "⌥Space", "Alt+Space"},
      {"Super+Digit0", "⌘0", "Super+0"},
      {"Super+Backquote", "⌘BACKQUOTE", "Super+BACKQUOTE"},
      {"shift+cmd+KeyK", "⇧⌘K", "Shift+Super+K"},
      {"Control+F12", "⌃F12", "Ctrl+F12"},
      {"CmdOrCtrl+KeyN", "⌘N", "Ctrl+N"},
      {"Control+Alt+Escape", "⌃⌥esc", "Ctrl+Alt+Esc"},
      {"Super+Tab", "⌘⇥", "Super+Tab"},
      {"Control+Backspace", "⌃⌫", "Ctrl+Backspace"},
      {"Alt+ArrowUp", "⌥↑", "Alt+↑"},
      {"Control+Comma", "⌃,", "Ctrl+,"},
      // Keys are compared as written; "Key" and "Digit" give their one character, by Unicode upper-casing.
      {"Control+KeyAB", "⌃KEYAB", "Ctrl+KEYAB"},
      {"Control+Keyé", "⌃É", "Ctrl+É"},
      {"Control+tab", "⌃TAB", "Ctrl+TAB"},
      {"Control+straße", "⌃STRASSE", "Ctrl+STRASSE"},
      // Blank and empty parts are skipped; the last key wins; no key leaves the modifiers alone.
      {" Control + + KeyA + KeyB ", "⌃B", "Ctrl+B"},
      {"Control+Shift", "⌃⇧", "Ctrl+Shift"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display_label(c.text, KeySet::Glyphs), c.glyphs) << c.text;
    EXPECT_EQ(display_label(c.text, KeySet::Words), c.words) << c.text;
  }
}

// Settings keys are matched exactly; a capital first letter is already an unknown key.
TEST(ChordToolsTest, ActionsKnowTheirKeysAndNames) {
  EXPECT_EQ(action_for_key("voiceShortcut"), ShortcutAction::Voice);
  EXPECT_EQ(action_for_key("VoiceShortcut"), std::nullopt);
  EXPECT_EQ(action_name(ShortcutAction::Clipboard), "Clipboard");
  EXPECT_EQ(display_name(ShortcutAction::Mini), "작은 창 내리기");
}

// Each test gets fresh default settings and a desktop that holds no chords, so changes made in one
// test do not reach the next.
class ShortcutCheckTest : public ::testing::Test {
 protected:
  // A failed check is reported here and then read as the default result, which looks like an
  // invalid chord. The expectation on r.ok() is what keeps such a failure from passing for an
  // expected "invalid".
  CheckResult check(std::string_view key, std::string_view text) {
    auto r = check_shortcut(settings, key, text, &hotkeys);
    EXPECT_TRUE(r.ok()) << key << " " << text;
    return r ? *r : CheckResult{};
  }
  // A conflict goes with valid set to true: the chord itself is well formed, somebody else just
  // has it.
  static CheckResult conflict(std::string kind, std::string name) { return {true, Conflict{kind, name}}; }

  state::Settings settings = state::default_settings();
  testing::FakeSystemHotkeys hotkeys;
};

TEST_F(ShortcutCheckTest, ValidityAndConflictsInCheckingOrder) {
  // A default result means not valid and no conflict.
  const CheckResult invalid{};
  const CheckResult free{true, std::nullopt};
  struct Case {
    const char* key;
    const char* text;
    CheckResult want;
  };
  // A function key may stand alone, while a letter or Space needs a modifier. Key names are exact,
  // so "f5" is refused where "F5" is free.
  const Case cases[] = {
      {"launcherShortcut", "F5", free},
      {"launcherShortcut", "KeyA", invalid},
      {"launcherShortcut", "Space", invalid},
      {"launcherShortcut", "", invalid},
      {"launcherShortcut", "Control+", invalid},
      // The facility's parser forgives blanks around a chord; the check does not.
      {"launcherShortcut", " Control+KeyK", invalid},
      {"launcherShortcut", "Control+KeyK", free},
      {"launcherShortcut", "f5", invalid},
      // Its own chord is no conflict; another action's is, in table order, the clipboard's even while it is off.
      {"launcherShortcut", "Alt+Space", free},
      {"paletteShortcut", "Alt+Space", conflict("vantu", "빠른 실행")},
      {"voiceShortcut", "Alt+Shift+S", conflict("vantu", "화면 캡처해 맡기기")},
      {"miniShortcut", "Super+Control+KeyV", conflict("vantu", "클립보드 기록")},
      // The menu bar's chords with the command modifier as Control; the desktop table as written.
      {"miniShortcut", "Control+KeyW", conflict("menu", "창 닫기")},
      {"miniShortcut", "Control+KeyN", conflict("menu", "새 작업")},
      {"miniShortcut", "Control+Shift+KeyM", conflict("menu", "작은 창으로 띄우기")},
      {"miniShortcut", "Super+KeyW", free},
      // Another system's table is not this desktop's.
      {"miniShortcut", "Super+Space", free},
      {"miniShortcut", "Control+Super+KeyQ", free},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.key, c.text), c.want) << c.key << " " << c.text;

  settings.gadget.palette.clipboard = false;
  EXPECT_EQ(check("miniShortcut", "Control+Super+KeyV"), conflict("vantu", "클립보드 기록"));
  // The launcher gives up Alt+Space and the capture action holds a text that is no chord. Such a
  // stored text is passed over: it neither matches nor makes the check fail.
  settings.launcher_shortcut.reset();
  settings.capture_shortcut = "not a chord";
  EXPECT_EQ(check("paletteShortcut", "Alt+Space"), free);
}

// The same chord is asked again after each holder lets go, which shows who is asked first: other
// actions come before the desktop.
TEST_F(ShortcutCheckTest, TheRunningDesktopsChordsCollideInItsWords) {
  // These are in the desktop's own spelling, "space" in small letters, and still have to match
  // "Super+Space". The XF86Keyboard entry must not keep the entry after it from being found.
  hotkeys.set_held_chords({{"Super+space", "입력 소스 전환"},
                           {"Alt+space", "Activate the window menu"},
                           {"Control+XF86Keyboard", "입력 소스 전환"},
                           {"Control+space", "fcitx5 입력기 전환"}});
  EXPECT_EQ(check("miniShortcut", "Super+Space"), conflict("system", "입력 소스 전환"));
  EXPECT_EQ(check("miniShortcut", "Alt+Space"), conflict("vantu", "빠른 실행")) << "another action comes first";
  settings.launcher_shortcut.reset();
  EXPECT_EQ(check("miniShortcut", "Alt+Space"), conflict("system", "Activate the window menu"));
  EXPECT_EQ(check("miniShortcut", "Control+KeyW"), conflict("menu", "창 닫기")) << "the menu before the desktop";
  // Control+Space belongs to the palette by default, so that conflict hides the desktop's until
  // the palette's chord is reset below.
  EXPECT_EQ(check("launcherShortcut", "Control+Space"), conflict("vantu", "명령 창"));
  settings.palette_shortcut.reset();
  EXPECT_EQ(check("launcherShortcut", "Control+Space"), conflict("system", "fcitx5 입력기 전환"));
  // The held chords are read at each check, so letting them go frees the chord at once.
  hotkeys.set_held_chords({});
  EXPECT_EQ(check("launcherShortcut", "Control+Space"), (CheckResult{true, std::nullopt}));
}

// A key that names no action is an error, unlike a bad chord, which is a successful check with
// valid set to false. The good, the empty and the meaningless text all give the same error, so the
// key is judged first.
TEST_F(ShortcutCheckTest, AnUnknownKeyFailsBeforeTheChordIsRead) {
  for (const char* text : {"Control+KeyK", "", "garbage"}) {
    auto r = check_shortcut(settings, "shortcut", text, &hotkeys);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "모르는 단축키 항목이에요");
  }
}

TEST(ShortcutCheckJsonTest, ConflictOrNull) {
  // The conflict key is written even when there is none, as null.
  EXPECT_EQ(json::dump_compact(to_json(CheckResult{})), R"({"valid":false,"conflict":null})");
  EXPECT_EQ(json::dump_compact(to_json(CheckResult{true, Conflict{"vantu", "화면 캡처해 맡기기"}})),
            R"({"valid":true,"conflict":{"kind":"vantu","name":"화면 캡처해 맡기기"}})");
}

}  // namespace
}  // namespace vantu::shortcuts
