// The frontmost-window context: the record made from what the desktop reports, its label, the block appended to a
// handed-over text, and the two panels' slots.
#include <gtest/gtest.h>

#include <string>

#include "src/palette/context.hpp"

namespace vantu::context {
namespace {

// Follows a window's context from the desktop's report to the text that is handed over:
// `from_window` makes the record, `context_label` and `append_context` turn it into words, and
// `store` and `take` hold one record for each panel until it is sent. The first three are checked
// as plain input and output, the slots as a sequence of calls on one shared `Contexts`.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ContextTest, RecordKeepsNonBlankTitlesCutToTwoHundredCharactersAndDocumentPaths) {
  struct Case {
    const char* name;
    platform::FrontWindow window;
    bool trusted;
    FrontmostContext expected;
  };
  // Each "가" takes three bytes in UTF-8, so 250 of them are 750 bytes and the kept 200 are 600; a
  // cut at 200 bytes would split a character. White space includes the ideographic space U+3000.
  // Blankness only decides whether a title is kept, so "  a  " is not trimmed. Without trust, both
  // title and document are dropped even when the window reports them.
  const Case cases[] = {
      {"title and no document",
       {"Notes", "Shopping list", std::nullopt},
       true,
       {"Notes", "Shopping list", std::nullopt}},
      {"250 characters keep their first 200 (scalar values, not bytes)",
       {"Notes", repeat("가", 250), std::nullopt},
       true,
       {"Notes", repeat("가", 200), std::nullopt}},
      {"a title of white space is none",
       {"Notes", " \t\u3000", std::nullopt},
       true,
       {"Notes", std::nullopt, std::nullopt}},
      {"a blank title around text is kept as it is",
       {"Notes", "  a  ", std::nullopt},
       true,
       {"Notes", "  a  ", std::nullopt}},
      {"a file URL becomes its decoded path",
       {"Pages", "Report", "file:///home/me/My%20Report.txt"},
       true,
       {"Pages", "Report", "/home/me/My Report.txt"}},
      {"any other text stays as the window gives it",
       {"Pages", "Report", "Untitled 3"},
       true,
       {"Pages", "Report", "Untitled 3"}},
      {"a blank document is none", {"Pages", std::nullopt, "  "}, true, {"Pages", std::nullopt, std::nullopt}},
      {"without trust only the application is known",
       {"Pages", "Report", "file:///x"},
       false,
       {"Pages", std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(from_window(c.window, c.trusted), c.expected) << c.name;
}

TEST(ContextTest, LabelNamesTheWindowUnlessItIsTheApplicationItself) {
  EXPECT_EQ(palette::context_label({"Notes", "Shopping list", std::nullopt}), "Notes \u2014 Shopping list");
  // A title equal to the application's name would only say it twice.
  EXPECT_EQ(palette::context_label({"Notes", "Notes", std::nullopt}), "Notes");
  EXPECT_EQ(palette::context_label({"Notes", std::nullopt, "/x"}), "Notes");
}

// The text loses its trailing white space, U+3000 included, and keeps its leading spaces. One
// blank line then always separates the block, even after an empty text. Lines for an absent title
// or document are left out.
TEST(ContextTest, BlockFollowsTheTextWithoutItsTrailingWhiteSpace) {
  struct Case {
    std::string text;
    FrontmostContext context;
    // Switches the heading and the field names; the values are inserted unchanged.
    bool korean;
    std::string expected;
  };
  const Case cases[] = {
      {"hi \n\n",
       {"Notes", "Shopping list", std::nullopt},
       false,
       "hi\n\n[Current window]\nApp: Notes\nWindow: Shopping list"},
      {"요약해 줘\u3000",
       {"Pages", "Report", "/home/me/a.txt"},
       true,
       "요약해 줘\n\n[지금 보던 창]\n앱: Pages\n창: Report\n문서: /home/me/a.txt"},
      {"", {"Pages", std::nullopt, std::nullopt}, false, "\n\n[Current window]\nApp: Pages"},
      {"  keep leading",
       {"Pages", std::nullopt, "/d"},
       false,
       "  keep leading\n\n[Current window]\nApp: Pages\nDocument: /d"},
  };
  for (const auto& c : cases) EXPECT_EQ(palette::append_context(c.text, c.context, c.korean), c.expected) << c.text;
}

// `take` empties the slot it reads, so a context goes out with one send at most. Both slots are
// filled before the first `take`, which would expose a slot shared by the panels.
TEST(ContextTest, EachPanelsContextIsTakenOnceAndNeverByTheOtherPanel) {
  Contexts contexts;
  store(contexts, Panel::Launcher, FrontmostContext{"Notes", "A", std::nullopt});
  store(contexts, Panel::Palette, FrontmostContext{"Pages", "B", std::nullopt});

  auto launcher = take(contexts, Panel::Launcher);
  ASSERT_TRUE(launcher.has_value());
  EXPECT_EQ(launcher->app_name, "Notes");
  EXPECT_FALSE(take(contexts, Panel::Launcher).has_value()) << "a second send finds none";

  auto palette = take(contexts, Panel::Palette);
  ASSERT_TRUE(palette.has_value()) << "the launcher's sends leave the palette's slot alone";
  EXPECT_EQ(palette->app_name, "Pages");

  // A showing that reads nothing empties the slot.
  store(contexts, Panel::Palette, FrontmostContext{"Pages", std::nullopt, std::nullopt});
  // Storing nothing must overwrite the earlier record; otherwise a send would carry the window of
  // a previous showing.
  store(contexts, Panel::Palette, std::nullopt);
  EXPECT_FALSE(take(contexts, Panel::Palette).has_value());
}

}  // namespace
}  // namespace vantu::context
