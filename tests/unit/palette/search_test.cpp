// The two matchers: the fuzzy name matcher's worked scores and the palette's stricter promotion test.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "src/palette/palette.hpp"
#include "src/palette/search.hpp"

namespace vantu {
namespace {

TEST(MatchNameTest, ScoresFollowTheGreedyWalk) {
  const std::string gap40 = "a" + std::string(40, 'x') + "b";
  struct Case {
    std::string query;
    std::string name;
    std::optional<int> score;  // none: no match
  };
  const Case cases[] = {
      {"gc", "Green Card", 45},
      {"GC", "Green Card", 45},
      {"g c", "Green Card", 45},  // white space inside the query is dropped
      {"che", "Cherry", 80},
      {"sk", "Snack", 37},
      {"am", "Active Monitor", 44},
      {"ㅋㅁ", "카메라", 55},
      {"ㅅㅌ", "시스템 설정", 39},
      {"ㅎ", "한국", 30},
      {"Gc", "gC", 55},
      {"ab", "a.b", 39},  // the full stop is no word start
      {"ab", "a-b", 49},
      {"ab", "a·b", 49},
      {"ab", "a\u3000b", 49},  // an ideographic space is white space
      {"ac", "abc", 39},
      {"ac", "ac", 55},
      {"ab", gap40, 30 + 10 - 10},          // a gap costs at most 10
      {"ß", "STRASSE", std::nullopt},       // lower-casing maps, it does not fold
      {"i\u0307", "\u0130", std::nullopt},  // İ lower-cases to two characters; one query character fits it at most
      {"\u0130", "\u0130stanbul", 30},
      {"\u0130", "i\u0307", std::nullopt},  // the sequence is compared whole, not its first character
      {"é", "CAFÉ", 10},
      {"zz", "Snack", std::nullopt},
      {"1", "l", std::nullopt},    // digits fit only themselves
      {"-", "a_b", std::nullopt},  // so does punctuation
      {"한", "ㅎ", std::nullopt},  // a syllable never fits a jamo
      {"ㄱ", "까", std::nullopt},  // ㄲ is its own initial
      {"ㄲ", "까", 30},
      {"  \t", "Snack", std::nullopt},
      {"a", "", std::nullopt},
      {"aa", "a", std::nullopt},
  };
  for (const auto& c : cases) {
    const search::Match m = search::match_name(c.query, c.name);
    EXPECT_EQ(m.matched, c.score.has_value()) << c.query << " / " << c.name;
    if (c.score) {
      EXPECT_EQ(m.score, *c.score) << c.query << " / " << c.name;
    }
  }
}

TEST(MatchNameTest, ALongPastedQueryOnlyWalksTheName) {
  const std::string pasted(200000, 'a');
  EXPECT_FALSE(search::match_name(pasted, "banana").matched);
  EXPECT_TRUE(search::match_name("aaa", "banana").matched);
}

// The bound a sieve gives is never below what the walk scores, and it is exact for the best cases: a name's start, a
// word start, adjacent characters and a query's own word-start character.
TEST(ScoreBoundTest, NeverBelowTheWalksScore) {
  const std::vector<std::string> names = {
      "Green Card", "Cherry", "Snack",   "Active Monitor", "카메라", "시스템 설정", "a.b", "a-b",   "(beta)",
      "Straße",     "İ",      "5km run", "x/y_z",          "·dot",   "abc",         "",    "lo fi", "ＡＢ"};
  const std::vector<std::string> queries = {"g",  "gc", "che", "sk", "am", "ㅋㅁ", "ㅅㅌ", "ab", "-b", "(b", "b",
                                            "ss", "ß",  "i",   "5",  "km", "zz",   "a-b",  "·d", "ｂ", "c",  "y_z"};
  for (const auto& n : names) {
    search::Sieve sieve;
    const search::Name name(n);
    sieve.add(name);
    for (const auto& q : queries) {
      const search::Pattern pattern(q);
      const search::Match m = search::match_name(pattern, name);
      const auto bound = search::score_bound(pattern, sieve);
      if (m.matched) {
        ASSERT_TRUE(bound.has_value()) << q << " / " << n;
        EXPECT_LE(m.score, *bound) << q << " / " << n;
      }
    }
  }
  auto bound_of = [](const char* q, std::initializer_list<const char*> texts) {
    search::Sieve sieve;
    for (const char* t : texts) sieve.add(search::Name(t));
    return search::score_bound(search::Pattern(q), sieve);
  };
  EXPECT_EQ(bound_of("che", {"Cherry"}), 80);
  EXPECT_EQ(bound_of("c", {"Green Card"}), 20);
  EXPECT_EQ(bound_of("c", {"Green Card", "card"}), 30);  // the best of the names
  EXPECT_EQ(bound_of("ㅋ", {"카메라"}), 30);
  EXPECT_EQ(bound_of("a-b", {"a-b"}), 30 + 35 + 25);
  EXPECT_EQ(bound_of("q", {"Green Card"}), std::nullopt);
  EXPECT_EQ(bound_of("", {"Green Card"}), std::nullopt);
}

TEST(BestMatchTest, KeepsTheFirstOfEqualScoresAndSkipsEmptyCandidates) {
  const std::vector<std::string_view> texts = {"x", "abc", "", "ac"};
  EXPECT_EQ(palette::best_match("ac", std::span(texts).first(2)), (search::Match{true, 39}));
  EXPECT_EQ(palette::best_match("ac", texts), (search::Match{true, 55}));
  EXPECT_FALSE(palette::best_match("", texts).matched);
  EXPECT_FALSE(palette::best_match("q", texts).matched);
}

TEST(TextMatchesTest, PrefixOfTheTextOrOfOneOfItsWords) {
  struct Case {
    const char* query;
    const char* text;
    bool fits;
  };
  const Case cases[] = {
      {"ch", "Green Chili", true},
      {"erry", "Cherry", false},
      {"@jo", "@joan", true},
      {"jo", "@@joan", true},
      {"@@jo", "joan", true},
      {"fi", "Wi\u2011Fi", false},  // U+2011 is no separator
      {"fi", "Wi-Fi", true},
      {"set", "System Settings · 시스템 설정", true},
      {"설정", "System Settings · 시스템 설정", true},
      {"b", "a.b", true},        // the full stop separates here
      {"b", "a\u00A0b", false},  // only U+0020 counts as a space
      {"b", "a·b", true},
      {"1", "v (1)", true},
      {"-x", "a--x", false},  // the word must start with a letter or digit
      {"  GREEN  ", "green card", true},
      {"   ", "anything", false},
      {"@", "@joan", false},
      {"ı", "I", false},  // lower-cased, not case-folded
  };
  for (const auto& c : cases) EXPECT_EQ(palette::text_matches(c.query, c.text), c.fits) << c.query << " / " << c.text;
}

}  // namespace
}  // namespace vantu
