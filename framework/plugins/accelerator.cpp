/*
 * Turns shortcut text such as "CmdOrCtrl+Shift+N" into a set of modifier bits and one canonical
 * key code, and maps that code to an X11 keysym. parse_accelerator splits the text at plus signs,
 * passes every token but the last to modifier() and the last to key_code(). Spelling and case are
 * settled there, so text() and keysym_for() work on canonical codes; keysym_for() compares them
 * case-sensitively.
 */
#include "framework/plugins/accelerator.hpp"

#include <X11/keysym.h>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace vantu::framework::plugins {

namespace {

// Folds ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// An empty result means the token is no modifier. parse_accelerator relies on it both ways:
// earlier tokens must be modifiers and the last one must not be.
std::optional<std::uint8_t> modifier(std::string_view token) {
  const std::string t = lower(token);
  if (t == "shift") return kModShift;
  if (t == "control" || t == "ctrl") return kModControl;
  if (t == "alt" || t == "option") return kModAlt;
  if (t == "super" || t == "cmd" || t == "command" || t == "meta") return kModSuper;
  // These names mean Control here, whereas a plain cmd or command means Super.
  if (t == "cmdorctrl" || t == "cmdorcontrol" || t == "commandorctrl" || t == "commandorcontrol") return kModControl;
  return std::nullopt;
}

struct KeyInfo {
  std::string_view code;
  std::uint32_t keysym;
  char character;  // the character that names this key on its own, or 0
};

// A typed + finds Plus; the numpad keys have no character of their own and are reached by name.
constexpr std::array kNamedKeys = {
    KeyInfo{"Space", XK_space, ' '},
    KeyInfo{"Escape", XK_Escape, 0},
    KeyInfo{"Enter", XK_Return, 0},
    KeyInfo{"Tab", XK_Tab, 0},
    KeyInfo{"Backspace", XK_BackSpace, 0},
    KeyInfo{"Delete", XK_Delete, 0},
    KeyInfo{"Insert", XK_Insert, 0},
    KeyInfo{"Home", XK_Home, 0},
    KeyInfo{"End", XK_End, 0},
    KeyInfo{"PageUp", XK_Page_Up, 0},
    KeyInfo{"PageDown", XK_Page_Down, 0},
    KeyInfo{"ArrowUp", XK_Up, 0},
    KeyInfo{"ArrowDown", XK_Down, 0},
    KeyInfo{"ArrowLeft", XK_Left, 0},
    KeyInfo{"ArrowRight", XK_Right, 0},
    KeyInfo{"PrintScreen", XK_Print, 0},
    KeyInfo{"Backquote", XK_grave, '`'},
    KeyInfo{"Minus", XK_minus, '-'},
    KeyInfo{"Equal", XK_equal, '='},
    KeyInfo{"Plus", XK_plus, '+'},
    KeyInfo{"BracketLeft", XK_bracketleft, '['},
    KeyInfo{"BracketRight", XK_bracketright, ']'},
    KeyInfo{"Backslash", XK_backslash, '\\'},
    KeyInfo{"Semicolon", XK_semicolon, ';'},
    KeyInfo{"Quote", XK_apostrophe, '\''},
    KeyInfo{"Comma", XK_comma, ','},
    KeyInfo{"Period", XK_period, '.'},
    KeyInfo{"Slash", XK_slash, '/'},
    KeyInfo{"NumpadAdd", XK_KP_Add, 0},
    KeyInfo{"NumpadSubtract", XK_KP_Subtract, 0},
    KeyInfo{"NumpadMultiply", XK_KP_Multiply, 0},
    KeyInfo{"NumpadDivide", XK_KP_Divide, 0},
    KeyInfo{"NumpadDecimal", XK_KP_Decimal, 0},
    KeyInfo{"NumpadEnter", XK_KP_Enter, 0},
};

// Other names people write for the named keys, X keysym names and the desktops' key names among them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 18> kAliases = {{
    {"print", "PrintScreen"},
    {"grave", "Backquote"},
    {"quoteleft", "Backquote"},
    {"apostrophe", "Quote"},
    {"page_up", "PageUp"},
    {"page_down", "PageDown"},
    {"ins", "Insert"},
    {"pgdown", "PageDown"},
    {"kp_enter", "NumpadEnter"},
    {"esc", "Escape"},
    {"return", "Enter"},
    {"del", "Delete"},
    {"up", "ArrowUp"},
    {"down", "ArrowDown"},
    {"left", "ArrowLeft"},
    {"right", "ArrowRight"},
    {"pgup", "PageUp"},
    {"pgdn", "PageDown"},
}};

bool is_digits(std::string_view s) {
  // Empty text is refused explicitly, as the loop below would let it through; callers go on to
  // std::stoi, which throws when there are no digits.
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// The canonical code of a key token, or nothing.
std::optional<std::string> key_code(std::string_view token) {
  if (token.size() == 1) {
    char c = token[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c >= 'A' && c <= 'Z') return std::string("Key") + c;
    if (c >= '0' && c <= '9') return std::string("Digit") + c;
    for (const auto& k : kNamedKeys)
      if (k.character == c) return std::string(k.code);
    return std::nullopt;
  }
  const std::string t = lower(token);
  for (const auto& k : kNamedKeys)
    if (lower(k.code) == t) return std::string(k.code);
  for (const auto& [alias, code] : kAliases)
    if (alias == t) return std::string(code);
  // Canonical codes are accepted as input too, in any case, so what text() writes can be parsed
  // again.
  if (t.size() == 4 && t.starts_with("key") && t[3] >= 'a' && t[3] <= 'z')
    return std::string("Key") + static_cast<char>(t[3] - 'a' + 'A');
  if (t.size() == 6 && t.starts_with("digit") && t[5] >= '0' && t[5] <= '9') return "Digit" + t.substr(5);
  if (t.size() == 7 && t.starts_with("numpad") && t[6] >= '0' && t[6] <= '9') return "Numpad" + t.substr(6);
  // At most three characters means at most two digits, so std::stoi cannot overflow. F05 becomes
  // F5, while F0 and F25 are refused.
  if (t.size() >= 2 && t[0] == 'f' && is_digits(t.substr(1)) && t.size() <= 3) {
    int n = std::stoi(t.substr(1));
    if (n >= 1 && n <= 24) return "F" + std::to_string(n);
  }
  return std::nullopt;
}

}  // namespace

std::string Accelerator::text() const {
  // The fixed order makes equal shortcuts read the same: shift+ctrl+a is written
  // Control+Shift+KeyA. The plus key appears as Plus, so it cannot be mistaken for a separator.
  std::string out;
  if (modifiers & kModControl) out += "Control+";
  if (modifiers & kModAlt) out += "Alt+";
  if (modifiers & kModShift) out += "Shift+";
  if (modifiers & kModSuper) out += "Super+";
  return out + code;
}

Result<Accelerator> parse_accelerator(std::string_view text) {
  // Trim; a trailing "+" after a "+" is the plus key itself ("Control++").
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) return Error("empty shortcut");
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  // i runs one past the last character so that the final token is also cut off.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '+') {
      // In "Control++" the second + sits at i = start = 8 and ends the text, so it becomes the key
      // token; "Control+++" is refused as malformed.
      if (i == start && i < text.size()) {  // empty token: "+" is the key when it ends the text
        if (i + 1 == text.size()) {
          tokens.push_back(text.substr(i, 1));
          break;
        }
        return Error("malformed shortcut: " + std::string(text));
      }
      // A text ending in a single +, such as "Control+", adds no token here; Control is then the
      // last token and is refused for lack of a key.
      if (i > start) tokens.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  Accelerator acc;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const bool last = i + 1 == tokens.size();
    if (!last) {
      auto m = modifier(tokens[i]);
      if (!m) return Error("unknown modifier in shortcut " + std::string(text) + ": " + std::string(tokens[i]));
      acc.modifiers |= *m;
      continue;
    }
    if (modifier(tokens[i])) return Error("shortcut has no key: " + std::string(text));
    auto code = key_code(tokens[i]);
    if (!code) return Error("unknown key in shortcut " + std::string(text) + ": " + std::string(tokens[i]));
    acc.code = *code;
  }
  if (acc.code.empty()) return Error("shortcut has no key: " + std::string(text));
  return acc;
}

std::uint32_t keysym_for(std::string_view code) {
  // Letters give the lower-case keysyms, which are consecutive: KeyC is XK_a + 2, that is XK_c.
  // Shift stays in the modifiers.
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
    return XK_a + static_cast<std::uint32_t>(code[3] - 'A');
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
    return XK_0 + static_cast<std::uint32_t>(code[5] - '0');
  if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9')
    return XK_KP_0 + static_cast<std::uint32_t>(code[6] - '0');
  if (code.size() >= 2 && code[0] == 'F' && is_digits(code.substr(1)) && code.size() <= 3) {
    int n = std::stoi(std::string(code.substr(1)));
    if (n >= 1 && n <= 24) return XK_F1 + static_cast<std::uint32_t>(n - 1);
  }
  for (const auto& k : kNamedKeys)
    if (k.code == code) return k.keysym;
  // Zero, X11's NoSymbol, tells the caller that the code is not one that key_code() produces.
  return 0;
}

}  // namespace vantu::framework::plugins
