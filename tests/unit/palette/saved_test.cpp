// Saved commands without the application: the blank rule, the fill-ins and the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/palette/saved.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::saved {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

TEST(SavedCommandsTest, BlanksFollowTheShapeRuleDistinctAndInOrder) {
  // A blank is 1 to 24 characters, starts and ends with a letter or digit, and may hold spaces or
  // marks such as "." and "·" in between. The fill-in names date, clipboard and selection are not
  // blanks, and a repeated one is listed once.
  struct Case {
    const char* body;
    std::vector<std::string> blanks;
  };
  const Case cases[] = {
      {"{a b}", {"a b"}},
      {"{x}", {"x"}},
      {"{ab }", {}},
      {"{-x}", {}},
      {"{x-}", {}},
      {"{date} {clipboard} {selection}", {}},
      {"{Date}", {"Date"}},                                          // fill-in names are compared exactly
      {"{abcdefghijklmnopqrstuvwx}", {"abcdefghijklmnopqrstuvwx"}},  // 24
      {"{abcdefghijklmnopqrstuvwxy}", {}},                           // 25
      {"{대상} 와 {v1.2/x_y·z} 그리고 {대상}", {"대상", "v1.2/x_y·z"}},
      {"{٣} {Ⅻ}", {"٣", "Ⅻ"}},  // numbers of any script
      {"{a{b}", {"b"}},         // a "{" ends the attempt and starts another
      {"{a\nb} {c}", {"c"}},    // so does a line break
      {"{a!b} {}", {}},
      {"{unclosed", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(placeholders(c.body), c.blanks) << c.body;
}

TEST(SavedCommandsTest, FillInsReplaceEveryTokenAndAskOnlyForThoseInTheText) {
  int asked_clipboard = 0;
  FillIns f;
  f.date = [] { return std::string("2024-05-02"); };
  // Counts its calls, so the test can tell that the clipboard is read only when the text holds its
  // token.
  f.clipboard = [&] {
    ++asked_clipboard;
    return std::string("clip {x}");
  };
  f.selection = [] { return std::string("sel"); };

  EXPECT_EQ(fill("{date} and {date}: {selection}", f), "2024-05-02 and 2024-05-02: sel");
  EXPECT_EQ(asked_clipboard, 0);
  EXPECT_EQ(fill("{clipboard}", f), "clip {x}");
  EXPECT_EQ(asked_clipboard, 1);
  // Tokens that are not fill-ins stay in the text with their braces, and {DATE} is one because
  // case counts.
  EXPECT_EQ(fill("{대상} {DATE}", f), "{대상} {DATE}");
}

TEST(SavedCommandsTest, StoreKeepsCommandsWithANameAndABodyAsGivenAndWritesTheWholeFile) {
  TempDir dir;
  const auto data = dir.path() / "data";  // created by the store
  // Two of the four are dropped: "2" has a blank name and "3" a blank body. An empty id is no
  // reason to drop, and " a " keeps its spaces.
  auto kept = store_saved_commands(
      data, {{"1", "회의록 정리", "{date} {대상}"}, {"2", " ", "x"}, {"3", "spaces", " \t"}, {"", " a ", "b"}});
  ASSERT_TRUE(kept.ok()) << kept.error().text();
  const std::vector<SavedCommand> expected = {{"1", "회의록 정리", "{date} {대상}"}, {"", " a ", "b"}};
  EXPECT_EQ(*kept, expected);
  // Compared byte for byte: two-space indent, members in the order id, name, body, Korean
  // unescaped and no final line break.
  EXPECT_EQ(read_file(saved_commands_path(data)),
            "[\n  {\n    \"id\": \"1\",\n    \"name\": \"회의록 정리\",\n    \"body\": \"{date} {대상}\"\n  },\n"
            "  {\n    \"id\": \"\",\n    \"name\": \" a \",\n    \"body\": \"b\"\n  }\n]");
  EXPECT_EQ(load_saved_commands(data), expected);

  // A list of the same size written over it is read afresh.
  ASSERT_TRUE(store_saved_commands(data, {{"1", "회의록 정리", "{date} {대상}"}, {"", " c ", "b"}}).ok());
  // " a " and " c " are equally long, so the file keeps its byte count and a size check alone
  // would miss the change.
  EXPECT_EQ(load_saved_commands(data)[1].name, " c ");

  // Storing no commands still writes a file, holding an empty list.
  ASSERT_TRUE(store_saved_commands(data, {}).ok());
  EXPECT_EQ(read_file(saved_commands_path(data)), "[]");
}

TEST(SavedCommandsTest, MissingOrMalformedFileReadsAsNoCommands) {
  TempDir dir;
  EXPECT_TRUE(load_saved_commands(dir.path()).empty());
  // In turn: no bytes, cut-off JSON, a missing body, a repeated member, and an object where a list
  // belongs.
  for (const char* bytes : {"", "{", R"([{"id":"1","name":"n"}])", R"([{"id":"1","name":"n","body":"b","body":"c"}])",
                            R"({"id":"1","name":"n","body":"b"})"}) {
    write_file(saved_commands_path(dir.path()), bytes);
    EXPECT_TRUE(load_saved_commands(dir.path()).empty()) << bytes;
  }
  // Member order is free and an unknown member is ignored.
  write_file(saved_commands_path(dir.path()), R"([{"body":"b","extra":1,"name":"n","id":"1"}])");
  EXPECT_EQ(load_saved_commands(dir.path()), (std::vector<SavedCommand>{{"1", "n", "b"}}));
}

TEST(SavedCommandsTest, RowsNameTheCommandToRun) {
  TempDir dir;
  ASSERT_TRUE(store_saved_commands(dir.path(), {{"7", "요약", "{clipboard} 요약해 줘"}}).ok());
  const auto items = saved_items(dir.path());
  ASSERT_EQ(items.size(), 1u);
  // The row shows the body with {clipboard} still unfilled, and "saved:" plus the id 7 ties it to
  // its command.
  EXPECT_EQ(items[0], (search::Item{"saved", "요약", "{clipboard} 요약해 줘", std::nullopt, std::nullopt, "saved:7"}));
}

}  // namespace
}  // namespace vantu::saved
