/*
 * Translates between Qt key codes and key names by treating a code as modifier bits plus a base
 * key. Letters, digits and F1 to F24 are computed; other keys come from one table that both
 * directions search, so a new entry serves both.
 */
#include "base/qt_keys.hpp"

#include <array>

namespace vantu::qt_keys {

namespace {
struct QtKey {
  std::string_view code;
  std::int32_t qt;
};
// The size must equal the number of entries: a spare slot would have an empty name and code 0, and
// text() would then accept a code made of modifiers alone.
constexpr std::array<QtKey, 27> kQtKeys{{
    {"Space", 0x20},
    {"Escape", 0x01000000},
    {"Tab", 0x01000001},
    {"Backspace", 0x01000003},
    {"Enter", 0x01000004},
    {"Insert", 0x01000006},
    {"Delete", 0x01000007},
    {"PrintScreen", 0x01000009},
    {"Home", 0x01000010},
    {"End", 0x01000011},
    {"ArrowLeft", 0x01000012},
    {"ArrowUp", 0x01000013},
    {"ArrowRight", 0x01000014},
    {"ArrowDown", 0x01000015},
    {"PageUp", 0x01000016},
    {"PageDown", 0x01000017},
    {"Backquote", 0x60},
    {"Minus", 0x2d},
    {"Equal", 0x3d},
    {"BracketLeft", 0x5b},
    {"BracketRight", 0x5d},
    {"Backslash", 0x5c},
    {"Semicolon", 0x3b},
    {"Quote", 0x27},
    {"Comma", 0x2c},
    {"Period", 0x2e},
    {"Slash", 0x2f},
}};
constexpr std::int32_t kQtShift = 0x02000000, kQtControl = 0x04000000, kQtAlt = 0x08000000, kQtMeta = 0x10000000;
// Wider than the four modifiers above: it also covers 0x20000000 and 0x40000000, which text()
// drops without naming them.
constexpr std::int32_t kQtModifierMask = 0x7e000000;
constexpr std::int32_t kQtF1 = 0x01000030;
}  // namespace

std::optional<std::string> text(std::int32_t code) {
  std::string out;
  if (code & kQtControl) out += "Control+";
  if (code & kQtAlt) out += "Alt+";
  if (code & kQtShift) out += "Shift+";
  if (code & kQtMeta) out += "Super+";
  // For example, 0x0c000056 adds "Control+" and "Alt+", leaves 0x56, which is 'V', and gives
  // "Control+Alt+KeyV".
  const std::int32_t key = code & ~kQtModifierMask;
  if (key >= 'A' && key <= 'Z') return out + "Key" + static_cast<char>(key);
  if (key >= '0' && key <= '9') return out + "Digit" + static_cast<char>(key);
  if (key >= kQtF1 && key < kQtF1 + 24) return out + "F" + std::to_string(key - kQtF1 + 1);
  for (const auto& k : kQtKeys)
    if (k.qt == key) return out + std::string(k.code);
  return std::nullopt;
}

std::optional<std::int32_t> code(std::uint8_t modifiers, std::string_view key) {
  std::int32_t out = 0;
  if (modifiers & 1) out |= kQtShift;
  if (modifiers & 2) out |= kQtControl;
  if (modifiers & 4) out |= kQtAlt;
  if (modifiers & 8) out |= kQtMeta;
  if (key.size() == 4 && key.starts_with("Key")) return out | key[3];
  if (key.size() == 6 && key.starts_with("Digit")) return out | key[5];
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
    int n = 0;
    // A non-digit turns n to -1 for the remaining characters, so the range check fails. "F12"
    // gives 12 and so kQtF1 + 11.
    for (char c : key.substr(1)) n = (c >= '0' && c <= '9' && n >= 0) ? n * 10 + (c - '0') : -1;
    if (n >= 1 && n <= 24) return out | (kQtF1 + n - 1);
  }
  for (const auto& k : kQtKeys)
    if (k.code == key) return out | k.qt;
  return std::nullopt;
}

}  // namespace vantu::qt_keys
