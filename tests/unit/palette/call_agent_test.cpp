// Which agent answers a call started for "auto".
#include <gtest/gtest.h>

#include "src/palette/call_start.hpp"

namespace vantu::palette {
namespace {

// Builds a small palette index from lists of ids and checks which agent `choose_call_agent` picks
// from it under given route preferences. The default agent comes first, then the agents of the
// conversations in index order, then the agent list. At each stage an agent must be listed and not
// excluded to be chosen.
PaletteIndex index_of_agents(std::vector<std::string> agents, std::vector<std::string> conversation_agents) {
  PaletteIndex index;
  for (auto& id : agents) index.agents.push_back(PaletteAgent{id, "name " + id, std::nullopt, std::nullopt});
  int n = 0;
  for (auto& id : conversation_agents)
    index.conversations.push_back(PaletteConversation{"c" + std::to_string(++n), id, std::nullopt, false, false});
  return index;
}

// In the case with conversations x, a1 and a3, x is not in the list and a1 is excluded, so a3
// answers. With no listed agent left the result is empty, even if a default is set.
TEST(CallAgentTest, AutoTakesTheDefaultThenRecentConversationsThenTheList) {
  struct Case {
    const char* name;
    std::vector<std::string> agents;
    std::vector<std::string> conversations;  // their agents, newest first
    std::optional<std::string> default_agent;
    std::vector<std::string> excluded;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"the default agent", {"a1", "a2", "a3"}, {"a2"}, "a3", {}, "a3"},
      {"an excluded default → the newest conversation's agent", {"a1", "a2", "a3"}, {"a2", "a1"}, "a3", {"a3"}, "a2"},
      {"a default that is not listed", {"a1", "a2"}, {"a2"}, "gone", {}, "a2"},
      {"conversations of excluded or unknown agents are passed over",
       {"a1", "a2", "a3"},
       {"x", "a1", "a3"},
       std::nullopt,
       {"a1"},
       "a3"},
      {"no usable conversation → the first agent not excluded", {"a1", "a2", "a3"}, {"a1"}, "a1", {"a1"}, "a2"},
      {"every agent excluded", {"a1", "a2"}, {"a1"}, std::nullopt, {"a1", "a2"}, std::nullopt},
      {"no agents", {}, {"a1"}, "a1", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto chosen =
        choose_call_agent(index_of_agents(c.agents, c.conversations), route::RoutePrefs{c.default_agent, c.excluded});
    // Compares ids only, with an empty choice mapped to no id.
    EXPECT_EQ(chosen ? std::optional<std::string>(chosen->id) : std::nullopt, c.want) << c.name;
  }
}

}  // namespace
}  // namespace vantu::palette
