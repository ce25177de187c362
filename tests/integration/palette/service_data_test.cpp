// The palette's service data on the whole application over the headless backend, with the loopback dev service
// as the service: the index refresh and its event, the remote searches and their cache on the manual clock,
// sending with routing and the routing preferences, the account switch, and the desktop search items on a fake
// index.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "src/console/console_state.hpp"
#include "src/console/windows.hpp"
#include "src/palette/context.hpp"
#include "src/palette/palette.hpp"
#include "src/palette/route.hpp"
#include "src/palette/spotlight.hpp"
#include "src/palette/vantu.hpp"
#include "tests/support/dev_service_fixture.hpp"
#include "tests/support/fake_plugins.hpp"
#include "tests/support/fake_searchable_index.hpp"
#include "tests/support/private_bus.hpp"

namespace vantu::testing {
namespace {

using namespace std::chrono_literals;
using framework::Json;
using framework::headless::CallResult;

constexpr const char* kStale = "결과가 바뀌었어요. 다시 골라 주세요.";

devservice::ScriptedAnswer answer(int status, std::string body) {
  devservice::ScriptedAnswer a;
  a.status = status;
  a.body = std::move(body);
  return a;
}
devservice::ScriptedAnswer delayed(std::chrono::milliseconds delay) {
  devservice::ScriptedAnswer a;
  a.delay = delay;
  return a;
}

struct ServiceApp {
  // Signed in as u1; `earlier_handler`: a handler of activities the desktop search had before the application
  // installed its own.
  explicit ServiceApp(bool spotlight = false, std::optional<platform::ActivityHandler> earlier_handler = {}) {
    ScopedEnv::set("LC_ALL", "en_US.UTF-8");
    dev.write_settings({{"onboardingCompleted", true}, {"spotlightIndex", spotlight}});
    dev.save_sign_in(*s.credentials);
    if (earlier_handler) (void)index->replace_activity_handler(*earlier_handler);
    s.searchable = [this](framework::App&) { return index; };
    s.notifications =
        [this](
            framework::plugins::MainDispatcher dispatch) -> Result<std::unique_ptr<framework::plugins::Notifications>> {
      auto fake = std::make_unique<framework::plugins::FakeNotifications>(std::move(dispatch));
      notices = fake.get();
      return std::unique_ptr<framework::plugins::Notifications>(std::move(fake));
    };
    EXPECT_TRUE(s.start().ok()) << s.log();
    EXPECT_TRUE(s.backend->pump_until([&] { return !app().state<console::ConsoleState>().restoring.load(); }));
    s.settle();
    s.backend->user_focus("main", false);
    (void)s.backend->call("palette", "plugin:event|listen", {{"event", "palette://data"}, {"handler", 1}});
  }

  framework::App& app() { return *s.app; }
  palette::Palette& palette() { return app().state<palette::Palette>(); }
  palette::PaletteIndex snapshot() { return palette::index_of(*palette::index_snapshot(palette())); }
  devservice::DevService& service() { return dev.service(); }

  CallResult call(std::string_view command, Json args = Json::object()) {
    return s.backend->call("palette", command, std::move(args));
  }
  // How many requests went to the path (without its query) so far.
  int requests(std::string_view path) {
    int n = 0;
    for (const auto& r : service().requests()) n += r.path == path;
    return n;
  }
  int data_events() {
    s.backend->pump();
    int n = 0;
    for (auto& [event, payload] : s.backend->emitted("palette")) n += event == "palette://data";
    return n;
  }
  std::vector<std::string> agent_ids(const palette::PaletteIndex& index) {
    std::vector<std::string> out;
    for (const auto& a : index.agents) out.push_back(a.id);
    return out;
  }
  // Another saved account becomes the signed-in one, as a switch leaves it, and the account's views are reset.
  void switch_to(const std::string& user) {
    dev.save_sign_in(*s.credentials, user);
    auth::clear_session(app().state<console::ConsoleState>());
    windows::reset_account_views(app());
  }
  void sign_out() {
    (void)s.credentials->remove("io.vantu.desktop", "refresh-token:dev");
    auth::clear_session(app().state<console::ConsoleState>());
  }
  // The console page in `main` listens for actions and says it is ready with these features.
  void console_ready(std::vector<std::string> features) {
    (void)s.backend->call("main", "plugin:event|listen", {{"event", "host://action"}, {"handler", 1}});
    auto ready = s.backend->call("main", "host_console_ready", {{"features", features}});
    ASSERT_EQ(ready.state, CallResult::State::Resolved) << ready.error;
  }
  std::vector<Json> actions() {
    s.settle();
    std::vector<Json> out;
    for (auto& [event, payload] : s.backend->emitted("main"))
      if (event == "host://action") out.push_back(payload);
    return out;
  }
  void set_spotlight(bool on) {
    ASSERT_TRUE(
        state::update_settings(s.state(), [&](state::Settings& settings) { settings.spotlight_index = on; }).ok());
  }

  ScopedEnv env{"LC_ALL"};
  StartupApp s{"vantu_desktop=debug"};
  DevServiceHome dev{s.home};
  std::shared_ptr<FakeSearchableIndex> index = std::make_shared<FakeSearchableIndex>();
  framework::plugins::FakeNotifications* notices = nullptr;
};

// ---- the index ---------------------------------------------------------------------------------------------------

TEST(PaletteIndexTest, RefreshListsAgentsOfRecentConversationsFirstAndTellsThePage) {
  ServiceApp a;
  palette::refresh_and_reindex(a.app());
  const auto agents = a.call("palette_agents");
  ASSERT_EQ(agents.state, CallResult::State::Resolved) << agents.error;
  std::vector<std::string> ids;
  for (const auto& agent : agents.value) ids.push_back(agent["id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"B", "A", "C"}));
  EXPECT_EQ(a.data_events(), 1);
  // Each agent holds a resolved image address: its own, one under the platform address, or a generated one.
  EXPECT_EQ(agents.value[0]["avatar"], "https://img.vantu.test/b.png");
  EXPECT_EQ(agents.value[1]["avatar"], a.service().service_url() + "/avatars/a.png");
  EXPECT_EQ(agents.value[2]["avatar"], std::string(palette::vantu::kAvatarService) +
                                           "/9.x/bottts-neutral/svg?seed=agent-c-" +
                                           palette::vantu::djb2_hex("agent-c"));
  const auto index = a.snapshot();
  EXPECT_EQ(index.conversations.size(), 3u);
  EXPECT_EQ(index.spaces.size(), 2u);
  EXPECT_TRUE(a.s.logged("palette vantu data"));
}

TEST(PaletteIndexTest, OnlyTheAgentsRequestCanFailARefresh) {
  {
    ServiceApp a;
    a.service().script("/api/v1/ai/conversations", answer(500, "boom"));
    a.service().script("/api/v1/spaces", answer(200, "not json"));
    palette::refresh_and_reindex(a.app());
    const auto index = a.snapshot();
    EXPECT_EQ(a.agent_ids(index), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(index.conversations.empty());
    EXPECT_TRUE(index.spaces.empty());
    EXPECT_EQ(index.error, std::nullopt);
    EXPECT_EQ(a.data_events(), 1);
  }
  {
    ServiceApp a;
    palette::refresh_and_reindex(a.app());
    ASSERT_EQ(a.data_events(), 1);
    a.service().script("/api/v1/agents", answer(401, R"({"error":"expired"})"));
    palette::refresh_and_reindex(a.app());
    const auto index = a.snapshot();
    EXPECT_EQ(index.error, "GET /api/v1/agents?page=1&limit=200: 401 Unauthorized");
    EXPECT_EQ(a.agent_ids(index), (std::vector<std::string>{"A", "B", "C"})) << "the old lists stay";
    EXPECT_EQ(index.conversations.size(), 3u);
    EXPECT_EQ(a.data_events(), 1) << "no event for a failure";
    EXPECT_TRUE(a.s.logged("palette vantu data: GET /api/v1/agents?page=1&limit=200: 401 Unauthorized"));
  }
}

TEST(PaletteIndexTest, TwoRefreshesAtOnceSendOneSetOfRequests) {
  ServiceApp a;
  a.service().script("/api/v1/agents", delayed(400ms));
  auto first = std::async(std::launch::async, [&] { palette::refresh_and_reindex(a.app()); });
  std::this_thread::sleep_for(100ms);
  auto second = std::async(std::launch::async, [&] { return palette::vantu::refresh_index(a.app()); });
  EXPECT_FALSE(second.get()) << "the second returns at once";
  first.get();
  EXPECT_EQ(a.requests("/api/v1/agents"), 1);
  EXPECT_EQ(a.requests("/api/v1/ai/conversations"), 1);
  EXPECT_EQ(a.requests("/api/v1/spaces"), 1);
  EXPECT_EQ(a.data_events(), 1);
}

TEST(PaletteIndexTest, ARefreshForThePreviousAccountStoresNothing) {
  ServiceApp a;
  a.service().script("/api/v1/agents", delayed(600ms));
  auto held = std::async(std::launch::async, [&] { return palette::vantu::refresh_index(a.app()); });
  std::this_thread::sleep_for(150ms);  // u1's requests are on their way
  // The refresh the switch starts waits for the one still running for u1 instead of returning at once.
  a.switch_to("u2");
  EXPECT_FALSE(held.get());
  EXPECT_TRUE(eventually([&] { return a.agent_ids(a.snapshot()) == std::vector<std::string>{"E", "F"}; }, 10s));
  EXPECT_TRUE(a.s.logged("palette vantu data dropped"));
}

TEST(PaletteIndexTest, PreferencesRefreshIndexesEvenWhenTheRefreshFails) {
  ServiceApp a(true);
  palette::refresh_and_reindex(a.app());
  ASSERT_EQ(a.index->items(std::string(spotlight::kDomain)).size(), 8u);
  a.index->seed(std::string(spotlight::kDomain), {});
  a.service().script("/api/v1/agents", answer(503, "down"));
  bridge::refresh_palette_task(a.app());
  EXPECT_EQ(a.index->items(std::string(spotlight::kDomain)).size(), 8u) << "from the index it kept";
  EXPECT_EQ(a.data_events(), 1) << "no event";
}

// ---- remote search -------------------------------------------------------------------------------------------------

std::vector<std::string> titles(const Json& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r["title"]);
  return out;
}

TEST(PaletteRemoteTest, KindsSendTheirRequestsAndRowsOpenTheirPaths) {
  ServiceApp a;
  palette::refresh_and_reindex(a.app());
  struct Case {
    const char* filter;
    const char* query;
    std::vector<std::string> titles;
    std::string section;
    std::vector<const char*> paths;  // requested, besides the token's
  };
  const Case cases[] = {
      {"chat", "a", {}, "", {}},
      {"agent", "web", {}, "", {}},
      {"chat", "re", {"Release notes", "Other"}, "search", {"/api/v1/ai/conversations/search"}},
      {"all", "주간 보고", {"주간 보고 정리"}, "search", {"/api/v1/ai/conversations/search"}},
      {"skill", "", {"웹 검색", "pdf-reader"}, "skill", {"/api/v1/me/skills"}},
      {"artifact", "회의", {"회의록.md"}, "artifact", {"/api/v1/artifacts"}},
      {"connector", "", {"업무 메일", "Team chat"}, "connector", {"/api/v1/connections", "/api/v1/connection-types"}},
      {"project",
       "",
       {"출시 준비", "Weekly digest", "보고서 자동화"},
       "project",
       {"/api/v1/agents/A/projects", "/api/v1/agents/B/projects", "/api/v1/agents/C/projects"}},
  };
  // The first search: the service ranks a hit of the snippet alone first; the palette puts the title's match before it.
  a.service().script("/api/v1/ai/conversations/search", answer(200, R"({"data":{"items":[
                       {"conversation_id":"c9","agent_id":"A","title":"Other","snippet":"about re"},
                       {"conversation_id":"c2","agent_id":"A","title":"Release notes"}]}})"));
  for (const auto& c : cases) {
    std::map<std::string, int> before;
    for (const char* p : c.paths) before[p] = a.requests(p);
    const int all_before = static_cast<int>(a.service().requests().size());
    const auto rows = a.call("palette_remote", {{"query", c.query}, {"filter", c.filter}});
    ASSERT_EQ(rows.state, CallResult::State::Resolved) << c.filter << " " << rows.error;
    EXPECT_EQ(titles(rows.value), c.titles) << c.filter << " " << c.query;
    if (c.paths.empty()) {
      EXPECT_EQ(static_cast<int>(a.service().requests().size()), all_before) << c.filter;
    }
    for (const char* p : c.paths) EXPECT_EQ(a.requests(p), before[p] + 1) << c.filter << " " << p;
    for (std::size_t i = 0; i < c.titles.size(); ++i) {
      EXPECT_EQ(rows.value[i]["id"], "x" + std::to_string(i));
      EXPECT_EQ(rows.value[i]["section"], c.section);
      EXPECT_EQ(rows.value[i]["alt"], true);
    }
  }
  // The rows of the latest answer open their console paths.
  const auto target = palette::resolve_id(a.palette(), "x2");
  ASSERT_TRUE(target.has_value());
  EXPECT_EQ(std::get<palette::target::Console>(*target).path, "/agents/B");
}

TEST(PaletteRemoteTest, AnswersAreCachedForAMinuteAndFilteredLocally) {
  ServiceApp a;
  auto skills = [&](const char* query) {
    return titles(a.call("palette_remote", {{"query", query}, {"filter", "skill"}}).value);
  };
  EXPECT_EQ(skills(""), (std::vector<std::string>{"웹 검색", "pdf-reader"}));
  a.s.advance(59s);
  EXPECT_EQ(skills("pdf"), (std::vector<std::string>{"pdf-reader"})) << "filtered from the cached list";
  EXPECT_EQ(a.requests("/api/v1/me/skills"), 1);
  a.s.advance(1s);
  (void)skills("");
  EXPECT_EQ(a.requests("/api/v1/me/skills"), 2) << "60 whole seconds are too old";
  windows::reset_account_views(a.app());
  (void)skills("");
  EXPECT_EQ(a.requests("/api/v1/me/skills"), 3) << "an account switch empties the cache";

  // A store that finds 65 entries empties the cache first.
  for (int i = 1; i < 65; ++i)
    (void)a.call("palette_remote", {{"query", "q" + std::to_string(i)}, {"filter", "artifact"}});
  {
    std::lock_guard lock(a.palette().remote_mu);
    EXPECT_EQ(a.palette().remote_cache.size(), 65u);
  }
  (void)a.call("palette_remote", {{"query", "q65"}, {"filter", "artifact"}});
  std::lock_guard lock(a.palette().remote_mu);
  EXPECT_EQ(a.palette().remote_cache.size(), 1u);
}

TEST(PaletteRemoteTest, ANewerQueryDropsTheAnswerButNotTheCache) {
  ServiceApp a;
  a.service().script("/api/v1/me/skills", delayed(400ms));
  auto pending = a.s.backend->invoke("palette", "palette_remote", {{"query", ""}, {"filter", "skill"}});
  std::this_thread::sleep_for(100ms);
  (void)a.call("palette_query", {{"query", "w"}});
  ASSERT_TRUE(a.s.backend->pump_until([&] { return pending->done(); }));
  EXPECT_EQ(pending->result().value, Json::array());
  std::lock_guard lock(a.palette().remote_mu);
  EXPECT_EQ(a.palette().remote_cache.count("skill"), 1u);
}

TEST(PaletteRemoteTest, LongAnswersAreCutAndFailuresShortened) {
  ServiceApp a;
  Json many = Json::array();
  for (int i = 0; i < 100; ++i)
    many.push_back({{"id", "f" + std::to_string(i)}, {"filename", "file " + std::to_string(i)}});
  a.service().script("/api/v1/artifacts", answer(200, Json{{"data", many}}.dump()));
  const auto rows = a.call("palette_remote", {{"query", ""}, {"filter", "artifact"}});
  ASSERT_EQ(rows.value.size(), 60u);
  EXPECT_EQ(rows.value[59]["id"], "x59");

  a.service().script("/api/v1/me/skills", answer(401, "{}"));
  const auto refused = a.call("palette_remote", {{"query", ""}, {"filter", "skill"}});
  EXPECT_EQ(refused.state, CallResult::State::Rejected);
  EXPECT_EQ(refused.error, "401 Unauthorized");
  EXPECT_TRUE(a.s.logged("palette remote failed"));
  a.service().script("/api/v1/me/skills", answer(200, "{}"));
  EXPECT_EQ(a.call("palette_remote", {{"query", ""}, {"filter", "skill"}}).value, Json::array())
      << "the failure was not cached; an answer without a list has no rows";

  a.service().script("/api/v1/connection-types", answer(500, "{}"));
  const auto connectors = a.call("palette_remote", {{"query", ""}, {"filter", "connector"}});
  ASSERT_EQ(connectors.value.size(), 2u) << "listed without their types";
  EXPECT_FALSE(connectors.value[0].contains("subtitle"));
}

// ---- sending -------------------------------------------------------------------------------------------------------

TEST(PaletteSendTest, AgentsByIdOrByRouting) {
  ServiceApp a;
  palette::refresh_and_reindex(a.app());
  a.console_ready({"launch-task-agent"});
  struct Case {
    const char* name;
    Json args;
    std::optional<std::string> route_answer;  // the route's next answer; none: the user's usual one
    std::string want;                         // the answer, or the rejection
    bool sent;
  };
  const Case cases[] = {
      {"blank text", {{"agent", "auto"}, {"text", "  \n"}}, std::nullopt, "보낼 글이 없어요", false},
      {"\"Auto\" is an id", {{"agent", "Auto"}, {"text", "hi"}}, std::nullopt, kStale, false},
      {"unknown id", {{"agent", "Z"}, {"text", "hi"}}, std::nullopt, kStale, false},
      {"an agent by id",
       {{"agent", "A"}, {"text", " hi "}},
       std::nullopt,
       R"({"sentTo":"에이전트 A","agentId":"A","auto":false,"unsure":false})",
       true},
      {"routed, under data",
       {{"agent", "auto"}, {"text", "hi"}},
       std::nullopt,
       R"({"sentTo":"에이전트 B","agentId":"B","auto":true,"unsure":false})",
       true},
      {"routed, at the top level",
       {{"agent", "auto"}, {"text", "hi"}},
       R"({"agent_id":"C"})",
       R"({"sentTo":"에이전트 C","agentId":"C","auto":true,"unsure":false})",
       true},
      {"an unknown pick: only known candidates",
       {{"agent", "auto"}, {"text", "hi"}},
       R"({"data":{"agent_id":"X","ranked":[{"agent_id":"B"},{"agent_id":"X"},{"agent_id":"A"}]}})",
       R"({"auto":true,"unsure":true,"ranked":["B","A"]})",
       false},
      {"no candidates",
       {{"agent", "auto"}, {"text", "hi"}},
       R"({"data":{"ranked":[]}})",
       R"({"auto":true,"unsure":true})",
       false},
  };
  for (const auto& c : cases) {
    if (c.route_answer) a.service().script("/api/v1/ai/agent-route", answer(200, *c.route_answer));
    const std::size_t before = a.actions().size();
    const auto r = a.call("palette_send", c.args);
    if (r.state == CallResult::State::Resolved) {
      EXPECT_EQ(r.value.dump(), c.want) << c.name;
    } else {
      EXPECT_EQ(r.error, c.want) << c.name;
    }
    const auto actions = a.actions();
    EXPECT_EQ(actions.size(), before + (c.sent ? 1 : 0)) << c.name;
    if (c.sent && actions.size() > before) {
      EXPECT_EQ(actions.back()["action"], "launch-task") << c.name;
      EXPECT_EQ(actions.back()["text"], "hi") << c.name;
    }
  }
}

TEST(PaletteSendTest, NobodySignedInIsUnsureWithoutCandidates) {
  ServiceApp a;
  palette::refresh_and_reindex(a.app());
  a.sign_out();
  const auto r = a.call("palette_send", {{"agent", "auto"}, {"text", "hi"}});
  EXPECT_EQ(r.value.dump(), R"({"auto":true,"unsure":true})");
  EXPECT_TRUE(a.s.logged("palette route failed: "));
}

TEST(PaletteSendTest, TheWindowContextGoesWithOneHandOverOnlyWhenAsked) {
  ServiceApp a;
  palette::refresh_and_reindex(a.app());
  a.console_ready({"launch-task-agent"});
  auto& contexts = a.app().state<context::Contexts>();
  const context::FrontmostContext notes{"Notes", "Shopping list", std::nullopt};

  context::store(contexts, context::Panel::Palette, notes);
  a.service().script("/api/v1/ai/agent-route", answer(200, R"({"data":{"ranked":[]}})"));
  (void)a.call("palette_send", {{"agent", "auto"}, {"text", "hi"}, {"context", true}});
  EXPECT_TRUE(context::take(contexts, context::Panel::Palette).has_value()) << "an unsure answer leaves it";

  context::store(contexts, context::Panel::Palette, notes);
  (void)a.call("palette_send", {{"agent", "A"}, {"text", "hi"}, {"context", true}, {"mini", true}});
  auto actions = a.actions();
  ASSERT_FALSE(actions.empty());
  EXPECT_EQ(actions.back()["text"], "hi\n\n[Current window]\nApp: Notes\nWindow: Shopping list");

  context::store(contexts, context::Panel::Palette, notes);
  (void)a.call("palette_send", {{"agent", "A"}, {"text", "hi"}, {"context", false}});
  actions = a.actions();
  EXPECT_EQ(actions.back()["text"], "hi");
  EXPECT_FALSE(context::take(contexts, context::Panel::Palette).has_value()) << "used up all the same";
}

TEST(PaletteSendTest, PreferencesAreReadOnceAMinuteAndDefaultOnFailure) {
  ServiceApp a;
  palette::refresh_and_reindex(a.app());
  const auto send = [&] { return a.call("palette_send", {{"agent", "auto"}, {"text", "hi"}}).value; };
  const std::string prefs = "/api/v1/users/me/preferences", route = "/api/v1/ai/agent-route";
  (void)send();
  a.s.advance(30s);
  (void)send();
  EXPECT_EQ(a.requests(prefs), 1);
  a.s.advance(31s);
  (void)send();
  EXPECT_EQ(a.requests(prefs), 2) << "61 s after the first read";
  EXPECT_EQ(a.requests(route), 3);

  a.s.advance(61s);
  a.service().script(prefs, answer(500, "{}"));
  EXPECT_EQ(send()["agentId"], "B") << "routing goes on with the defaults";
  EXPECT_EQ(a.requests(route), 4);
  EXPECT_TRUE(a.s.logged("palette route prefs: GET preferences: 500 Internal Server Error"));
  (void)send();
  EXPECT_EQ(a.requests(prefs), 4) << "a failed read is not kept";
}

// ---- the account switch --------------------------------------------------------------------------------------------

TEST(PaletteAccountTest, ASwitchResetsTheViewsAndAFailureIsNotified) {
  ServiceApp a;
  palette::refresh_and_reindex(a.app());
  palette::switch_account(a.app(), "u2");  // u2 has no saved sign-in: the switch fails
  a.s.settle();
  const auto shown = a.notices->shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].notification.summary, "계정을 바꾸지 못했어요");
  EXPECT_EQ(shown[0].notification.body, "이 계정은 다시 로그인이 필요해요");
  EXPECT_EQ(a.snapshot().agents.size(), 3u) << "nothing was reset";

  std::string asked;
  palette::switch_account(a.app(), "u2", [&](framework::App&, std::string_view sub) -> Result<auth::AccountSummary> {
    asked = sub;
    return auth::AccountSummary{std::string(sub), std::nullopt, std::nullopt};
  });
  EXPECT_EQ(asked, "u2");
  EXPECT_TRUE(a.snapshot().agents.empty());
  std::lock_guard lock(a.palette().loaded_mu);
  EXPECT_FALSE(a.palette().index_loaded_at.has_value());
}

// ---- desktop search items ------------------------------------------------------------------------------------------

TEST(SpotlightTest, ReindexReplacesTheItemsOnlyWhenItMay) {
  const std::string domain(spotlight::kDomain);
  const platform::SearchableItem old{"/agents/old", "Old", "vantu agent", {"vantu"}};
  struct Case {
    const char* name;
    bool setting;
    bool with_agents;
    bool available;
    bool fail_delete;
    std::size_t items;  // afterwards
    const char* log;
  };
  const Case cases[] = {
      {"setting off: untouched", false, true, true, false, 1, nullptr},
      {"agents: replaced", true, true, true, false, 8, "spotlight replace"},
      {"no agents: cleared", true, false, true, false, 0, "spotlight clear ok"},
      {"unavailable: untouched", true, true, false, false, 1, "spotlight indexing unavailable"},
      {"a failed delete keeps the old items", true, true, true, true, 1, "spotlight delete: the index refused"},
  };
  for (const auto& c : cases) {
    ServiceApp a(c.setting);
    // With the setting on, start-up's refresh has filled the index already.
    if (c.with_agents) {
      ASSERT_TRUE(palette::vantu::refresh_index(a.app())) << c.name;
    } else {
      palette::store_index(a.palette(), palette::PaletteIndex{});
    }
    a.index->seed(domain, {old});
    a.index->set_available(c.available);
    a.index->fail_delete(c.fail_delete);
    spotlight::reindex(a.app());
    EXPECT_EQ(a.index->items(domain).size(), c.items) << c.name;
    if (c.log) {
      EXPECT_TRUE(a.s.logged(c.log)) << c.name;
    }
  }
  ServiceApp a(true);
  ASSERT_TRUE(palette::vantu::refresh_index(a.app()));
  spotlight::reindex(a.app());
  const auto items = a.index->items(domain);
  ASSERT_EQ(items.size(), 8u);
  EXPECT_EQ(items[0].id, "/agents/A");
  EXPECT_EQ(items[3].id, "/agents/B/conversations/c1");
  EXPECT_EQ(items[3].description, "vantu conversation · 에이전트 B");
  EXPECT_EQ(items[6].keywords, (std::vector<std::string>{"vantu", "PRD"}));
}

TEST(SpotlightTest, TheRefreshTaskRunsEvery900SecondsWhileTheSettingIsOn) {
  ServiceApp a;
  EXPECT_EQ(a.requests("/api/v1/agents"), 0) << "off at start";
  a.set_spotlight(true);
  a.s.advance(899s);
  EXPECT_EQ(a.requests("/api/v1/agents"), 0);
  a.s.advance(1s);
  ASSERT_TRUE(a.s.backend->pump_until([&] { return !a.index->items(std::string(spotlight::kDomain)).empty(); }));
  EXPECT_EQ(a.requests("/api/v1/agents"), 1);
  a.set_spotlight(false);
  a.s.advance(900s);
  EXPECT_EQ(a.requests("/api/v1/agents"), 1) << "the setting is read again each round";
}

TEST(SpotlightTest, OpenedItemsShowInTheConsoleAndOthersGoToTheEarlierHandler) {
  std::vector<std::string> earlier;
  ServiceApp a(false, [&](const platform::UserActivity& activity) {
    earlier.push_back(activity.type + " " + activity.item_id.value_or("-"));
    return true;
  });
  EXPECT_TRUE(a.s.logged("spotlight activity handler chained"));
  const auto kind = std::string(platform::kSearchableItemActivity);
  struct Case {
    platform::UserActivity activity;
    std::optional<std::string> opened;  // else passed on
  };
  const Case cases[] = {
      {{kind, "/agents/7#x"}, "/agents/7"},     {{kind, "/spaces/s1"}, "/spaces/s1"},
      {{kind, "agents/7"}, std::nullopt},       {{kind, "//x"}, std::nullopt},
      {{"handoff", "/agents/7"}, std::nullopt},
  };
  for (const auto& c : cases) {
    earlier.clear();
    EXPECT_TRUE(a.index->activate(c.activity)) << c.activity.item_id.value_or("");
    if (c.opened) {
      EXPECT_TRUE(earlier.empty());
      EXPECT_TRUE(a.s.logged("deep link opened in console path=\"" + *c.opened + "\"")) << a.s.log();
    } else {
      EXPECT_EQ(earlier.size(), 1u) << c.activity.item_id.value_or("");
    }
  }

  ServiceApp alone;
  EXPECT_TRUE(alone.s.logged("spotlight activity handler installed"));
  EXPECT_FALSE(alone.index->activate({kind, "agents/7"})) << "nobody to pass it to";
}

}  // namespace
}  // namespace vantu::testing
