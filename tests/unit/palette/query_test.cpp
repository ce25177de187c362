// The palette query: which rows a filter and a query give, in which sections and order, under which ids, and what
// it leaves in the palette's tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "src/palette/palette.hpp"
#include "src/palette/run.hpp"
#include "src/palette/tables.hpp"
#include "src/app/desktop_entries.hpp"
#include "src/app/settings_panes.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::palette {
namespace {

using Summary = std::tuple<std::string, std::string, std::string, std::string>;  // id, kind, section, title

// The settings application the pane rows take their icon from: looked up once per process, so set up before any
// test runs.
class DesktopEntries : public ::testing::Environment {
 public:
  // The machine's own data folders are shut out, so the only desktop entry the tests start with is
  // the one written here. The variables stay set for the whole run; GnomeWithEveryPanel changes
  // XDG_DATA_DIRS for a while and puts it back.
  void SetUp() override {
    const auto apps = dir_.path() / "applications";
    std::filesystem::create_directories(apps);
    testing::write_file(apps / "gnome-control-center.desktop", "[Desktop Entry]\nName=Settings\n");
    entry = (apps / "gnome-control-center.desktop").string();
    ::setenv("XDG_DATA_HOME", dir_.path().c_str(), 1);
    ::setenv("XDG_DATA_DIRS", "/nonexistent", 1);
  }
  static inline std::string entry;

 private:
  testing::TempDir dir_{"vantu-desktop-entries"};
};
// Runs while the program's globals are initialised, before main starts the tests. GoogleTest owns
// the object from then on, so nothing here may delete it.
const auto* const kDesktopEntries = ::testing::AddGlobalTestEnvironment(new DesktopEntries);

std::vector<Summary> summary(const std::vector<PaletteRow>& rows) {
  std::vector<Summary> out;
  for (const auto& r : rows) out.emplace_back(r.id, r.kind, r.section, r.title);
  return out;
}

// The four quick actions that take the typed text, as a query with text lists them.
std::vector<Summary> quick_rows(std::string_view query) {
  const std::pair<const char*, const char*> actions[] = {{"new-chat", "신규 대화"},
                                                         {"ask-agent", "에이전트에게 물어보기"},
                                                         {"new-routine", "신규 루틴"},
                                                         {"new-project", "신규 프로젝트"}};
  std::vector<Summary> out;
  for (const auto& [id, title] : actions) {
    // The text goes into the title whole, between curly quotes, even where a search key such as
    // "g" is cut from the web row's query.
    out.emplace_back(std::string("q:") + id, "quick", "quick", std::string(title) + " “" + std::string(query) + "”");
  }
  return out;
}

// A GNOME desktop with every settings panel installed, so the settings rows this desktop opens are offered.
class GnomeWithEveryPanel {
 public:
  GnomeWithEveryPanel() {
    for (const auto& row : settings_panes::kPaneRows) {
      // A pane without a GNOME name gets no entry, which is how the panes this desktop cannot open
      // stay missing.
      if (row.gnome.empty()) continue;
      const auto id = settings_panes::entry_id(settings_panes::Desktop::Gnome, row.gnome);
      // NoDisplay=true keeps such entries out of menus, yet they have to count as installed here,
      // or the settings rows would be missing from the tests below.
      testing::write_file(dir_.path() / "applications" / id,
                          "[Desktop Entry]\nType=Application\nName=" + std::string(row.gnome) +
                              "\nExec=gnome-control-center " + std::string(row.gnome) + "\nNoDisplay=true\n");
    }
    testing::ScopedEnv::set("XDG_CURRENT_DESKTOP", "GNOME");
    // XDG_DATA_HOME stays the environment's: the settings application's entry is there.
    testing::ScopedEnv::set("XDG_DATA_DIRS", dir_.path().c_str());
    // The index of entries may have been built under the old variables, so it needs a new scan
    // once they have changed and the files are written.
    desktop_entries::rescan();
  }
  GnomeWithEveryPanel(const GnomeWithEveryPanel&) = delete;
  GnomeWithEveryPanel& operator=(const GnomeWithEveryPanel&) = delete;

 private:
  // Members end in reverse order: the folder, then the variables, then the index is scanned again without them.
  struct RescanAtEnd {
    ~RescanAtEnd() { desktop_entries::rescan(); }
  } rescan_;
  testing::ScopedEnv env_{"XDG_CURRENT_DESKTOP", "XDG_DATA_HOME", "XDG_DATA_DIRS"};
  testing::TempDir dir_{"vantu-panels"};
};

// Fixture with an empty palette. The sources are functions that look at saved, accounts and
// signed_in when called, so a test can fill these members after the set-up and the next query sees
// them.
class PaletteQueryTest : public ::testing::Test {
 protected:
  PaletteQueryTest() {
    sources.environment = "dev";
    sources.saved_items = [this] { return saved; };
    sources.accounts = [this] { return accounts; };
    sources.signed_in_sub = [this] { return signed_in; };
  }

  std::vector<PaletteRow> run(std::string_view q, std::string_view filter = "all", bool ko = true) {
    return query(palette, sources, q, ko, filter);
  }

  // Numbers below ten get a leading zero, so the names have the same length and match "zed"
  // equally well; such rows tie on score and come in index order.
  static PaletteIndex zed_agents(int n) {
    PaletteIndex index;
    for (int i = 1; i <= n; ++i) {
      const std::string number = (i < 10 ? "0" : "") + std::to_string(i);
      index.agents.push_back({"z" + number, "Zed " + number, std::nullopt, std::nullopt});
    }
    return index;
  }

  Palette palette;
  Sources sources;
  std::vector<search::Item> saved;
  std::vector<SavedAccount> accounts;
  std::optional<std::string> signed_in;
};

TEST_F(PaletteQueryTest, EmptyAllListsQuickActionsThenRecentConversations) {
  PaletteIndex index;
  index.agents = {{"a1", "Ann", "ann", std::nullopt}};
  for (int i = 1; i <= 6; ++i) {
    PaletteConversation c{"c" + std::to_string(i), "a1", "Talk " + std::to_string(i)};
    index.conversations.push_back(c);
  }
  // From here single conversations take a special state: running, without a title, awaiting while
  // running, and owned by an agent the index does not have.
  index.conversations[1].running = true;
  index.conversations[2].title.reset();
  index.conversations[3].awaiting = true;
  index.conversations[3].running = true;
  index.conversations[4].agent_id = "gone";
  store_index(palette, index);

  const auto rows = run("   ");
  std::vector<Summary> want = {
      {"q:new-chat", "quick", "quick", "신규 대화"},        {"q:ask-agent", "quick", "quick", "에이전트에게 물어보기"},
      {"q:new-routine", "quick", "quick", "신규 루틴"},     {"q:new-project", "quick", "quick", "신규 프로젝트"},
      {"q:new-agent", "quick", "quick", "신규 에이전트"},   {"q:new-skill", "quick", "quick", "신규 스킬"},
      {"q:new-connector", "quick", "quick", "신규 커넥터"}, {"q:new-space", "quick", "quick", "신규 스페이스"},
      {"r8", "conversation", "recent", "Talk 1"},           {"r9", "conversation", "recent", "Talk 2"},
      {"r10", "conversation", "recent", "새 대화"},         {"r11", "conversation", "recent", "Talk 4"},
      {"r12", "conversation", "recent", "Talk 5"},
  };
  // The number in an id is the row's place in the list, so the first conversation after eight
  // quick actions is r8. The quick actions use up places although their ids carry names.
  EXPECT_EQ(summary(rows), want);
  EXPECT_EQ(rows[0].shortcut, "1");
  EXPECT_TRUE(rows[0].needs_agent);
  EXPECT_FALSE(rows[4].needs_agent);
  EXPECT_EQ(rows[8].subtitle, "Ann");
  EXPECT_EQ(rows[9].badge, "running");
  EXPECT_EQ(rows[10].badge, std::nullopt);
  // Both flags are set for Talk 4, and awaiting wins over running.
  EXPECT_EQ(rows[11].badge, "awaiting");
  EXPECT_EQ(rows[12].subtitle, std::nullopt);
  EXPECT_EQ(rows[8].target, PaletteTarget(target::Console{"/agents/a1/conversations/c1"}));
  EXPECT_TRUE(rows[8].alt);
  EXPECT_EQ(run("", "all", false)[10].title, "New conversation");
  // The untitled conversation is no search result.
  EXPECT_TRUE(run("새", "chat").empty());
}

TEST_F(PaletteQueryTest, RowsByFilterAndQuery) {
  PaletteIndex failed;
  failed.error = "GET /api/v1/agents?page=1&limit=200: 401 Unauthorized";
  PaletteIndex people;
  // The names are made for the cases: "zoo" starts a word in a space and in a conversation, "yz"
  // lies only inside Cyzo, and "zq" fits none of them.
  people.agents = {{"1", "Ann", "ann", "https://img/ann.png"},
                   {"2", "Bob", std::nullopt, std::nullopt},
                   {"3", "Cyzo", "cy", std::nullopt}};
  people.spaces = {{"s1", "Zoo plans", "ZP"}};
  people.conversations = {{"c1", "2", "zoom call"}};

  struct Case {
    const char* name;
    PaletteIndex index;
    const char* filter;
    const char* query;
    std::vector<Summary> want;
  };
  const std::vector<Summary> zq_quick = quick_rows("zq");
  // head is taken by value, so zq_quick can be shared by several cases without growing.
  auto with = [](std::vector<Summary> head, const std::vector<Summary>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  // Row numbers count the rows above them, whatever ids those carry: for "zoo" two top rows and
  // four quick actions put the web row at r6, and for "yz" the agent row a:3 takes the fifth
  // place, so the web row is r5. With "g 날씨" the key is cut from the web search, while "x 날씨"
  // keeps its first letter because x names no engine.
  const Case cases[] = {
      {"a failed index with no agents asks to sign in",
       failed,
       "all",
       "",
       {{"r0", "sign-in", "results", "vantu 에 로그인"}}},
      {"every agent for an empty agent query, in index order",
       people,
       "agent",
       "",
       {{"a:1", "agent", "agent", "Ann"}, {"a:2", "agent", "agent", "Bob"}, {"a:3", "agent", "agent", "Cyzo"}}},
      {"an \"@\" alone is an empty agent query",
       people,
       "agent",
       "@",
       {{"a:1", "agent", "agent", "Ann"}, {"a:2", "agent", "agent", "Bob"}, {"a:3", "agent", "agent", "Cyzo"}}},
      {"\"@\" and a slug", people, "agent", "@cy", {{"a:3", "agent", "agent", "Cyzo"}}},
      {"spaces by name or key", people, "space", "zp", {{"r0", "space", "space", "Zoo plans"}}},
      {"chat with a query searches titled conversations",
       people,
       "chat",
       "zoom",
       {{"r0", "conversation", "chat", "zoom call"}}},
      {"quick actions first when nothing reaches the top", people, "all", "zq",
       with(zq_quick, {{"r4", "web", "web", "Google 에서 “zq” 검색"}})},
      {"a word start reaches the top; the quick actions then follow the results", people, "all", "zoo",
       with({{"r0", "conversation", "top", "zoom call"}, {"r1", "space", "top", "Zoo plans"}},
            with(quick_rows("zoo"), {{"r6", "web", "web", "Google 에서 “zoo” 검색"}}))},
      {"a scattered match stays in the results", people, "all", "yz",
       with(quick_rows("yz"), {{"a:3", "agent", "results", "Cyzo"}, {"r5", "web", "web", "Google 에서 “yz” 검색"}})},
      {"an unknown filter is all", people, "xyz", "zq",
       with(zq_quick, {{"r4", "web", "web", "Google 에서 “zq” 검색"}})},
      {"filters are case-sensitive", people, "Agent", "zq",
       with(zq_quick, {{"r4", "web", "web", "Google 에서 “zq” 검색"}})},
      {"a calculation comes first", people, "all", "2^10",
       with({{"r0", "calc", "calculator", "1,024"}},
            with(quick_rows("2^10"), {{"r5", "web", "web", "Google 에서 “2^10” 검색"}}))},
      {"a search key picks the engine", people, "all", "g 날씨",
       with(quick_rows("g 날씨"), {{"r4", "web", "web", "Google 에서 “날씨” 검색"}})},
      {"an unknown key searches for the whole query", people, "all", "x 날씨",
       with(quick_rows("x 날씨"), {{"r4", "web", "web", "Google 에서 “x 날씨” 검색"}})},
      {"remote filters have no local rows", people, "artifact", "zoo", {}},
      {"file search has no local rows", people, "file", "zoo", {}},
  };
  for (const auto& c : cases) {
    // Each case replaces the index of the one before, so the failed one does not reach into the
    // later cases.
    store_index(palette, c.index);
    EXPECT_EQ(summary(run(c.query, c.filter)), c.want) << c.name;
  }
}

TEST_F(PaletteQueryTest, TopTakesThreeAndTheCutKeepsNineWithTheWebRowLast) {
  store_index(palette, zed_agents(13));
  const auto rows = run("zed");
  std::vector<Summary> want;
  // Thirteen agents match equally well: three go to the top, nine to the results and the
  // thirteenth is cut, leaving twelve.
  for (int i = 1; i <= 12; ++i) {
    const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
    want.emplace_back("a:z" + n, "agent", i <= 3 ? "top" : "results", "Zed " + n);
  }
  for (const auto& q : quick_rows("zed")) want.push_back(q);
  want.emplace_back("r16", "web", "web", "Google 에서 “zed” 검색");
  EXPECT_EQ(summary(rows), want);
  // 86 for three letters at a word start. The picks test has 30 + 6 for one letter, so the two
  // further letters bring 25 each.
  EXPECT_EQ(rows[0].score, 30 + 25 + 25 + 6);
}

TEST_F(PaletteQueryTest, OtherFiltersCutAtSixtyAndScoreEmptyQueriesByKind) {
  GnomeWithEveryPanel gnome;
  for (int i = 0; i < 20; ++i)
    saved.push_back({"saved", "note " + std::to_string(i), "body", {}, {}, "saved:" + std::to_string(i)});
  // Its last field does not begin with "saved:", so it gives no row and the count below stays at
  // twenty saved commands.
  saved.push_back({"saved", "not a saved command", "", {}, {}, "open:/x"});
  accounts = {{"s1", "e1@example.com", "Eun", "dev"}};
  const auto rows = run("", "system");
  // 20 saved commands, 8 built-in ones, 1 account and 26 panes make 55. The indexes below are the
  // edges of these blocks: 20 and 27 for the commands, 28 for the account, 29 and 54 for the
  // panes.
  ASSERT_EQ(rows.size(), 55u);
  // Saved commands (5), built-in commands (3), accounts (2), then the 26 settings panes this desktop opens (0).
  EXPECT_EQ(rows[0].kind, "saved");
  // The prefix "saved:" is cut off, so the target holds only "0".
  EXPECT_EQ(rows[0].target, PaletteTarget(target::Saved{"0"}));
  EXPECT_EQ(rows[20].kind, "command");
  EXPECT_EQ(rows[27].kind, "command");
  EXPECT_EQ(rows[28].kind, "account");
  EXPECT_EQ(rows[29].title, "Wi\u2011Fi");
  EXPECT_EQ(rows[54].title, "공유");
  for (const auto& r : rows) EXPECT_EQ(r.section, "system");
  EXPECT_EQ(rows[29].subtitle, "설정 · Wi\u2011Fi");  // GNOME's name for its settings
  EXPECT_EQ(rows[29].target,
            PaletteTarget(target::Setting{"x-apple.systempreferences:com.apple.wifi-settings-extension"}));
  // The icon is the settings application's, from the entry written by DesktopEntries, and not one
  // of the panel's own.
  EXPECT_EQ(rows[29].icon, icon_url(DesktopEntries::entry));
  EXPECT_EQ(rows[20].title, "새 작업");
  EXPECT_EQ(rows[20].subtitle, "New task");

  const auto english = run("", "system", false);
  EXPECT_EQ(english[20].title, "New task");
  EXPECT_EQ(english[29].subtitle, "Settings · Wi\u2011Fi");
}

TEST_F(PaletteQueryTest, SettingsRowsOnlyForPanesThisDesktopOpens) {
  GnomeWithEveryPanel gnome;
  // Entries for the GNOME panels are in place, so these are missing because the desktop has no
  // counterpart and not because a package is absent.
  const std::vector<std::pair<std::string, std::string>> missing = {{"siri", "Siri"},
                                                                    {"time machine", "Time Machine"},
                                                                    {"screen time", "Screen Time"},
                                                                    {"control center", "Control Center"},
                                                                    {"login items", "Login Items"},
                                                                    {"software update", "Software Update"},
                                                                    {"storage", "Storage"},
                                                                    {"passwords", "Passwords"}};
  const std::vector<std::pair<std::string, std::string>> offered = {
      {"bluetooth", "Bluetooth"}, {"keyboard", "Keyboard"}, {"sharing", "Sharing"}, {"displays", "Displays"}};
  auto has_row = [&](const std::string& query, const std::string& title) {
    // A loose match can bring other rows for the same words, so kind and exact title are compared
    // and not just whether the answer has rows.
    for (const auto& r : run(query, "system", false))
      if (r.kind == "setting" && r.title == title) return true;
    return false;
  };
  for (const auto& [query, title] : missing) EXPECT_FALSE(has_row(query, title)) << title;
  for (const auto& [query, title] : offered) EXPECT_TRUE(has_row(query, title)) << title;
  // Covers the panes in neither list as well: a row has to appear exactly when pane_offered says
  // yes, so the two cannot drift apart unnoticed.
  for (const SettingsPane& p : settings_panes()) {
    const std::string title(p.title_en);
    EXPECT_EQ(has_row(title, title), pane_offered(p.id)) << title;
  }
}

TEST_F(PaletteQueryTest, AccountRowsOfferTheOtherAccountsOfThisEnvironment) {
  // The title takes the first of these that is there: the mail address, the display name, the id,
  // as in s1, s2 and s3. s4 belongs to another environment and me is signed in, so neither gets a
  // row.
  accounts = {{"s1", "e1@example.com", "Eun", "dev"},
              {"s2", std::nullopt, "Bo", "dev"},
              {"s3", std::nullopt, std::nullopt, "dev"},
              {"s4", "p@example.com", std::nullopt, "prod"},
              {"me", "me@example.com", std::nullopt, "dev"}};
  signed_in = "me";
  std::vector<std::tuple<std::string, std::optional<std::string>, PaletteTarget>> got;
  for (const auto& r : run("switch account", "system"))
    if (r.kind == "account") got.emplace_back(r.title, r.subtitle, r.target);
  const decltype(got) want = {
      {"계정 바꾸기 — e1@example.com", "Eun", target::Account{"s1"}},
      {"계정 바꾸기 — Bo", "Bo", target::Account{"s2"}},
      {"계정 바꾸기 — s3", "", target::Account{"s3"}},
  };
  EXPECT_EQ(got, want);
}

TEST_F(PaletteQueryTest, SwitchedOffSourcesLeaveTheirRowsOut) {
  // The second field becomes the subtitle, but not where it repeats the name, as with Zotero.
  store_apps(palette, {{"Zotero", "Zotero", "/usr/share/applications/zotero.desktop"},
                       {"Zed Editor", "dev.zed.Zed", "/opt/zed.desktop"}});
  auto kinds = [](const std::vector<PaletteRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.kind);
    return out;
  };

  auto apps = run("", "app");
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps[1].subtitle, "dev.zed.Zed");
  EXPECT_EQ(apps[0].subtitle, std::nullopt);
  EXPECT_EQ(apps[0].icon, icon_url("/usr/share/applications/zotero.desktop"));
  EXPECT_TRUE(apps[0].alt);

  sources.switches.calculator = false;
  sources.switches.web = false;
  sources.switches.apps = false;
  sources.switches.settings = false;
  const auto rows = run("1+1");
  for (const auto& kind : kinds(rows)) EXPECT_TRUE(kind == "quick" || kind == "command") << kind;

  // Rows dropped by a switch still named their icons.
  run("z");
  std::lock_guard lock(palette.icons.paths_mu);
  EXPECT_EQ(palette.icons.paths,
            (std::set<std::string, std::less<>>{"/opt/zed.desktop", "/usr/share/applications/zotero.desktop"}));
}

TEST_F(PaletteQueryTest, IdsResolveUntilTheNextQueryExceptAgentsAndQuickActions) {
  store_index(palette, zed_agents(2));
  const auto first = run("1+2");
  ASSERT_EQ(first[0].id, "r0");
  EXPECT_EQ(resolve_id(palette, "r0"), PaletteTarget(target::Copy{"3"}));
  EXPECT_EQ(resolve_id(palette, "q:new-chat"), PaletteTarget(target::Quick{"new-chat"}));
  EXPECT_EQ(resolve_id(palette, "q:nope"), std::nullopt);
  // Agent ids are looked up in the index and quick actions by their names, not among the last
  // rows: z02 was not in the answer to "1+2". An id that is unknown there gives nullopt.
  EXPECT_EQ(resolve_id(palette, "a:z02"), PaletteTarget(target::Agent{"z02", "Zed 02"}));
  EXPECT_EQ(resolve_id(palette, "a:z09"), std::nullopt);

  const std::uint64_t generation = palette.generation.load();
  sources.switches.apps = false;
  // The apps switch is off, so the app filter is turned away before anything is replaced: r0 still
  // stands for the 3 of the earlier query.
  EXPECT_TRUE(run("zed", "app").empty());
  EXPECT_EQ(palette.generation.load(), generation) << "a refused filter changes nothing";
  EXPECT_EQ(resolve_id(palette, "r0"), PaletteTarget(target::Copy{"3"}));

  // This filter gives no rows either, but the query counts: the generation goes up by one and the
  // old row ids are dropped, while agent ids go on working.
  EXPECT_TRUE(run("zed", "artifact").empty());
  EXPECT_EQ(palette.generation.load(), generation + 1);
  EXPECT_EQ(resolve_id(palette, "r0"), std::nullopt);
  EXPECT_EQ(resolve_id(palette, "a:z01"), PaletteTarget(target::Agent{"z01", "Zed 01"}));
  EXPECT_EQ(stale_results_error().text(), "결과가 바뀌었어요. 다시 골라 주세요.");

  {
    // The block gives the lock back before the next run, which writes last_query itself; holding
    // it here could block the query for good.
    std::lock_guard lock(palette.last_query_mu);
    EXPECT_EQ(palette.last_query, "zed");
  }
  run("  1+3  ");
  // The same id now stands for another target, which is why an id is good only until the next
  // query. The stored query is trimmed as well.
  EXPECT_EQ(resolve_id(palette, "r0"), PaletteTarget(target::Copy{"4"}));
  std::lock_guard lock(palette.last_query_mu);
  EXPECT_EQ(palette.last_query, "1+3");
}

TEST(PaletteRowsJsonTest, KeysInOrderAndOptionalOnesLeftOut) {
  // alt is left at false and is still written, while needsAgent is left out when false. Scores and
  // targets do not go into the JSON at all.
  PaletteRow full;
  full.id = "q:new-chat";
  full.kind = "quick";
  full.section = "quick";
  full.title = "t";
  full.subtitle = "s";
  full.icon = "i";
  full.badge = "running";
  full.shortcut = "1";
  full.needs_agent = true;
  PaletteRow bare;
  bare.id = "r1";
  bare.kind = "web";
  bare.section = "web";
  bare.title = "w";
  bare.alt = true;
  EXPECT_EQ(json::dump_compact(ser_palette_rows({full, bare})),
            R"([{"id":"q:new-chat","kind":"quick","section":"quick","title":"t","subtitle":"s","icon":"i",)"
            R"("badge":"running","shortcut":"1","needsAgent":true,"alt":false},)"
            R"({"id":"r1","kind":"web","section":"web","title":"w","alt":true}])");
  EXPECT_EQ(json::dump_compact(ser_palette_rows({})), "[]");
}

// Rows that cannot reach the answer are skipped unscored; the answer must be the one scoring every row gives: the
// same rows, scores, sections and ids, the same result table and icon list. Names mix scripts, word starts, digits
// and ties; remembered picks raise rows that would otherwise fall under the cut; apps switched off still name icons.
TEST_F(PaletteQueryTest, SkippingRowsThatCannotRankGivesTheAnswerOfScoringEveryRow) {
  const std::vector<std::string> words = {"Slack", "sales",  "Design",   "desk",  "ops",  "회의록", "번역",
                                          "정리",  "a-b",    "(beta)",   "Alpha", "12",   "5km",    "lo_fi",
                                          "x/y",   "Straße", "İstanbul", "g",     "·dot", "Ops"};
  // A fixed seed makes the same names in each run, so a failing combination can be repeated. The
  // multiplication wraps at 32 bits, which unsigned arithmetic allows, and next() gives 0 to 32767
  // from the upper bits.
  std::uint32_t seed = 7;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) % 32768u; };
  auto name = [&] {
    std::string out;
    for (std::uint32_t n = 1 + next() % 3; n > 0; --n) out += (out.empty() ? "" : " ") + words[next() % words.size()];
    return out;
  };
  PaletteIndex index;
  for (int i = 0; i < 700; ++i) {
    std::optional<std::string> slug;
    // Every fourth agent has no slug and every ninth conversation no title, so rows with a missing
    // field are among those compared.
    if (i % 4 != 0) slug = "sl-" + std::to_string(i);
    index.agents.push_back({"ag" + std::to_string(i), name(), slug, std::nullopt});
  }
  for (int i = 0; i < 700; ++i) {
    PaletteConversation c{"cv" + std::to_string(i), "ag" + std::to_string(i % 700), std::nullopt};
    if (i % 9 != 0) c.title = name();
    index.conversations.push_back(std::move(c));
  }
  // "zx" fits these fifteen better than the space after them, which alone starts a word with it: "top" takes a row
  // that the cut alone would skip.
  for (int i = 0; i < 15; ++i) index.agents.push_back({"zx" + std::to_string(i), "Z X", std::nullopt, std::nullopt});
  index.spaces.push_back({"spzx", "zx", std::nullopt});
  for (int i = 0; i < 300; ++i)
    index.spaces.push_back(
        {"sp" + std::to_string(i), name(), i % 2 ? std::optional<std::string>("K" + name()) : std::nullopt});
  store_index(palette, std::move(index));
  std::vector<AppEntry> apps;
  for (int i = 0; i < 80; ++i)
    apps.push_back({name(), "app" + std::to_string(i), "/apps/" + std::to_string(i) + ".desktop"});
  store_apps(palette, std::move(apps));
  for (int i = 0; i < 40; ++i) saved.push_back({"saved", name(), "body", {}, {}, "saved:s" + std::to_string(i)});
  accounts = {{"s1", "sales@example.com", "Slack Ops", "dev"}, {"s2", std::nullopt, "Design", "dev"}};
  std::vector<Pick> picks;
  // Several of these start with the queries tried below, as "slack" does with "s" and "sl", so one
  // short query collects boosts from more than one stored query.
  const std::vector<std::string> picked = {"s", "sl", "slack", "5", "5k", "회", "ㅎ", "d", "de", "12", "a"};
  for (int i = 0; i < 120; ++i) {
    // Keys have to be spelt as recording spells them: a conversation goes by its console path, for
    // i = 5 /agents/ag5/conversations/cv5. The factor 37 spreads the agent picks over the 700
    // agents.
    const std::string key = i % 5 == 0
                                ? "console:/agents/ag" + std::to_string(i) + "/conversations/cv" + std::to_string(i)
                            : i % 5 == 1 ? "app:/apps/" + std::to_string(i % 80) + ".desktop"
                            : i % 5 == 2 ? "saved:s" + std::to_string(i % 40)
                                         : "agent:ag" + std::to_string(i * 37 % 700);
    picks.push_back({picked[i % picked.size()], key, static_cast<std::uint32_t>(1 + i % 12), i});
  }
  palette.picks = picks;

  // The scores are kept apart because the JSON does not show them; a wrong score that leaves the
  // order alone would go unseen.
  struct Answer {
    std::string rows;
    std::vector<std::int32_t> scores;
    std::vector<std::pair<std::string, PaletteTarget>> targets;
    std::set<std::string, std::less<>> icons;
  };
  auto answer = [&](std::string_view q, std::string_view filter, bool every) {
    // With the switch on every row is scored, which gives the reference; with it off rows may be
    // skipped. Both go through the same run, so the tables each leaves behind can be compared too.
    sources.score_every_row = every;
    Answer a;
    const auto rows = run(q, filter);
    a.rows = json::dump_compact(ser_palette_rows(rows));
    for (const auto& r : rows) a.scores.push_back(r.score);
    {
      std::lock_guard lock(palette.targets_mu);
      a.targets.assign(palette.targets.begin(), palette.targets.end());
      // Sorted by id, so that the comparison does not depend on the order the table holds its
      // entries in.
      std::sort(a.targets.begin(), a.targets.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    }
    std::lock_guard lock(palette.icons.paths_mu);
    a.icons = palette.icons.paths;
    return a;
  };
  // Covers single letters, both cases, digits, a calculation, Hangul initials and syllables, the
  // "@" prefix, a search key, punctuation, outer spaces and the empty query.
  const std::vector<std::string> queries = {"s",    "S",    "sl",  "slack", "5",    "1",  "12*(3+4)", "ㅎ",
                                            "ㅎㅇ", "회의", "@sl", "@",     "g 날", "e",  "a-b",      "(",
                                            "zz",   "ops",  " s ", "i",     "ss",   "zx", ""};
  // 276 combinations, two switch settings times six filters times 23 queries, each answered twice.
  for (const bool apps_on : {true, false}) {
    sources.switches.apps = apps_on;
    for (const std::string filter : {"all", "agent", "chat", "space", "app", "system"}) {
      for (const auto& q : queries) {
        const Answer every = answer(q, filter, true);
        const Answer fast = answer(q, filter, false);
        const std::string what = filter + " '" + q + "' apps " + (apps_on ? "on" : "off");
        EXPECT_EQ(fast.rows, every.rows) << what;
        EXPECT_EQ(fast.scores, every.scores) << what;
        EXPECT_TRUE(fast.targets == every.targets) << what;
        EXPECT_EQ(fast.icons, every.icons) << what;
      }
    }
  }
  // Not vacuous: the short queries fill the cut and picks reach the top.
  sources.score_every_row = false;
  // The loop ended with apps switched off, and that still holds here.
  const auto rows = run("s");
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r.section == "results"; }), 9);
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r.section == "top"; }), 3);
  // One letter at a word start scores 36 in the picks test, while a remembered run adds at least
  // 240, so 200 separates rows with a pick from rows without.
  EXPECT_GE(rows.front().score, 200);
}

}  // namespace
}  // namespace vantu::palette
