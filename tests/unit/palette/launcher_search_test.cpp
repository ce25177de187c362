// The launcher's rows without the application: ranking the console's items, the built-ins and the saved
// commands; the records the console and the page send; where the window goes on a monitor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/palette/launcher.hpp"

namespace vantu {
namespace {

using launcher::Row;
using search::Item;

// Checks the launcher's logic as plain function calls: ranking a query over the console's items,
// the built-in commands and the saved ones, writing rows as JSON, reading items and runs back, and
// placing the window on a monitor. The console's items live in a `SearchIndex` filled by
// `replace_items`, while saved commands are passed in with each search. The small builders here
// make items with just the fields a test needs.
Item item(std::string kind, std::string title, std::optional<std::string> path = std::nullopt) {
  return Item{std::move(kind), std::move(title), std::nullopt, std::move(path), std::nullopt, std::nullopt};
}
// A saved command is told by its `command`, "saved:" followed by its id; it has no path.
Item saved(std::string id, std::string name) {
  return Item{"saved", std::move(name), "본문", std::nullopt, std::nullopt, "saved:" + id};
}
std::vector<std::string> titles(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.item.title);
  return out;
}

// Scores decide first, and equal scores leave the candidates in the order they were gathered, with
// the console's items ahead of the saved commands. The expected lists depend on that, so an
// unstable sort would break them.
TEST(LauncherSearchTest, MatchesTitlesOnlyWithTheCommandBonusAndKeepsTheCandidatesOrderOnEqualScores) {
  search::SearchIndex index;
  search::replace_items(index, {item("saved", "회의록"), item("conversation", "회의록 정리", "/c/1")});
  const std::vector<Item> saved_rows = {saved("s1", "회의록")};

  EXPECT_TRUE(launcher::search(index, " \t ", saved_rows).empty());
  EXPECT_TRUE(launcher::search(index, "settings", saved_rows).empty()) << "the English subtitles are not searched";

  auto rows = launcher::search(index, "설", saved_rows);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0].item, launcher::command_item("settings", "설정", "Settings"));
  // Taken from `match_name` rather than written as a number, so that a change to the matcher's
  // scale leaves this test alone; the 5 is the bonus for a command.
  EXPECT_EQ(rows[0].score, search::match_name("설", "설정").score + 5);
  EXPECT_EQ(titles(rows), (std::vector<std::string>{"설정", "이 컴퓨터 설정"}));

  // A console item of kind "saved" scores as a saved command does, and comes first.
  rows = launcher::search(index, "회의록", saved_rows);
  // Asserted because the lines below index up to the third row.
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].item.kind, "saved");
  // Title and kind are the same in the first two rows, so the missing `command` is what shows that
  // this one came from the index.
  EXPECT_EQ(rows[0].item.command, std::nullopt);
  EXPECT_EQ(rows[1].item.command, "saved:s1");
  EXPECT_EQ(rows[0].score, rows[1].score);
  EXPECT_EQ(rows[2].item.title, "회의록 정리");
}

TEST(LauncherSearchTest, KeepsTheEightBestAndAnEmptyIndexStillFindsBuiltInsAndSavedCommands) {
  search::SearchIndex index;
  std::vector<Item> many;
  // Every third title starts with the word, which gives ten of the thirty: plan 0, 3, 6 and so on
  // to 27. With eight rows kept, the last is plan 21.
  for (int i = 0; i < 30; ++i) many.push_back(item("space", (i % 3 == 0 ? "plan " : "a plan ") + std::to_string(i)));
  search::replace_items(index, many);
  auto rows = launcher::search(index, "plan", {});
  ASSERT_EQ(rows.size(), launcher::kMaxRows);
  // The ten that start with the word score highest; the first eight of them, in their order.
  EXPECT_EQ(titles(rows), (std::vector<std::string>{"plan 0", "plan 3", "plan 6", "plan 9", "plan 12", "plan 15",
                                                    "plan 18", "plan 21"}));

  search::replace_items(index, {});
  // `replace_items` drops what was there before, so a query that matched the old titles now finds
  // nothing.
  EXPECT_EQ(titles(launcher::search(index, "a plan", {})), std::vector<std::string>{});
  EXPECT_EQ(titles(launcher::search(index, "새", {saved("s", "새 메모")})),
            (std::vector<std::string>{"새 작업", "새 메모"}));
}

// The query is the initial consonants of the title's first two syllables, which the matcher
// accepts.
TEST(LauncherSearchTest, RowsCarryAllSevenKeysWithNullForWhatIsAbsent) {
  search::SearchIndex index;
  search::replace_items(index, {item("conversation", "회의록", "/agents/1/conversations/2")});
  const auto rows = launcher::search(index, "ㅎㅇ", {});
  ASSERT_FALSE(rows.empty());
  // Comparing the dumped text fixes the order of the keys as well as their values, and shows
  // absent fields written as null rather than left out.
  EXPECT_EQ(json::dump_compact(launcher::rows_json(rows)[0]),
            R"({"kind":"conversation","title":"회의록","subtitle":null,"path":"/agents/1/conversations/2",)"
            R"("altPath":null,"command":null,"score":55})");
}

TEST(LauncherSearchTest, ReadsItemsAndRuns) {
  struct ItemCase {
    const char* json;
    std::string error;  // empty: read
  };
  const ItemCase items[] = {
      {R"({"kind":"space","title":"t","subtitle":null,"path":"/s/1","altPath":"/s/1/new","command":"x","extra":1})",
       ""},
      {R"({"kind":"space"})", "missing field `title`"},
      {R"({"kind":"space","title":5})", "invalid type: integer `5`, expected a string"},
      {R"({"kind":"space","title":"t","path":false})", "invalid type: boolean `false`, expected a string"},
  };
  for (const auto& c : items) {
    SCOPED_TRACE(c.json);
    auto read = search::item_from_json(json::Node(*json::parse(c.json)));
    EXPECT_EQ(read.ok() ? "" : read.error().text(), c.error);
  }
  // Relies on the full record being the first case of the table. A null subtitle reads as absent,
  // and the unknown key "extra" is ignored.
  const Item full = *search::item_from_json(json::Node(*json::parse(items[0].json)));
  EXPECT_EQ(full, (Item{"space", "t", std::nullopt, "/s/1", "/s/1/new", "x"}));

  using Kind = launcher::Run::Kind;
  struct RunCase {
    const char* json;
    std::optional<launcher::Run> run;
    std::string error;
  };
  // A run has one text beside its kind: the path for `open` and `copy-link`, the id for `command`.
  // A key that belongs to another kind is ignored, as the first case shows.
  const RunCase runs[] = {
      {R"({"kind":"open","path":"/a","id":"ignored"})", launcher::Run{Kind::Open, "/a"}, ""},
      {R"({"kind":"command","id":"new-task"})", launcher::Run{Kind::Command, "new-task"}, ""},
      {R"({"kind":"copy-link","path":"/s/7"})", launcher::Run{Kind::CopyLink, "/s/7"}, ""},
      {R"({"kind":"open"})", std::nullopt, "missing field `path`"},
      {R"({"path":"/a"})", std::nullopt, "missing field `kind`"},
      {R"({"kind":"launch","path":"/a"})", std::nullopt,
       "unknown variant `launch`, expected one of `open`, `command`, `copy-link`"},
      {R"("open")", std::nullopt, "invalid type: string \"open\", expected internally tagged enum Run"},
  };
  for (const auto& c : runs) {
    SCOPED_TRACE(c.json);
    auto read = launcher::run_from_json(json::Node(*json::parse(c.json)));
    if (c.run) {
      ASSERT_TRUE(read.ok()) << read.error().text();
      EXPECT_EQ(*read, *c.run);
    } else {
      // Asserted before the error is read, since a successful read has none.
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().text(), c.error);
    }
  }
}

// The expected points are logical, so the monitor's physical figures are divided by its scale
// first. Monitor b becomes 1440 wide and starts at 1440; centring leaves (1440 - 680) / 2 = 380 on
// the left, and 900 / 4 = 225 above. Monitor c shows that the full height counts, not the 1040 of
// the second size: 1080 / 4 = 270, added to its top edge at 100. A negative origin is carried
// through in the same way.
TEST(LauncherPlaceTest, CentresAcrossTheMonitorAQuarterDown) {
  struct Case {
    framework::Monitor monitor;
    framework::LogicalPosition at;
  };
  const Case cases[] = {
      {{"a", {0, 0}, {1440, 900}, 1.0, {0, 0}, {1440, 900}}, {380, 225}},
      {{"b", {2880, 0}, {2880, 1800}, 2.0, {2880, 0}, {2880, 1800}}, {1440 + 380, 225}},
      {{"c", {-1920, 100}, {1920, 1080}, 1.0, {-1920, 100}, {1920, 1040}}, {-1920 + 620, 100 + 270}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.monitor.name);
    EXPECT_EQ(launcher::place_on(c.monitor), c.at);
  }
}

}  // namespace
}  // namespace vantu
