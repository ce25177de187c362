// palette_query as the palette page calls it, and a run remembered through the application, on the whole
// application over the headless backend.
#include <gtest/gtest.h>

#include "src/palette/palette.hpp"
#include "tests/integration/startup/startup_fixture.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using framework::headless::CallResult;

// Every test starts the application and loads the palette's page, then calls palette_query from
// that window. Two tests go on to use the application's Palette state directly, to see what a
// returned id stands for and to record a run.
class PaletteQueryCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(app.start().ok());
    app.backend->load_page("palette", "vantu://localhost/__vantu/palette");
  }
  CallResult query(Json args) { return app.backend->call("palette", "palette_query", std::move(args)); }

  StartupApp app;
};

TEST_F(PaletteQueryCommandTest, AnswersTheCalculatorFirstAndTheWebRowLast) {
  CallResult r = query({{"query", "2^10"}});
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  ASSERT_FALSE(r.value.empty());
  // The title is the result with a thousands separator, 1024 as 1,024, and the subtitle repeats
  // the expression. Comparing the dumped text fixes the order of the keys too.
  EXPECT_EQ(r.value.front().dump(),
            R"({"id":"r0","kind":"calc","section":"calculator","title":"1,024","subtitle":"2^10 =","alt":false})");

  r = query({{"query", "g 날씨"}});
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_EQ(r.value.back()["kind"], "web");
  EXPECT_EQ(r.value.back()["title"], "Google 에서 “날씨” 검색");

  // The web row searches what it says.
  auto target = palette::resolve_id(app.app->state<palette::Palette>(), r.value.back()["id"].get<std::string>());
  ASSERT_TRUE(target.has_value());
  // The leading `g ` picks the search service and is not searched for. What remains is
  // percent-encoded as UTF-8, three bytes for each syllable: 날 gives EB 82 A0 and 씨 gives EC 94
  // A8.
  EXPECT_EQ(*target,
            palette::PaletteTarget(palette::target::Web{"https://www.google.com/search?q=%EB%82%A0%EC%94%A8"}));
}

TEST_F(PaletteQueryCommandTest, ReadsItsArgumentsWithDefaultsForAbsentAndNull) {
  struct Case {
    Json args;
    std::string first_title;  // empty: rejected
    std::string error;
  };
  // Absent and null mean the same: Korean titles and no filter. An unknown filter name also counts
  // as none, while a known one without rows gives an empty list. A value of the wrong type is
  // rejected with the argument's name and never replaced by the default.
  const Case cases[] = {
      {{{"query", ""}}, "신규 대화", ""},
      {{{"query", "  "}, {"ko", nullptr}, {"filter", nullptr}}, "신규 대화", ""},
      {{{"query", ""}, {"ko", false}}, "New chat", ""},
      {{{"query", ""}, {"filter", "nothing"}}, "신규 대화", ""},
      {{{"query", ""}, {"filter", "chat"}}, "", ""},  // no conversations yet: an empty answer
      {Json::object(), "",
       "invalid args `query` for command `palette_query`: command palette_query missing required key query"},
      {{{"query", 5}},
       "",
       "invalid args `query` for command `palette_query`: invalid type: integer `5`, expected a string"},
      {{{"query", ""}, {"ko", "yes"}},
       "",
       "invalid args `ko` for command `palette_query`: invalid type: string \"yes\", expected a boolean"},
      {{{"query", ""}, {"filter", 3}},
       "",
       "invalid args `filter` for command `palette_query`: invalid type: integer `3`, expected a string"},
  };
  for (const auto& c : cases) {
    CallResult r = query(c.args);
    if (!c.error.empty()) {
      EXPECT_EQ(r.state, CallResult::State::Rejected) << c.args.dump();
      EXPECT_EQ(r.error, c.error);
      continue;
    }
    ASSERT_EQ(r.state, CallResult::State::Resolved) << c.args.dump() << ": " << r.error;
    if (c.first_title.empty()) {
      EXPECT_EQ(r.value, Json::array()) << c.args.dump();
    } else {
      EXPECT_EQ(r.value.front()["title"], c.first_title) << c.args.dump();
    }
  }
}

TEST_F(PaletteQueryCommandTest, FollowsThePaletteSourcesOfTheSettings) {
  ASSERT_TRUE(state::update_settings(app.state(), [](state::Settings& s) {
                s.gadget.palette.apps = false;
                s.gadget.palette.calculator = false;
              }).ok());
  EXPECT_EQ(query({{"query", "x"}, {"filter", "app"}}).value, Json::array());
  for (const auto& row : query({{"query", "1+2"}}).value) EXPECT_NE(row["kind"], "calc");
}

TEST_F(PaletteQueryCommandTest, ARunIsRememberedOnTheApplicationsClock) {
  auto& palette = app.app->state<palette::Palette>();
  // Both names match `s` and Sam comes first while nothing has been picked, so Slack moving to the
  // front at the end can only be the work of the remembered run.
  palette::store_index(
      palette,
      {{{"a0", "Sam", std::nullopt, std::nullopt}, {"a1", "Slack", std::nullopt, std::nullopt}}, {}, {}, std::nullopt});
  EXPECT_EQ(query({{"query", "s"}, {"filter", "agent"}}).value.front()["id"], "a:a0");
  // This query has to come right before record_pick, which is given no query text: the run is
  // stored under what was asked last, lower-cased from `Sla` to `sla`.
  ASSERT_EQ(query({{"query", "Sla"}}).state, CallResult::State::Resolved);
  palette::record_pick(*app.app, palette::target::Agent{"a1", "Slack"}, false, std::nullopt);

  // Taken from the test's own clock and not the system's, so the written time can be compared to
  // the second.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(app.clock.wall().time_since_epoch()).count();
  EXPECT_EQ(read_file(app.home.data() / "palette-picks.json"),
            R"([{"query":"sla","key":"agent:a1","count":1,"at":)" + std::to_string(seconds) + "}]");

  // The pick made under `sla` also counts for the shorter `s`, so the agent that came second now
  // leads.
  EXPECT_EQ(query({{"query", "s"}, {"filter", "agent"}}).value.front()["id"], "a:a1");
}

}  // namespace
}  // namespace vantu::testing
