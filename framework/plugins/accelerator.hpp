#pragma once
// Keyboard chords as the application writes them: modifiers and one key joined by "+", for example
// "Alt+Space", "Control+Super+KeyV", "CmdOrCtrl+Shift+M", "F5", "CmdOrCtrl+=". Keys are W3C key codes
// ("KeyV", "Digit1", "Backquote") or the plain character or name ("V", "1", "`", "Space").

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vantu::framework::plugins {

enum Modifier : std::uint8_t {
  kModShift = 1,
  kModControl = 2,
  kModAlt = 4,
  kModSuper = 8,
};

struct Accelerator {
  std::uint8_t modifiers = 0;
  std::string code;  // the key's W3C code: "KeyV", "Digit1", "Space", "F5", "Equal", …

  // Canonical text: modifiers in the order Control, Alt, Shift, Super, then the code.
  std::string text() const;
  friend bool operator==(const Accelerator&, const Accelerator&) = default;
};

// Modifier names are case-insensitive; "CmdOrCtrl" (and its long forms) is Control on this platform.
Result<Accelerator> parse_accelerator(std::string_view text);

// The X11 keysym of a key code, or 0 when the code names no key we know.
std::uint32_t keysym_for(std::string_view code);

}  // namespace vantu::framework::plugins
