/*
 * Checks lower casing, character classes and the passage between UTF-8 and text held as scalar
 * values. Lower casing a single character gives a string, since one may become two, and the form
 * that takes a whole text also looks at neighbouring letters. Bytes that are not valid UTF-8 come
 * out as U+FFFD instead of causing an error.
 */
#include "base/unicode.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace vantu::unicode {
namespace {

TEST(UnicodeTest, LowerCasesWithTheFullRootMapping) {
  EXPECT_EQ(lower(U'A'), U"a");
  EXPECT_EQ(lower(U'\u0130'), U"i\u0307");  // one character becomes two
  // Alone, a capital sigma gets the ordinary small form; the word below shows the final form at
  // its end.
  EXPECT_EQ(lower(U'\u03A3'), U"\u03C3");
  EXPECT_EQ(lower(U'한'), U"한");
  EXPECT_EQ(lower(U'\U00010400'), U"\U00010428");  // outside the first plane

  EXPECT_EQ(lower("ABC def"), "abc def");
  EXPECT_EQ(lower("İSTANBUL"), "i\xCC\x87stanbul");
  EXPECT_EQ(lower("ΟΔΟΣ"), "οδος");  // a final sigma in a word
  EXPECT_EQ(lower("Ä\xFF"), "ä\xEF\xBF\xBD");
  EXPECT_EQ(lower(""), "");
}

TEST(UnicodeTest, Properties) {
  // U+0345 is a combining mark: it counts as alphabetic, yet is_letter_or_number refuses it.
  for (char32_t c : {U'a', U'Z', U'é', U'한', U'ㅎ', U'ß', U'\u0345'})
    EXPECT_TRUE(is_alphabetic(c)) << static_cast<std::uint32_t>(c);
  for (char32_t c : {U'1', U'-', U' ', U'\u2011', U'·'})
    EXPECT_FALSE(is_alphabetic(c)) << static_cast<std::uint32_t>(c);
  for (char32_t c : {U'0', U'٣', U'Ⅻ', U'½'}) EXPECT_TRUE(is_numeric(c)) << static_cast<std::uint32_t>(c);
  for (char32_t c : {U'a', U'.', U'一'}) EXPECT_FALSE(is_numeric(c)) << static_cast<std::uint32_t>(c);
  for (char32_t c : {U'a', U'Z', U'가', U'ß', U'٣', U'Ⅻ', U'²'})
    EXPECT_TRUE(is_letter_or_number(c)) << static_cast<std::uint32_t>(c);
  for (char32_t c : {U' ', U'_', U'-', U'\u00B7', U'.', U'/', U'!', U'\u3000', U'\u0345'})
    EXPECT_FALSE(is_letter_or_number(c)) << static_cast<std::uint32_t>(c);
  for (char32_t c : {U'\t', U'\r', U' ', U'\u0085', U'\u00A0', U'\u2000', U'\u200A', U'\u3000', U'\u205F'})
    EXPECT_TRUE(is_white_space(c)) << static_cast<std::uint32_t>(c);
  for (char32_t c : {U'\u200B', U'\u2011', U'a', U'\uFEFF'})
    EXPECT_FALSE(is_white_space(c)) << static_cast<std::uint32_t>(c);
}

TEST(UnicodeTest, CountsAndCutsByScalarValue) {
  EXPECT_EQ(decode("a한\xF0\x9F\x98\x80"), U"a한\U0001F600");
  EXPECT_EQ(decode("a\xFF"
                   "b"),
            U"a\uFFFDb");
  EXPECT_EQ(encode(U"a한\U0001F600"), "a한\xF0\x9F\x98\x80");
  EXPECT_EQ(first_scalar("한국"), U'한');
  EXPECT_EQ(first_scalar("\xFF"), U'\uFFFD');
  // Empty text gives NUL, not the replacement character.
  EXPECT_EQ(first_scalar(""), U'\0');

  // The eight bytes, 1 + 3 + 4, hold three characters, and a cut at 2 keeps the first four bytes.
  EXPECT_EQ(count_scalars("a한\xF0\x9F\x98\x80"), 3u);
  EXPECT_EQ(first_scalars("a한\xF0\x9F\x98\x80", 2), "a한");
  EXPECT_EQ(first_scalars("a한", 5), "a한");
  EXPECT_EQ(first_scalars("a한", 0), "");
}

}  // namespace
}  // namespace vantu::unicode
