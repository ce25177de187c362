/*
 * Picks the agent to call, records the call as the one live call and asks the console to place it.
 * The record goes in before the console is asked and comes out again if that fails. live_mu is
 * held only while calls.live is read or changed, never while sending or publishing. A call still
 * running with the same agent is returned instead of replaced.
 */
#include "src/palette/call_start.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "base/log.hpp"
#include "framework/app.hpp"
#include "src/app/state.hpp"
#include "src/console/windows.hpp"

namespace vantu::palette {

namespace {

constexpr std::string_view kAuto = "auto";

const PaletteAgent* find_agent(const PaletteIndex& index, std::string_view id) {
  for (const auto& agent : index.agents)
    if (agent.id == id) return &agent;
  return nullptr;
}

}  // namespace

std::optional<PaletteAgent> choose_call_agent(const PaletteIndex& index, const route::RoutePrefs& prefs) {
  // Null when the agent is excluded or not in the index, so each step of the choice applies both
  // tests.
  const auto eligible = [&](std::string_view id) -> const PaletteAgent* {
    const auto& excluded = prefs.excluded_agent_ids;
    if (std::find(excluded.begin(), excluded.end(), id) != excluded.end()) return nullptr;
    return find_agent(index, id);
  };
  if (prefs.default_agent_id)
    if (const auto* agent = eligible(*prefs.default_agent_id)) return *agent;
  for (const auto& conversation : index.conversations)
    if (const auto* agent = eligible(conversation.agent_id)) return *agent;
  for (const auto& agent : index.agents)
    if (eligible(agent.id)) return agent;
  return std::nullopt;
}

Result<call::LiveCall> call_start(framework::App& app, const std::string& agent, const QuietSend& send) {
  const auto snapshot = index_snapshot(app.state<Palette>());
  const PaletteIndex& index = index_of(*snapshot);
  const bool automatic = agent == kAuto;

  std::optional<PaletteAgent> chosen;
  if (automatic) {
    chosen = choose_call_agent(index, route::route_prefs(app));
  } else if (const auto* found = find_agent(index, agent)) {
    chosen = *found;
  }
  if (!chosen) {
    // An empty index is answered with the sign-in text. With agents listed, an unknown id or an
    // "auto" that finds nobody eligible counts as stale results.
    if (index.agents.empty()) return Error("vantu 에 로그인해 주세요");
    return stale_results_error();
  }
  // Checked before the live record is touched, so a refusal leaves a running call as it was.
  if (auto refused = call::check_can_call(app)) return Error(*refused);

  auto& calls = app.state<call::Calls>();
  std::optional<call::LiveCall> removed;
  {
    std::lock_guard lock(calls.live_mu);
    if (calls.live && !call::is_final_phase(calls.live->phase) && calls.live->agent_id == chosen->id) {
      calls.live->automatic = automatic;
      return *calls.live;
    }
    // Taken out under the lock; the swap leaves calls.live empty. The CallEnd goes out after the
    // lock is released.
    removed.swap(calls.live);
  }
  if (removed && !call::is_final_phase(removed->phase)) (void)send(app, windows::action::CallEnd{removed->call_id});

  const std::string platform_url = state::settings_snapshot(app.state<state::AppState>()).environment.platform_url;
  call::LiveCall made;
  made.call_id = call::new_call_id();
  made.agent_id = chosen->id;
  made.agent_name = chosen->name;
  made.avatar = vantu::avatar_url(*chosen, platform_url);
  made.automatic = automatic;
  made.phase = "connecting";
  {
    std::lock_guard lock(calls.live_mu);
    calls.live = made;
  }
  log::info("vantu_desktop::call", "call start", {{"auto", automatic}});

  if (send(app, windows::action::CallStart{made.call_id, made.agent_id})) {
    call::publish(app);
    return made;
  }
  // Only this start's own record goes; a start that came in meanwhile keeps its call.
  {
    std::lock_guard lock(calls.live_mu);
    if (calls.live && calls.live->call_id == made.call_id) calls.live.reset();
  }
  // The earlier call was taken away (and a live one ended at the console): the palette and island must drop it.
  if (removed) call::publish(app);
  // Readiness is asked again because it may have changed since the first check; its text says more
  // than the general one.
  if (auto refused = call::check_can_call(app)) return Error(*refused);
  return Error("통화를 걸지 못했어요");
}

}  // namespace vantu::palette
