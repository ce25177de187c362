// Remembered picks: the boost a query gives rows run before, the recording of runs and palette-picks.json.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "src/palette/palette.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::palette {
namespace {

namespace fs = std::filesystem;

// Fixture with an index of three agents and a folder of its own for the picks file. Rows carry ids
// such as a:x, while picks name the same agent agent:x.
class PicksTest : public ::testing::Test {
 protected:
  PicksTest() {
    PaletteIndex index;
    index.agents = {{"x", "Slack Lab", std::nullopt, std::nullopt},
                    {"y", "Slate", std::nullopt, std::nullopt},
                    {"c", "Cyzo", std::nullopt, std::nullopt}};
    store_index(palette, index);
    sources.data_dir = dir.path();
  }

  // An empty list counts as loaded too: the picks then have a value, and a query does not go to
  // the file for them.
  void set_picks(std::vector<Pick> picks) {
    std::lock_guard lock(palette.picks_mu);
    palette.picks = std::move(picks);
  }
  std::vector<Pick> picks() {
    std::lock_guard lock(palette.picks_mu);
    return palette.picks.value_or(std::vector<Pick>{});
  }
  std::optional<PaletteRow> row(const std::vector<PaletteRow>& rows, std::string_view id) {
    for (const auto& r : rows)
      if (r.id == id) return r;
    return std::nullopt;
  }
  // What the picks add to the Slack agent's score for a query.
  std::int32_t boost_for(std::string_view q) {
    // The same query runs with and without the picks and the scores are subtracted, so no base
    // score has to be known. The picks must have been set before, as *saved needs a value; -1
    // stands for a row missing from either answer.
    auto picked = row(query(palette, sources, q, true, "agent"), "a:x");
    const auto saved = palette.picks;
    set_picks({});
    auto plain = row(query(palette, sources, q, true, "agent"), "a:x");
    set_picks(*saved);
    if (!picked || !plain) return -1;
    return picked->score - plain->score;
  }
  void record(const PaletteTarget& target, std::string last_query, bool alt = false,
              std::optional<std::string> text = std::nullopt, std::int64_t now = 100) {
    {
      // record_pick takes the query from palette.last_query, so writing it here replaces a real
      // search. The lock ends with the block, before record_pick reads the field.
      std::lock_guard lock(palette.last_query_mu);
      palette.last_query = std::move(last_query);
    }
    record_pick(palette, dir.path(), target, alt, text, now);
  }

  testing::TempDir dir{"vantu-picks"};
  Palette palette;
  Sources sources;
};

TEST_F(PicksTest, QueriesThatStartARememberedQueryRaiseItsRow) {
  const Pick slack_sla{"sla", "agent:x", 1, 1};
  struct Case {
    std::vector<Pick> picks;
    const char* query;
    std::int32_t boost;
  };
  // The counts of the row's matching picks are added up, and the boost is 200 + 40 * count, at
  // most 600: a count of 1 gives 240, 2 + 3 gives 400, and 11 would give 640 and is held at 600. A
  // stored "sl" does not start with "sla", so there only the 3 counts, for 320. A zero count gives
  // nothing, not 200, and two counts of 4294967295 still end at 600.
  const Case cases[] = {
      {{slack_sla}, "S", 240},
      {{slack_sla}, "sl", 240},
      {{slack_sla}, "SLA", 240},
      {{slack_sla}, "  sla ", 240},
      {{slack_sla}, "slab", 0},
      {{slack_sla}, "la", 0},  // inside the stored query, not at its start
      {{{"sla", "agent:x", 11, 1}}, "sla", 600},
      {{{"sla", "agent:x", 15, 1}}, "sla", 600},
      {{{"sl", "agent:x", 2, 1}, {"slack", "agent:x", 3, 1}}, "s", 400},
      {{{"sl", "agent:x", 2, 1}, {"slack", "agent:x", 3, 1}}, "sla", 320},
      {{{"sla", "agent:y", 4, 1}}, "sla", 0},  // another row's pick
      {{{"sla", "agent:x", 4294967295u, 1}, {"sla", "agent:x", 4294967295u, 2}}, "s", 600},
      {{{"sla", "agent:x", 0, 1}}, "s", 0},
  };
  for (const auto& c : cases) {
    set_picks(c.picks);
    EXPECT_EQ(boost_for(c.query), c.boost) << c.query;
  }
}

TEST_F(PicksTest, OnlyABoostLiftsAScatteredMatchToTheTop) {
  auto section_of_cyzo = [&] { return row(query(palette, sources, "yz", true, "all"), "a:c")->section; };
  set_picks({});
  EXPECT_EQ(section_of_cyzo(), "results");
  // A single remembered run adds 240, which is enough to move the row from the results to the top.
  set_picks({{"yz", "agent:c", 1, 1}});
  EXPECT_EQ(section_of_cyzo(), "top");
}

TEST_F(PicksTest, RecordingCountsRowsRunAfterANonEmptyQuery) {
  const PaletteTarget agent = target::Agent{"x", "Slack"};
  struct Case {
    const char* name;
    PaletteTarget target;
    std::string last_query;
    bool alt;
    std::optional<std::string> text;
    std::vector<Pick> want;
  };
  // Queries are trimmed and lower-cased before they are stored; "İ" becomes i followed by U+0307.
  // The ideographic space U+3000 counts as blank, and the stray byte in the file path becomes
  // U+FFFD, which keeps the key valid UTF-8. Copies, web searches, quick actions and sign-in leave
  // no pick.
  const Case cases[] = {
      {"a plain run", agent, "  Sla ", false, std::nullopt, {{"sla", "agent:x", 1, 100}}},
      {"a blank text is no text", agent, "sla", false, " \u3000", {{"sla", "agent:x", 1, 100}}},
      {"the alternate action", agent, "sla", true, std::nullopt, {}},
      {"a text handed to the agent", agent, "sla", false, "hello", {}},
      {"after an empty query", agent, "   ", false, std::nullopt, {}},
      {"a copy", target::Copy{"3"}, "1+2", false, std::nullopt, {}},
      {"a web search", target::Web{"https://x"}, "x", false, std::nullopt, {}},
      {"a quick action", target::Quick{"new-chat"}, "x", false, std::nullopt, {}},
      {"sign-in", target::SignIn{}, "x", false, std::nullopt, {}},
      {"a settings pane",
       target::Setting{"x-apple.systempreferences:a"},
       "Wi",
       false,
       std::nullopt,
       {{"wi", "setting:x-apple.systempreferences:a", 1, 100}}},
      {"a file path that is not UTF-8",
       target::File{"/tmp/a\xFF"},
       "A",
       false,
       std::nullopt,
       {{"a", "file:/tmp/a\xEF\xBF\xBD", 1, 100}}},
      {"an upper-case query", target::Account{"s"}, "İ", false, std::nullopt, {{"i\u0307", "account:s", 1, 100}}},
  };
  for (const auto& c : cases) {
    set_picks({});
    record(c.target, c.last_query, c.alt, c.text);
    EXPECT_EQ(picks(), c.want) << c.name;
  }

  set_picks({});
  record(agent, "sla", false, std::nullopt, 100);
  record(target::Console{"/spaces/1"}, "sla", false, std::nullopt, 150);
  // "SLA" is the same pair as "sla": the count goes to 2 and the time to 200, but the entry keeps
  // its place in front of the console's.
  record(agent, "SLA", false, std::nullopt, 200);
  const std::vector<Pick> want = {{"sla", "agent:x", 2, 200}, {"sla", "console:/spaces/1", 1, 150}};
  EXPECT_EQ(picks(), want);
  EXPECT_EQ(read_picks(dir.path()), want);
}

TEST_F(PicksTest, TheThreeHundredAndFirstPairDropsTheOldest) {
  std::vector<Pick> full;
  // 7919 and 300 share no factor, so the times run through 1000 to 1299 once each, in shuffled
  // order, and there is exactly one oldest pair to drop.
  for (int i = 0; i < 300; ++i) full.push_back({"q" + std::to_string(i), "agent:x", 1, 1000 + (i * 7919) % 300});
  set_picks(full);
  record(target::Agent{"y", "Slate"}, "new", false, std::nullopt, 5000);
  const auto kept = picks();
  ASSERT_EQ(kept.size(), 300u);
  EXPECT_EQ(kept.front(), (Pick{"new", "agent:y", 1, 5000}));
  for (std::size_t i = 1; i < kept.size(); ++i) EXPECT_GE(kept[i - 1].at, kept[i].at);
  EXPECT_EQ(kept.back().at, 1001);  // 1000 was the oldest

  // Below the cap new pairs go to the end and nothing is re-sorted.
  set_picks({{"b", "agent:x", 1, 9}, {"a", "agent:x", 1, 1}});
  // The new pair's 5 lies between 9 and 1, so a sort would put it in the middle.
  record(target::Agent{"y", "Slate"}, "c", false, std::nullopt, 5);
  EXPECT_EQ(picks().back().query, "c");
  EXPECT_EQ(picks().front().query, "b");
}

TEST_F(PicksTest, TheFileIsReadWholeOrNotAtAll) {
  // Unknown keys, surrounding blanks and a negative last number are accepted. A count has to be a
  // whole number that fits 32 unsigned bits, so -1, 1.5 and 4294967296 are refused, as are a
  // repeated key, text after the array and a byte order mark.
  const std::pair<const char*, std::vector<Pick>> cases[] = {
      {"[]", {}},
      {R"([{"query":"a","key":"agent:x","count":2,"at":5,"extra":[1]}])", {{"a", "agent:x", 2, 5}}},
      {" [{\"query\":\"a\",\"key\":\"k\",\"count\":1,\"at\":-5}]\n", {{"a", "k", 1, -5}}},
      {R"({"query":"a","key":"agent:x","count":2,"at":5})", {}},
      {R"([{"query":"a","key":"agent:x","count":2,"at":5}] x)", {}},
      {R"([{"query":"a","key":"agent:x","count":2}])", {}},
      {R"([{"query":"a","key":"agent:x","count":-1,"at":5}])", {}},
      {R"([{"query":"a","key":"agent:x","count":4294967296,"at":5}])", {}},
      {R"([{"query":"a","key":"agent:x","count":1.5,"at":5}])", {}},
      {R"([{"query":"a","query":"b","key":"k","count":1,"at":5}])", {}},
      {"\xEF\xBB\xBF[]", {}},
      {"", {}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_picks(text), want) << text;
  EXPECT_TRUE(read_picks(std::nullopt).empty());
  EXPECT_TRUE(read_picks(dir.path() / "missing").empty());
  fs::create_directories(dir.path() / "folder" / "palette-picks.json");
  EXPECT_TRUE(read_picks(dir.path() / "folder").empty());
}

TEST_F(PicksTest, TheFileIsReadOnceAndNeverForAnEmptyQuery) {
  testing::write_file(dir.path() / "palette-picks.json", R"([{"query":"sla","key":"agent:x","count":1,"at":1}])");
  query(palette, sources, "", true, "agent");
  // An empty query leaves picks without a value, which is how the palette tells not yet read from
  // read and empty.
  EXPECT_FALSE(palette.picks.has_value());
  query(palette, sources, "s", true, "agent");
  EXPECT_EQ(picks().size(), 1u);
  testing::write_file(dir.path() / "palette-picks.json", "[]");
  // The file now holds no picks, yet the 240 is still there: what was read first stays in force.
  // Without the pick the row scores 36.
  EXPECT_EQ(row(query(palette, sources, "s", true, "agent"), "a:x")->score, 30 + 6 + 240);
}

TEST_F(PicksTest, RecordingWritesACompactOwnerOnlyFile) {
  // A leftover temporary file with mode 0644 must not pass its mode on: the finished file has to
  // be 0600.
  testing::write_file(dir.path() / "palette-picks.tmp", "left over");
  ::chmod((dir.path() / "palette-picks.tmp").c_str(), 0644);
  record(target::Agent{"x", "Slack"}, "sla");
  const auto file = dir.path() / "palette-picks.json";
  EXPECT_EQ(testing::read_file(file), R"([{"query":"sla","key":"agent:x","count":1,"at":100}])");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(dir.path() / "palette-picks.tmp"));

  // Without a data folder the picks live in memory only.
  Palette memory_only;
  {
    std::lock_guard lock(memory_only.last_query_mu);
    memory_only.last_query = "x";
  }
  record_pick(memory_only, std::nullopt, target::Agent{"x", "Slack"}, false, std::nullopt, 1);
  std::lock_guard lock(memory_only.picks_mu);
  EXPECT_EQ(memory_only.picks->size(), 1u);
}

TEST_F(PicksTest, ConcurrentRecordingsLeaveAReadableFileWithEveryCount) {
  {
    std::lock_guard lock(palette.last_query_mu);
    palette.last_query = "sla";
  }
  constexpr int kRuns = 40;
  auto runs = [&](PaletteTarget target) {
    for (int i = 0; i < kRuns; ++i) record_pick(palette, dir.path(), target, false, std::nullopt, i);
  };
  std::thread a(runs, target::Agent{"x", "Slack"});
  std::thread b(runs, target::Agent{"y", "Slate"});
  a.join();
  b.join();
  const auto stored = read_picks(dir.path());
  // An unguarded read, change and write would lose counts or mix two writes in the file; a file
  // that cannot be parsed reads as empty and fails this size check.
  ASSERT_EQ(stored.size(), 2u);
  for (const Pick& p : stored) EXPECT_EQ(p.count, static_cast<std::uint32_t>(kRuns)) << p.key;
}

}  // namespace
}  // namespace vantu::palette
