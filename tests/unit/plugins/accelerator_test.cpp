/*
 * Drives accelerator strings through parsing, canonical printing and the lookup of an X11 keysym.
 * One table holds chords that must parse, another list holds strings that must be refused. The
 * lookup takes the code of the parsed chord, so a good row exercises all three steps.
 */
#include "framework/plugins/accelerator.hpp"

#include <X11/keysym.h>
#include <gtest/gtest.h>

namespace vantu::framework::plugins {
namespace {

TEST(AcceleratorTest, ParsesTheChordsTheApplicationUses) {
  struct Case {
    const char* text;
    const char* canonical;
    std::uint32_t keysym;
  };
  // Modifiers come out in one order whatever order was typed: Super+Control+KeyV prints as
  // Control+Super+KeyV. Aliases fold too, so Cmd becomes Super while CmdOrCtrl becomes Control.
  const Case cases[] = {
      {"Alt+Space", "Alt+Space", XK_space},
      {"Alt+Shift+S", "Alt+Shift+KeyS", XK_s},
      {"Alt+Shift+A", "Alt+Shift+KeyA", XK_a},
      {"Control+Super+KeyV", "Control+Super+KeyV", XK_v},
      {"Super+Control+KeyV", "Control+Super+KeyV", XK_v},
      {"CmdOrCtrl+Shift+M", "Control+Shift+KeyM", XK_m},
      {"CommandOrControl+N", "Control+KeyN", XK_n},
      {"Control+Space", "Control+Space", XK_space},
      {"control+alt+escape", "Control+Alt+Escape", XK_Escape},
      {"F5", "F5", XK_F5},
      {"Control+F12", "Control+F12", XK_F12},
      {"Shift+F24", "Shift+F24", XK_F24},
      {"CmdOrCtrl+0", "Control+Digit0", XK_0},
      {"Super+Digit1", "Super+Digit1", XK_1},
      {"CmdOrCtrl+,", "Control+Comma", XK_comma},
      {"CmdOrCtrl+=", "Control+Equal", XK_equal},
      {"CmdOrCtrl+-", "Control+Minus", XK_minus},
      {"CmdOrCtrl+/", "Control+Slash", XK_slash},
      {"CmdOrCtrl+Alt+F", "Control+Alt+KeyF", XK_f},
      {"Cmd+Backquote", "Super+Backquote", XK_grave},
      {"Control+`", "Control+Backquote", XK_grave},
      {"Alt+BracketLeft", "Alt+BracketLeft", XK_bracketleft},
      {"Control+Quote", "Control+Quote", XK_apostrophe},
      {"shift+cmd+KeyK", "Shift+Super+KeyK", XK_k},
      {"Control++", "Control+Plus", XK_plus},
      {"Control+Plus", "Control+Plus", XK_plus},
      {"Option+Enter", "Alt+Enter", XK_Return},
      {" Control+Space ", "Control+Space", XK_space},
      {"Super+W", "Super+KeyW", XK_w},
      {"Control+Numpad7", "Control+Numpad7", XK_KP_7},
  };
  for (const auto& c : cases) {
    auto acc = parse_accelerator(c.text);
    // A row that fails to parse ends the test here, because the lines below read the parsed value.
    ASSERT_TRUE(acc.ok()) << c.text << ": " << acc.error().text();
    EXPECT_EQ(acc->text(), c.canonical) << c.text;
    // Shift stays a modifier and does not change the keysym: Alt+Shift+S expects XK_s, not XK_S.
    EXPECT_EQ(keysym_for(acc->code), c.keysym) << c.text;
  }
}

TEST(AcceleratorTest, RefusesWhatNamesNoSingleKey) {
  // Function keys run from F1 to F24, so F0 and F25 both fail. Control++ is a chord, but
  // Control++K names two keys.
  for (const char* bad : {"", "   ", "Control", "Control+Shift", "Hyper+K", "Control+K+L", "Control+F25", "F0",
                          "Control+Keyboard", "Control+", "Control++K", "Digit10", "Alt+é"}) {
    EXPECT_FALSE(parse_accelerator(bad).ok()) << bad;
  }
  EXPECT_EQ(keysym_for("NoSuchKey"), 0u);
}

}  // namespace
}  // namespace vantu::framework::plugins
