// The gadget's form encoding, shared by the gadget's modules.
#include "src/desktop/desktop.hpp"

#include "base/log.hpp"
#include "src/desktop/gadget.hpp"

namespace vantu {


// Works byte by byte, so a character beyond ASCII becomes one escape per UTF-8 byte: "가 1" gives
// "%EA%B0%80+1".
std::string gadget::form_urlencoded(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Three characters per byte is the worst case, so the string never grows while filling.
  out.reserve(bytes.size() * 3);
  for (const unsigned char c : bytes) {
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
                      c == '-' || c == '.' || c == '_';
    if (kept) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      // The high half comes first: 0xEA gives 14 and 10, "EA".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace vantu
