// The palette's reading of the service's answers: index records, avatar addresses, remote kinds and rows, the
// short failure text, routing preferences and answers, the agent list, and the desktop search items.
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "src/palette/route.hpp"
#include "src/palette/spotlight.hpp"
#include "src/palette/vantu.hpp"

namespace vantu::palette {
namespace {

json::Value parse(std::string_view text) { return json::Value::parse(text); }

TEST(ServiceRecordsTest, AgentsKeepTheirOrderAndSkipWhatCannotBeShown) {
  // Ten entries go in and five come out. The shown name falls back from name to slug to id, and an
  // empty string counts as missing: "c" has the name "" and shows as "s-c". An entry is dropped
  // when its id is missing, empty or not a string, when its status is exactly "deleted", or when
  // it is no object.
  const auto agents = vantu::agent_records(parse(R"([
    {"id": "a", "slug": "s-a"},
    {"id": "b"},
    {"id": "c", "name": "", "slug": "s-c"},
    {"id": "", "name": "no id"},
    {"name": "no id at all"},
    {"id": "d", "name": "Gone", "status": "deleted"},
    {"id": "e", "name": "Kept", "status": "Deleted"},
    {"id": 7, "name": "numeric id"},
    "not an object",
    {"id": "f", "name": "Fiona", "avatar_url": "/f.png", "slug": ""}
  ])"));
  struct Want {
    std::string id, name;
    std::optional<std::string> slug, avatar;
  };
  const std::vector<Want> want = {{"a", "s-a", "s-a", std::nullopt},
                                  {"b", "b", std::nullopt, std::nullopt},
                                  {"c", "s-c", "s-c", std::nullopt},
                                  {"e", "Kept", std::nullopt, std::nullopt},
                                  {"f", "Fiona", std::nullopt, "/f.png"}};
  // Stops the test on a wrong count, since the loop below indexes both lists by the same i.
  ASSERT_EQ(agents.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(agents[i].id, want[i].id) << i;
    EXPECT_EQ(agents[i].name, want[i].name) << i;
    EXPECT_EQ(agents[i].slug, want[i].slug) << i;
    // The avatar is still the raw "/f.png" here; joining it to the platform address is the work of
    // avatar_url.
    EXPECT_EQ(agents[i].avatar, want[i].avatar) << i;
  }
  EXPECT_TRUE(vantu::agent_records(parse(R"({"items": []})")).empty()) << "not a list";
}

TEST(ServiceRecordsTest, ConversationsAndSpacesNeedTheirRequiredMembers) {
  // A conversation needs both id and agent_id, so the last two entries are dropped. The title is
  // optional and stays empty when absent; no other text takes its place at this stage.
  const auto conversations = vantu::conversation_records(parse(R"([
    {"id": "c1", "agent_id": "A", "title": "T", "last_run_status": "running", "awaiting_input": true},
    {"id": "c2", "agent_id": "B", "last_run_status": "Running", "awaiting_input": "true"},
    {"id": "c3"},
    {"agent_id": "A"}
  ])"));
  ASSERT_EQ(conversations.size(), 2u);
  EXPECT_EQ(conversations[0].title, "T");
  EXPECT_TRUE(conversations[0].running);
  EXPECT_TRUE(conversations[0].awaiting);
  EXPECT_EQ(conversations[1].title, std::nullopt);
  EXPECT_FALSE(conversations[1].running) << "only \"running\" exactly";
  EXPECT_FALSE(conversations[1].awaiting) << "only the JSON true";

  // A space without a name is dropped, where an agent would fall back to its id. An empty key
  // reads as no key.
  const auto spaces = vantu::space_records(parse(R"([{"id": "s1", "name": "One", "key": "K"}, {"id": "s2"},
                                                     {"id": "s3", "name": "Three", "key": ""}])"));
  ASSERT_EQ(spaces.size(), 2u);
  EXPECT_EQ(spaces[0].key, "K");
  EXPECT_EQ(spaces[1].id, "s3");
  EXPECT_EQ(spaces[1].key, std::nullopt);
}

TEST(AvatarTest, OwnAddressesStayAndOthersAreGenerated) {
  // The part shared by the generated addresses. What follows is the seed: the slug, or the name
  // when there is no slug, then "-" and the djb2 hash of that same text in hex.
  const std::string generated = std::string(vantu::kAvatarService) + "/9.x/bottts-neutral/svg?seed=";
  struct Case {
    const char* name;
    std::optional<std::string> avatar;
    std::optional<std::string> slug;
    std::string agent_name;
    std::string platform;
    std::string want;
  };
  // The last row shows the order of steps: the hash is taken from the raw "a b&c#d", and the text
  // is percent-encoded for the address. Left raw, "&" would end the query value and "#" would
  // start a fragment.
  const Case cases[] = {
      {"https kept", "https://x/a.png", "s", "N", "https://p", "https://x/a.png"},
      {"http kept", "http://x/a.png", "s", "N", "https://p", "http://x/a.png"},
      {"a leading slash joins the platform address once", "/a.png", "s", "N", "https://p//", "https://p/a.png"},
      {"upper-case scheme is not an address", "HTTPS://x/a.png", "abc", "N", "https://p", generated + "abc-b885c8b"},
      {"a relative path: generated from the slug", "a.png", "abc", "N", "https://p", generated + "abc-b885c8b"},
      {"none and no slug: from the name", std::nullopt, std::nullopt, "abc", "https://p", generated + "abc-b885c8b"},
      {"the seed is one query value", std::nullopt, "a b&c#d", "N", "",
       generated + "a%20b%26c%23d-" + vantu::djb2_hex("a b&c#d")},
  };
  for (const auto& c : cases) {
    PaletteAgent agent{"id", c.agent_name, c.slug, c.avatar};
    EXPECT_EQ(vantu::avatar_url(agent, c.platform), c.want) << c.name;
  }
}

TEST(AvatarTest, HashRunsOverUtf16Units) {
  // Starting at 5381, each unit does h × 33 + unit: 177670 after "a", 5863208 after "b", 193485963
  // after "c", which is b885c8b in hex.
  EXPECT_EQ(vantu::djb2_hex("abc"), "b885c8b");
  // With no units to add, the start value itself comes out.
  EXPECT_EQ(vantu::djb2_hex(""), "1505");  // 5381
  // U+1F600 is the pair D83D DE00: ((5381 × 33 + 0xD83D) × 33 + 0xDE00) mod 2^32.
  EXPECT_EQ(vantu::djb2_hex("\U0001F600"), "762822");
  // One UTF-16 unit means one step. Hashing the three UTF-8 bytes of this syllable would take
  // three steps and give another seed, and so another picture.
  EXPECT_EQ(vantu::djb2_hex("가"), "361a5");  // 5381 × 33 + 0xAC00
}

TEST(RemoteTest, FiltersChooseKindsAndCacheKeys) {
  struct Case {
    std::string filter, query;
    std::optional<std::string> kind;
    std::string key;  // when there is a kind
  };
  // "chat" and "all" search remotely from two characters on, so "a" asks for nothing. Skills,
  // projects and connectors are fetched whatever the query and share one cache key per kind.
  // Artifacts put the query into the key even when it is empty, hence "artifact:". The other
  // filters have no remote kind, and filter names are case-sensitive.
  const Case cases[] = {
      {"chat", "a", std::nullopt, ""},           {"chat", "ab", "search", "search:ab"},
      {"all", "회의", "search", "search:회의"},  {"all", "", std::nullopt, ""},
      {"skill", "", "skill", "skill"},           {"skill", "web", "skill", "skill"},
      {"project", "x", "project", "project"},    {"connector", "mail", "connector", "connector"},
      {"artifact", "", "artifact", "artifact:"}, {"artifact", "a b", "artifact", "artifact:a b"},
      {"agent", "ab", std::nullopt, ""},         {"space", "ab", std::nullopt, ""},
      {"app", "ab", std::nullopt, ""},           {"file", "ab", std::nullopt, ""},
      {"system", "ab", std::nullopt, ""},        {"Skill", "ab", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    const auto kind = vantu::remote_kind(c.filter, c.query);
    EXPECT_EQ(kind, c.kind) << c.filter << " " << c.query;
    // A cache key exists only for a kind, so the empty keys in the table are never compared.
    if (kind) {
      EXPECT_EQ(vantu::cache_key(*kind, c.query), c.key) << c.filter << " " << c.query;
    }
  }
}

TEST(RemoteTest, BuildersReadTheirRows) {
  // Only agent A is known. Z, used below, is left out on purpose to reach the case where an
  // agent's name cannot be found.
  const std::vector<PaletteAgent> agents = {{"A", "에이전트 A", std::nullopt, std::nullopt}};
  using Rows = std::vector<RemoteRow>;
  // The third field is the snippet, else the agent's name, else nothing: c1 has "S", c2 falls back
  // to agent A's name and c3 has neither. A missing or empty title becomes a dash. Without an
  // agent_id there is no path to build, so c4 is dropped.
  EXPECT_EQ(vantu::conversation_hit_rows(parse(R"([
      {"conversation_id": "c1", "agent_id": "A", "title": "T", "snippet": "S"},
      {"conversation_id": "c2", "agent_id": "A"},
      {"conversation_id": "c3", "agent_id": "Z", "title": ""},
      {"conversation_id": "c4"}])"),
                                         agents),
            (Rows{{"T", "/agents/A/conversations/c1", "S", "conversation"},
                  {"\u2014", "/agents/A/conversations/c2", "에이전트 A", "conversation"},
                  {"\u2014", "/agents/Z/conversations/c3", std::nullopt, "conversation"}}));
  // The title is display_name, else name. k3 has neither and is dropped, as is the entry without a
  // skill_id.
  EXPECT_EQ(vantu::skill_rows(parse(R"([
      {"skill_id": "k1", "skill": {"display_name": "Web", "name": "web", "category": "research"}},
      {"skill_id": "k2", "skill": {"name": "pdf"}},
      {"skill_id": "k3", "skill": {}},
      {"skill": {"name": "no id"}}])")),
            (Rows{{"Web", "/resources/skills/k1", "research", "skill"},
                  {"pdf", "/resources/skills/k2", std::nullopt, "skill"}}));
  EXPECT_EQ(vantu::project_rows(parse(R"([{"name": "P", "agent_id": "A"}, {"name": "no agent"}])"), agents[0]),
            (Rows{{"P", "/agents/A", "에이전트 A", "project"}}));
  // Only the date part of updated_at is shown: "2024-05-01T10:00:00Z" becomes "2024-05-01".
  // Without a timestamp the row stays and the field is empty.
  EXPECT_EQ(
      vantu::artifact_rows(parse(R"([{"id": "f1", "filename": "r.pdf", "updated_at": "2024-05-01T10:00:00Z"},
                                           {"id": "f2", "filename": "n.md"}, {"filename": "no id"}])")),
      (Rows{{"r.pdf", "/outputs/f1", "2024-05-01", "artifact"}, {"n.md", "/outputs/f2", std::nullopt, "artifact"}}));
  // The map goes from type id to shown name, taking display_name before name. A repeated id
  // overwrites the earlier entry, so t1 ends as "later wins".
  const auto names = vantu::connection_type_names(parse(R"([{"id": "t1", "display_name": "메일"},
      {"id": "t2", "name": "chat"}, {"id": "t1", "name": "later wins"}, {"name": "no id"}])"));
  EXPECT_EQ(names, (std::map<std::string, std::string>{{"t1", "later wins"}, {"t2", "chat"}}));
  // Looks up each connection_type_id in the map built above. An unknown type only loses the third
  // field, but a connector without a display_name is dropped even though its type t2 is known.
  EXPECT_EQ(vantu::connector_rows(parse(R"([{"display_name": "Mail", "connection_type_id": "t1"},
      {"display_name": "Odd", "connection_type_id": "unknown"}, {"connection_type_id": "t2"}])"),
                                  names),
            (Rows{{"Mail", "/resources/connectors", "later wins", "connector"},
                  {"Odd", "/resources/connectors", std::nullopt, "connector"}}));
  EXPECT_TRUE(vantu::skill_rows(parse(R"({"data": []})")).empty()) << "not a list";
}

TEST(RemoteTest, ShortFailureTextKeepsTheLastPart) {
  struct Case {
    std::string chain, want;
  };
  // The text after the last ": " is kept unless it is itself a request such as "GET
  // /api/v1/artifacts?limit=50"; then, or with no separator, the fixed text is used. The cut at 40
  // counts characters, not bytes: the last row keeps one Korean syllable and 39 x, which is 42
  // bytes.
  const Case cases[] = {
      {"GET /api/v1/me/skills: 401 Unauthorized", "401 Unauthorized"},
      {"GET /api/v1/ai/conversations/search?q=ab&limit=20", "request failed"},
      {"outer: GET /api/v1/artifacts?limit=50", "request failed"},
      {"no separator at all", "request failed"},
      {"GET x: " + std::string(50, 'e'), std::string(40, 'e')},
      {"GET x: " + std::string(45, 'x').replace(0, 3, "한"), "한" + std::string(39, 'x')},
  };
  for (const auto& c : cases) EXPECT_EQ(vantu::short_failure_text(c.chain), c.want) << c.chain;
}

TEST(RouteTest, PreferencesFallBackMemberByMember) {
  struct Case {
    const char* name;
    const char* answer;
    route::RoutePrefs want;
  };
  const route::RoutePrefs defaults;
  // Each member is judged alone, so a bad one does not discard its neighbours, and in the excluded
  // list only the 3 is skipped. Empty strings differ by member: an empty default_agent_id reads as
  // none, while an empty on_unsure is kept as given.
  const Case cases[] = {
      {"no agent_route", R"({})", defaults},
      {"agent_route not an object", R"({"agent_route": []})", defaults},
      {"all members", R"({"agent_route": {"default_agent_id": "E", "on_unsure": "default", "min_confidence": 1,
                                          "excluded_agent_ids": ["A", 3, "B"]}})",
       route::RoutePrefs{"E", {"A", "B"}, "default", 1.0}},
      {"under data", R"({"data": {"agent_route": {"on_unsure": ""}}})", route::RoutePrefs{std::nullopt, {}, "", 0.6}},
      {"wrong types keep the defaults", R"({"agent_route": {"default_agent_id": "", "on_unsure": 1,
                                                             "min_confidence": "0.9", "excluded_agent_ids": "A"}})",
       defaults},
  };
  for (const auto& c : cases) EXPECT_EQ(route::prefs_from_json(parse(c.answer)), c.want) << c.name;
}

TEST(RouteTest, RequestBodyWritesAbsentValuesAsNull) {
  // Untouched preferences, so the body below also pins the defaults: no default agent, "ask", 0.6
  // and nobody excluded.
  route::RoutePrefs prefs;
  EXPECT_EQ(
      json::dump_compact(route::route_body("hi", prefs)),
      R"({"content":"hi","default_agent_id":null,"on_unsure":"ask","min_confidence":0.6,"excluded_agent_ids":[]})");
  // JSON has no way to write infinity, so min_confidence goes out as null and the body stays valid
  // JSON.
  prefs = {"E", {"A"}, "default", std::numeric_limits<double>::infinity()};
  EXPECT_EQ(
      json::dump_compact(route::route_body("hi", prefs)),
      R"({"content":"hi","default_agent_id":"E","on_unsure":"default","min_confidence":null,"excluded_agent_ids":["A"]})");
}

TEST(RouteTest, AnswerIsReadWithOrWithoutData) {
  const route::RouteResult picked{"B", {"B", "A"}, "why"};
  EXPECT_EQ(route::route_result(parse(R"({"data": {"agent_id": "B", "ranked": [{"agent_id": "B"}, {"agent_id": "A"}],
                                                    "reason": "why"}})")),
            picked);
  EXPECT_EQ(route::route_result(parse(R"({"agent_id": "B", "ranked": [{"agent_id": "B"}, {"agent_id": "A"}],
                                           "reason": "why"})")),
            picked);
  // Wrong values empty their own field and nothing else: the empty agent_id reads as no pick, the
  // number 5 as an empty reason, and ranked keeps just "C", the one entry that is an object with a
  // string id.
  EXPECT_EQ(route::route_result(parse(R"({"agent_id": "", "ranked": [{"agent_id": 1}, "X", {"agent_id": "C"}],
                                           "reason": 5})")),
            (route::RouteResult{std::nullopt, {"C"}, ""}));
}

TEST(RouteTest, QuickActionPrompts) {
  // The flag picks the Korean phrase over the English one. With nothing typed the phrase stands
  // alone, without the ": " that otherwise joins it to the text.
  EXPECT_EQ(compose_prompt(true, "", "프로젝트를 만들어줘", "Create a project"), "프로젝트를 만들어줘");
  EXPECT_EQ(compose_prompt(false, "weekly digest", "루틴을 만들어줘", "Create a routine"),
            "Create a routine: weekly digest");
}

TEST(AgentListTest, RecentConversationsComeFirstOnce) {
  PaletteIndex index;
  index.agents = {{"A", "Ann", "ann", "https://i/a.png"},
                  {"B", "Bo", std::nullopt, "https://i/b.png"},
                  {"C", "Cy", std::nullopt, "https://i/c.png"}};
  // Read in order, these name B, A, B, Z. B counts once, at its first place, and Z is no known
  // agent, so the list opens with B and A; C has no conversation and follows.
  index.conversations = {{"1", "B", std::nullopt, false, false},
                         {"2", "A", std::nullopt, false, false},
                         {"3", "B", std::nullopt, false, false},
                         {"4", "Z", std::nullopt, false, false}};
  // An absent slug is left out of the object altogether, unlike the routing request, which writes
  // null.
  EXPECT_EQ(json::dump_compact(agents_json(index)),
            R"([{"id":"B","name":"Bo","avatar":"https://i/b.png"},)"
            R"({"id":"A","name":"Ann","slug":"ann","avatar":"https://i/a.png"},)"
            R"({"id":"C","name":"Cy","avatar":"https://i/c.png"}])");
  EXPECT_EQ(json::dump_compact(agents_json(PaletteIndex{})), "[]");
}

TEST(SpotlightItemsTest, AgentsThenTitledConversationsThenSpaces) {
  PaletteIndex index;
  index.agents = {{"A", "Ann", "ann", std::nullopt}, {"B", "Bo", std::nullopt, std::nullopt}};
  // c2 has no title and gets no item. c3 belongs to an unknown agent, so "vantu" stands in for the
  // agent's name in both the description and the keywords, which is why its keywords hold that
  // word twice.
  index.conversations = {
      {"c1", "B", "Plan", false, false}, {"c2", "A", std::nullopt, false, false}, {"c3", "Z", "Orphan", false, false}};
  index.spaces = {{"s1", "Team", "TM"}, {"s2", "Home", std::nullopt}};
  using Item = platform::SearchableItem;
  // Each item is a path, a title, a description and keywords. The keywords start with "vantu",
  // followed by the agent's slug, the conversation's agent name or the space's key where there is
  // one.
  EXPECT_EQ(
      spotlight::build_items(index, false),
      (std::vector<Item>{{"/agents/A", "Ann", "vantu agent", {"vantu", "ann"}},
                         {"/agents/B", "Bo", "vantu agent", {"vantu"}},
                         {"/agents/B/conversations/c1", "Plan", "vantu conversation · Bo", {"vantu", "Bo"}},
                         {"/agents/Z/conversations/c3", "Orphan", "vantu conversation · vantu", {"vantu", "vantu"}},
                         {"/spaces/s1", "Team", "vantu space", {"vantu", "TM"}},
                         {"/spaces/s2", "Home", "vantu space", {"vantu"}}}));
  // The flag switches the descriptions to Korean. Items come in pairs of agents, conversations and
  // spaces, so 0, 2 and 4 are the first of each kind.
  const auto korean = spotlight::build_items(index, true);
  EXPECT_EQ(korean[0].description, "vantu 에이전트");
  EXPECT_EQ(korean[2].description, "vantu 대화 · Bo");
  EXPECT_EQ(korean[4].description, "vantu 스페이스");
}

}  // namespace
}  // namespace vantu::palette
