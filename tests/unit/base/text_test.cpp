/*
 * Checks small functions over UTF-8 text: they find control characters, read numbers, escape and
 * unescape parts of web addresses, repair broken encoding and strip white space. They are called
 * on literals, mostly from tables of input and expected result, and no state passes between the
 * tests. Many literals spell out their bytes, since the outcome depends on the encoding.
 */
#include "base/text.hpp"

#include <gtest/gtest.h>

namespace vantu::text {
namespace {

TEST(TextTest, ControlCharactersAndLineSeparatorsAreFound) {
  struct Case {
    std::string text;
    bool control;
  };
  // The rows probe the edges of the ranges: U+009F counts and U+00A0 does not, U+2028 counts and
  // U+2027 does not. The explicit length of 3 keeps the NUL, which would otherwise end the text
  // after its first letter.
  const Case cases[] = {
      {"plain name", false},
      {"한글 이름 · é", false},
      {"", false},
      {"a\nb", true},
      {"a\rb", true},
      {"a\tb", true},
      {std::string("a\0b", 3), true},
      {"a\x1b[31m", true},
      {"a\x7f", true},
      {"a\u0085b", true},
      {"a\u009fb", true},
      {"a\u00a0b", false},
      {"a\u2028b", true},
      {"a\u2029b", true},
      {"a\u2027b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_control(c.text), c.control) << c.text;
}

TEST(TextTest, DecimalNumbersTakeOnePlusAndNoOverflow) {
  // The largest 64-bit value is read, and one more gives nullopt rather than wrapping round to 0.
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"12", 12},
      {"+12", 12},
      {"0", 0},
      {"18446744073709551615", 18446744073709551615u},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-12", std::nullopt},
      {"++1", std::nullopt},
      {"12a", std::nullopt},
      {" 12", std::nullopt},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(parse_u64(in), want) << in;
}

TEST(TextTest, FormEncodingKeepsOnlyUnreservedBytes) {
  // A space turns into a plus here, so a real plus has to be escaped as %2B to stay distinct. The
  // star is kept and the tilde escaped, the reverse of percent_encode.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a&b=c", "a%26b%3Dc"},
      {"lo-fi beats", "lo-fi+beats"},
      {"AZaz09*-._", "AZaz09*-._"},
      {"날씨", "%EB%82%A0%EC%94%A8"},
      {"/~+%?#", "%2F%7E%2B%25%3F%23"},
      {std::string_view("\0\x7F\xFF", 3), "%00%7F%FF"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(form_urlencode(in), want) << in;
}

TEST(TextTest, PercentEncodingKeepsAComponentWhole) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a b&c#d", "a%20b%26c%23d"}, {"AZaz09-._~", "AZaz09-._~"}, {"x/y?z", "x%2Fy%3Fz"}, {"+*", "%2B%2A"},
      {"날", "%EB%82%A0"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(percent_encode(in), want) << in;
  // As a path segment, dots alone cannot climb.
  EXPECT_EQ(path_segment(".."), "%2E%2E");
  // A segment that is just one or two dots is escaped whole. In "../x" the escaped slash already
  // holds the text in a single segment, so its dots stay.
  EXPECT_EQ(path_segment("."), "%2E");
  EXPECT_EQ(path_segment("a..b"), "a..b");
  EXPECT_EQ(path_segment("../x"), "..%2Fx");
}

TEST(TextTest, LossyDecodingReplacesEachInvalidPartOnce) {
  // "a\xFF" and "b" are separate literals because a hex escape takes in as many hex digits as
  // follow, and b is one. After E0 the byte 80 cannot continue a sequence, so three bytes give
  // three replacements, while ED 95 is a valid start cut short and gives one.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"abc", "abc"},
      {"\xED\x95\x9C", "\xED\x95\x9C"},  // 한
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},                                                                     // a byte that never starts a sequence
      {"\xE0\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong: each byte alone
      {"\xED\x95", "\xEF\xBF\xBD"},                                              // a cut sequence is one part
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(utf8_lossy(in), want);
    // Decoding changes a text exactly when it is not valid UTF-8, so the same rows also settle
    // is_utf8.
    EXPECT_EQ(is_utf8(in), in == want);
  }
}

TEST(TextTest, TrimTakesUnicodeWhiteSpaceFromBothEnds) {
  EXPECT_EQ(trim(" \t\n http://x \r"), "http://x");
  EXPECT_EQ(trim("\xE3\x80\x80"
                 "a b"
                 "\xC2\xA0"),
            "a b");  // ideographic and no-break spaces
  EXPECT_EQ(trim("\xE3\x80\x80 "), "");
  EXPECT_EQ(trim("\xED\x95\x9C"), "\xED\x95\x9C");
}

TEST(TextTest, TrimEndAndWhiteSpaceRemovalTakeUnicodeWhiteSpace) {
  EXPECT_EQ(trim_end(" a \n\n\xE3\x80\x80"), " a");
  EXPECT_EQ(trim_end("\xE2\x80\x8B"), "\xE2\x80\x8B");  // a zero-width space is no white space
  EXPECT_EQ(remove_white_space(" 회 의\t록\xE3\x80\x80"), "회의록");
}

TEST(TextTest, PercentDecodingLeavesStrayPercentSigns) {
  EXPECT_EQ(percent_decode("%2e%2E/a%20b"), "../a b");
  // Neither "zz" nor a lone "4" makes two hex digits, so both are copied through as they stand.
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
  EXPECT_EQ(percent_decode("a%00b"), std::string("a\0b", 3));
}

TEST(TextTest, FormQueriesReadAsTheWebReadsThem) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // The empty piece between two ampersands is skipped, but "=v" is kept with an empty name and
  // "flag" with an empty value. Repeated names stay as separate pairs in their order.
  EXPECT_EQ(form_pairs("q=hello%20world&x=a+b&&flag&=v&q=%E2%9C%93"),
            (Pairs{{"q", "hello world"}, {"x", "a b"}, {"flag", ""}, {"", "v"}, {"q", "\u2713"}}));
  // The split is at the first equals sign, so the second belongs to the value.
  EXPECT_EQ(form_pairs("bad=%FF&eq=a=b"), (Pairs{{"bad", "\uFFFD"}, {"eq", "a=b"}}));
  EXPECT_TRUE(form_pairs("").empty());
}

}  // namespace
}  // namespace vantu::text
