/*
 * Reads byte strings one UTF-8 sequence at a time and builds the text rules on that walk.
 * sequence_at validates and measures, decode turns a validated sequence into its code point, and
 * for_each_sequence drives both for repair and white-space removal, while the two trims call them
 * directly from either end. The percent and form functions work on single bytes instead;
 * form_pairs joins the two halves by decoding escapes first and repairing the UTF-8 afterwards. No
 * state outlives a call.
 */
#include "base/text.hpp"

#include <limits>

#include "base/unicode.hpp"

namespace vantu::text {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The length of the valid UTF-8 sequence at `at`, or 0 when it is invalid; `consumed` then tells how many bytes
// form the maximal invalid part (at least 1).
std::size_t sequence_at(std::string_view s, std::size_t at, std::size_t& consumed) {
  const auto b = static_cast<unsigned char>(s[at]);
  consumed = 1;
  if (b < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the first continuation byte
  // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    // The narrowed ranges reject what the lead byte alone cannot: after E0 or F0 a lower byte
    // would be an overlong form, after ED a higher one a surrogate, and after F4 a higher one a
    // value beyond U+10FFFF.
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    // On failure `consumed` keeps the good bytes counted so far: E2 82 at the end of the text
    // gives 0 with `consumed` 2, while E2 followed by "A" gives 1, so that the "A" is read afresh.
    if (at + k >= s.size()) return 0;
    const auto c = static_cast<unsigned char>(s[at + k]);
    if (c < lo || c > hi) return 0;
    consumed = k + 1;
    lo = 0x80;
    hi = 0xBF;
  }
  return need + 1;
}

// Needs a whole sequence that sequence_at has accepted; nothing is checked again here.
char32_t decode(std::string_view seq) {
  const auto b0 = static_cast<unsigned char>(seq[0]);
  if (seq.size() == 1) return b0;
  // The shift leaves the lead byte's payload bits: for E2 82 AC the mask is 0x0F, giving 2, then
  // 0x82, then 0x20AC.
  char32_t c = b0 & (0xFF >> (seq.size() + 1));
  for (std::size_t i = 1; i < seq.size(); ++i) c = (c << 6) | (static_cast<unsigned char>(seq[i]) & 0x3F);
  return c;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Calls fn(piece, code point) for each sequence of the text in order: a valid one with its code point, a maximal
// invalid part with none.
template <class F>
void for_each_sequence(std::string_view text, F fn) {
  std::size_t consumed = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = sequence_at(text, i, consumed);
    if (n == 0) {
      fn(text.substr(i, consumed), std::optional<char32_t>());
      // `consumed` is at least 1, so the walk moves on even through invalid bytes.
      i += consumed;
    } else {
      fn(text.substr(i, n), std::optional<char32_t>(decode(text.substr(i, n))));
      i += n;
    }
  }
}

// The start of the last sequence of a non-empty text.
std::size_t last_sequence_start(std::string_view text) {
  // Steps back over at most three continuation bytes, the most a sequence can have. The result is
  // only a candidate, which trim_end still has to validate.
  std::size_t start = text.size() - 1;
  while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return start;
}

}  // namespace

bool has_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // At the end of the text 0 stands for the next byte; it lies outside both ranges tested below.
    const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c == 0xC2 && next >= 0x80 && next <= 0x9F) return true;  // C1 controls
    if (c == 0xE2 && next == 0x80 && i + 2 < text.size()) {
      const auto last = static_cast<unsigned char>(text[i + 2]);
      if (last == 0xA8 || last == 0xA9) return true;  // U+2028, U+2029
    }
  }
  return false;
}

bool is_utf8(std::string_view bytes) {
  std::size_t consumed = 0;
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = sequence_at(bytes, i, consumed);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for_each_sequence(bytes,
                    [&](std::string_view piece, std::optional<char32_t> c) { out.append(c ? piece : kReplacement); });
  return out;
}

std::string_view trim(std::string_view text) {
  std::size_t consumed = 0;
  while (!text.empty()) {
    const std::size_t n = sequence_at(text, 0, consumed);
    // The validity test must come first, since decode relies on it. An invalid byte ends the
    // trimming just as a visible character does.
    if (n == 0 || !unicode::is_white_space(decode(text.substr(0, n)))) break;
    text.remove_prefix(n);
  }
  return trim_end(text);
}

std::string_view trim_end(std::string_view text) {
  std::size_t consumed = 0;
  while (!text.empty()) {
    const std::size_t start = last_sequence_start(text);
    const std::size_t n = sequence_at(text, start, consumed);
    // The sequence must reach exactly to the end. For "A" followed by a stray 0x80 the start is
    // the "A", whose length 1 differs from the 2 bytes left, so nothing is cut.
    if (n != text.size() - start || !unicode::is_white_space(decode(text.substr(start)))) break;
    text.remove_suffix(n);
  }
  return text;
}

std::string remove_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_sequence(text, [&](std::string_view piece, std::optional<char32_t> c) {
    // Invalid parts are copied unchanged; unlike utf8_lossy, this repairs nothing.
    if (!c || !unicode::is_white_space(*c)) out.append(piece);
  });
  return out;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Together with the loop's own step this passes all three characters. Decoded output is
        // not scanned again, so "%2541" becomes "%41" and not "A".
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> form_pairs(std::string_view query) {
  auto decode = [](std::string_view part) {
    // The plus signs must be replaced before percent-decoding; otherwise a real plus sent as "%2B"
    // would turn into a blank too.
    std::string plus(part);
    for (char& c : plus)
      if (c == '+') c = ' ';
    return utf8_lossy(percent_decode(plus));
  };
  std::vector<std::pair<std::string, std::string>> out;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (piece.empty()) continue;
    const auto eq = piece.find('=');
    // "a=b=c" gives "a" and "b=c"; a piece without "=" becomes a name with an empty value.
    out.emplace_back(decode(piece.substr(0, eq)),
                     eq == std::string_view::npos ? std::string() : decode(piece.substr(eq + 1)));
  }
  return out;
}

std::string form_urlencode(std::string_view bytes) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (char b : bytes) {
    const auto u = static_cast<unsigned char>(b);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || b == '*' || b == '-' ||
        b == '.' || b == '_') {
      out.push_back(b);
    } else if (b == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 0x0F]);
    }
  }
  return out;
}

std::string percent_encode(std::string_view bytes) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  for (char b : bytes) {
    const auto u = static_cast<unsigned char>(b);
    if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || b == '-' || b == '.' ||
        b == '_' || b == '~') {
      out.push_back(b);
    } else {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 0x0F]);
    }
  }
  return out;
}

std::string path_segment(std::string_view bytes) {
  // percent_encode leaves dots alone, so these two values need their own case; "..." is no special
  // segment and passes unchanged.
  if (bytes == "." || bytes == "..") {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) out += "%2E";
    return out;
  }
  return percent_encode(bytes);
}

std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, because the product itself could wrap. At 1844674407370955161 a
    // further 5 still fits, giving the maximum, while a 6 is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace vantu::text
