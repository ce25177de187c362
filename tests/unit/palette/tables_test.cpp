// Search prefixes, search addresses and the fixed tables' texts.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "src/palette/tables.hpp"

namespace vantu::palette {
namespace {

// Runs the search prefix path end to end: a query is split into an engine and its terms, then the
// terms are filled into that engine's URL template. The key matches in either case and only as a
// whole word, and terms that are blank after trimming give no prefix. Later tests pin the template
// filling alone and the fixed tables by size, index and exact bytes.
TEST(SearchPrefixTest, KeyThenTermsOfAKnownEngine) {
  struct Case {
    const char* query;
    const char* engine;  // nullptr: no prefix
    const char* terms;
    const char* url;
  };
  const Case cases[] = {
      {"G 날씨", "Google", "날씨", "https://www.google.com/search?q=%EB%82%A0%EC%94%A8"},
      {"yt  lo-fi beats", "YouTube", "lo-fi beats", "https://www.youtube.com/results?search_query=lo-fi+beats"},
      {"n a&b=c", "네이버", "a&b=c", "https://search.naver.com/search.naver?query=a%26b%3Dc"},
      {"GH vantu", "GitHub", "vantu", "https://github.com/search?q=vantu"},
      {"w 서울", "Wikipedia", "서울", "https://ko.wikipedia.org/w/index.php?search=%EC%84%9C%EC%9A%B8"},
      {"map 강남역 카페", "Google 지도", "강남역 카페",
       "https://www.google.com/maps/search/%EA%B0%95%EB%82%A8%EC%97%AD+%EC%B9%B4%ED%8E%98"},
      {"g \u3000x\u3000", "Google", "x", "https://www.google.com/search?q=x"},
      {"map", nullptr, nullptr, nullptr},
      {"map    ", nullptr, nullptr, nullptr},
      {"github cats", nullptr, nullptr, nullptr},
      {"x cats", nullptr, nullptr, nullptr},
      {"g\tcats", nullptr, nullptr, nullptr},  // only U+0020 ends the key
      {"", nullptr, nullptr, nullptr},
  };
  // Rows with a null engine stop at the continue, so their null terms and url are never compared.
  for (const auto& c : cases) {
    const auto prefix = parse_search_prefix(c.query);
    ASSERT_EQ(prefix.has_value(), c.engine != nullptr) << c.query;
    if (!prefix) continue;
    EXPECT_EQ(prefix->engine->name, c.engine) << c.query;
    EXPECT_EQ(prefix->terms, c.terms) << c.query;
    EXPECT_EQ(fill_search_template(prefix->engine->url_template, prefix->terms), c.url) << c.query;
  }
}

TEST(SearchPrefixTest, FillsEveryPlaceholder) {
  // Both {q} marks are replaced and the lone "{" at the end is copied as it stands.
  EXPECT_EQ(fill_search_template("{q}/a?q={q}&r={", "x y"), "x+y/a?q=x+y&r={");
  EXPECT_EQ(fill_search_template("plain", "x"), "plain");
}

TEST(TablesTest, TextsAreKeptByteForByte) {
  // The sizes are asserted first because the checks below index up to the last entry, such as pane
  // 33 of 34.
  ASSERT_EQ(quick_actions().size(), 8u);
  ASSERT_EQ(palette_commands().size(), 8u);
  ASSERT_EQ(settings_panes().size(), 34u);
  ASSERT_EQ(search_engines().size(), 6u);
  // The literal is split because a hex escape takes in as many hex digits as follow: unsplit, the
  // F of "Fi" would become part of \x91.
  EXPECT_EQ(settings_panes()[0].title_ko,
            "Wi\xE2\x80\x91"
            "Fi");
  EXPECT_EQ(settings_panes()[0].title_en,
            "Wi\xE2\x80\x91"
            "Fi");
  EXPECT_EQ(settings_panes()[17].id, "com.apple.Battery-Settings.extension*BatteryPreferences");
  EXPECT_EQ(settings_panes()[33].keywords, "백업 backup");
  EXPECT_EQ(quick_actions()[0].shortcut, "1");
  EXPECT_EQ(quick_actions()[3].shortcut, "");
  EXPECT_EQ(palette_commands()[7].title_en, "Copy text from the screen");
  for (std::string_view id : {"new-chat", "ask-agent", "new-routine", "new-project"}) EXPECT_TRUE(takes_text(id));
  EXPECT_FALSE(takes_text("new-agent"));
  EXPECT_EQ(conversation_path("a1", "c9"), "/agents/a1/conversations/c9");
}

}  // namespace
}  // namespace vantu::palette
