/*
 * Answers character questions and lower-cases text, converting between UTF-8, UTF-32 and UTF-16 as
 * needed. ICU's case mapping works on UTF-16, so for non-ASCII text the string overload of lower
 * runs decode, to_utf16, lower16, from_utf16 and encode in turn. ICU counts in int32_t, so a
 * text's length must fit that type.
 */
#include "base/unicode.hpp"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace vantu::unicode {
namespace {

// The root locale: case mapping must not follow whatever language the process runs in (Turkish dotless i).
constexpr const char* kRoot = "";

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char b) { return static_cast<unsigned char>(b) < 0x80; });
}

char ascii_lower(char b) { return b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b; }

// Lower-cases UTF-16 text with the root locale's full mapping.
std::u16string lower16(const std::u16string& in) {
  // Lower-casing can lengthen a text, as U+0130 does, so a few spare units often save the second
  // call.
  std::u16string out(in.size() + 4, u'\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = u_strToLower(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                           reinterpret_cast<const UChar*>(in.data()), static_cast<int32_t>(in.size()), kRoot, &err);
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<std::size_t>(n), u'\0');
    // On overflow `n` holds the full length needed, so the second call fits. The code must be
    // reset first, because ICU functions return at once when handed a failure.
    err = U_ZERO_ERROR;
    n = u_strToLower(reinterpret_cast<UChar*>(out.data()), n, reinterpret_cast<const UChar*>(in.data()),
                     static_cast<int32_t>(in.size()), kRoot, &err);
  }
  // If the mapping fails, the text comes back with its case unchanged.
  if (U_FAILURE(err)) return in;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::u16string to_utf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (char32_t c : decode(utf8)) {
    if (c <= 0xFFFF) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      // Characters above U+FFFF take a surrogate pair: U+1F600 becomes D83D DE00.
      out.push_back(static_cast<char16_t>(U16_LEAD(c)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }
  return out;
}

std::u32string from_utf16(const std::u16string& in) {
  std::u32string out;
  out.reserve(in.size());
  for (int32_t i = 0; i < static_cast<int32_t>(in.size());) {
    UChar32 c = 0;
    // The macro moves `i` on by one unit, or by two for a surrogate pair, which is why the loop
    // header has no step.
    U16_NEXT(in.data(), i, static_cast<int32_t>(in.size()), c);
    out.push_back(static_cast<char32_t>(c));
  }
  return out;
}

}  // namespace

bool is_alphabetic(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC);
}

bool is_numeric(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  const auto type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_letter_or_number(char32_t c) {
  return (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
}

std::u32string lower(char32_t c) {
  if (c < 0x80) return std::u32string(1, c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  // Most characters (every Hangul syllable) map to themselves: a property lookup spares the case mapping.
  if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CHANGES_WHEN_LOWERCASED)) return std::u32string(1, c);
  std::u16string one;
  if (c <= 0xFFFF) {
    one.push_back(static_cast<char16_t>(c));
  } else {
    one.push_back(static_cast<char16_t>(U16_LEAD(c)));
    one.push_back(static_cast<char16_t>(U16_TRAIL(c)));
  }
  return from_utf16(lower16(one));
}

std::string lower(std::string_view utf8) {
  if (is_ascii(utf8)) {
    std::string out(utf8);
    std::transform(out.begin(), out.end(), out.begin(), ascii_lower);
    return out;
  }
  // The whole text is mapped at once, not character by character through the other overload,
  // because ICU needs the neighbouring letters to choose the right small sigma.
  return encode(from_utf16(lower16(to_utf16(utf8))));
}

std::u32string decode(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // U8_NEXT advances `i` itself and yields a negative value for an ill-formed part.
    U8_NEXT(s, i, length, c);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

char32_t first_scalar(std::string_view utf8) {
  if (utf8.empty()) return 0;
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  int32_t i = 0;
  UChar32 c = 0;
  // No UTF-8 sequence is longer than four bytes, so the cap loses nothing and keeps the length
  // within int32_t for a text of any size.
  U8_NEXT(s, i, static_cast<int32_t>(std::min<std::size_t>(utf8.size(), 4)), c);
  return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // For U+20AC the three bytes come out as E2, 82 and AC.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

std::string encode(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) append_utf8(out, c);
  return out;
}

std::size_t count_scalars(std::string_view utf8) {
  // Counts the bytes that are not continuation bytes, as each character has exactly one: "é" is C3
  // A9 and counts once.
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char b) { return (static_cast<unsigned char>(b) & 0xC0) != 0x80; }));
}

std::string_view first_scalars(std::string_view utf8, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
    // The cut waits for the start of the character after the last one wanted, so that one keeps
    // its continuation bytes. For "aéb" and `n` 2 it falls at index 3, before the "b".
    if (seen == n) return utf8.substr(0, i);
    ++seen;
  }
  return utf8;
}

}  // namespace vantu::unicode
