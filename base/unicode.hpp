#pragma once
// Unicode properties and case mapping (ICU underneath) and work on scalar values: texts that count, cut or match
// by character, never by byte.

#include <cstddef>
#include <string>
#include <string_view>

namespace vantu::unicode {

// The White_Space property: tab to carriage return, space, U+0085, U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029,
// U+202F, U+205F and U+3000.
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The Alphabetic property.
bool is_alphabetic(char32_t c);
// General category Nd, Nl or No.
bool is_numeric(char32_t c);
// General category L or N: what a pattern's \p{L} and \p{N} match (combining marks, unlike is_alphabetic, are not).
bool is_letter_or_number(char32_t c);

// The full lower-case mapping of one character: it may be several (U+0130 becomes "i" and U+0307).
std::u32string lower(char32_t c);
// The full lower-case mapping of a whole text (final sigma included). Invalid UTF-8 becomes U+FFFD first.
std::string lower(std::string_view utf8);

// The scalar values of a text; each invalid part becomes U+FFFD.
std::u32string decode(std::string_view utf8);
// The first scalar value of a text (U+FFFD when it starts with an invalid part, 0 when it is empty).
char32_t first_scalar(std::string_view utf8);
void append_utf8(std::string& out, char32_t c);
std::string encode(std::u32string_view chars);

// The number of scalar values of a valid UTF-8 text.
std::size_t count_scalars(std::string_view utf8);
// The first `n` scalar values of a valid UTF-8 text (the whole text when it is shorter).
std::string_view first_scalars(std::string_view utf8, std::size_t n);

}  // namespace vantu::unicode
