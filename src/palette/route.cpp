/*
 * Hands a palette text to an agent, asking the service to choose one when the caller says "auto".
 * The send function looks agents up in one snapshot of the index and, for "auto", goes through
 * route_to_agent, which obtains the user's preferences first and posts them together with the
 * text. A routing failure does not surface as an error: it becomes a result without an agent,
 * which send turns into an "unsure" answer. Preferences are cached in the shared Palette state
 * under prefs_mu, and account_epoch decides whether a finished read may enter that cache.
 */
#include "src/palette/route.hpp"

#include <cmath>
#include <mutex>
#include <utility>

#include "base/log.hpp"
#include "base/text.hpp"
#include "framework/app.hpp"
#include "src/app/service.hpp"
#include "src/console/console.hpp"
#include "src/console/windows.hpp"
#include "src/desktop/notify.hpp"
#include "src/palette/context.hpp"
#include "src/palette/outbox.hpp"
#include "src/palette/vantu.hpp"

namespace vantu::palette::route {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::palette";

// Returns the first error of the token, the request or the answer's reading order; neither the
// cache nor the defaults are handled here, as route_prefs does both.
Result<RoutePrefs> read_prefs(framework::App& app) {
  auto token = auth::access_token(app);
  if (!token) return token.error();
  auto answer = vantu::request_json(
      app, *token, {"GET", "/api/v1/users/me/preferences", std::nullopt, kPrefsTimeout, "GET preferences"});
  if (!answer) return answer.error();
  return prefs_from_json(*answer);
}

std::int64_t elapsed_ms(const framework::App& app, MonoTime since) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(app.clock().mono() - since).count();
}

}  // namespace

// Fields are checked one by one, so a bad one does not spoil the rest: a "min_confidence" sent as
// a string keeps its default while a valid "on_unsure" beside it is still taken.
RoutePrefs prefs_from_json(const json::Value& answer) {
  RoutePrefs prefs;
  const json::Value& payload = service::payload(answer);
  if (!payload.is_object()) return prefs;
  const auto it = payload.find("agent_route");
  if (it == payload.end() || !it->is_object()) return prefs;
  const json::Value& route = *it;
  prefs.default_agent_id = vantu::json_str(route, "default_agent_id");
  if (auto v = route.find("on_unsure"); v != route.end() && v->is_string()) prefs.on_unsure = v->get<std::string>();
  if (auto v = route.find("min_confidence"); v != route.end() && v->is_number())
    prefs.min_confidence = v->get<double>();
  if (auto v = route.find("excluded_agent_ids"); v != route.end() && v->is_array()) {
    // An array that is present replaces the default list, even when it is empty. Elements that are
    // not strings are skipped, so ["a", 3, "b"] gives "a" and "b".
    prefs.excluded_agent_ids.clear();
    for (const auto& id : *v)
      if (id.is_string()) prefs.excluded_agent_ids.push_back(id.get<std::string>());
  }
  return prefs;
}

json::Value route_body(std::string_view content, const RoutePrefs& prefs) {
  json::Value body = json::Value::object();
  body["content"] = std::string(content);
  body["default_agent_id"] = json::or_null(prefs.default_agent_id);
  body["on_unsure"] = prefs.on_unsure;
  // JSON has no way to write NaN or infinity, so such a value is sent as null.
  body["min_confidence"] = std::isfinite(prefs.min_confidence) ? json::Value(prefs.min_confidence) : json::Value();
  body["excluded_agent_ids"] = prefs.excluded_agent_ids;
  return body;
}

RouteResult route_result(const json::Value& answer) {
  RouteResult result;
  const json::Value& payload = service::payload(answer);
  result.agent_id = vantu::json_str(payload, "agent_id");
  if (payload.is_object()) {
    if (auto ranked = payload.find("ranked"); ranked != payload.end() && ranked->is_array()) {
      for (const auto& candidate : *ranked) {
        // Candidates that are not objects or have no string id are dropped, and the others keep
        // their order: ids "a", none, "b" give "a", "b".
        if (!candidate.is_object()) continue;
        if (auto id = candidate.find("agent_id"); id != candidate.end() && id->is_string())
          result.ranked.push_back(id->get<std::string>());
      }
    }
    if (auto reason = payload.find("reason"); reason != payload.end() && reason->is_string())
      result.reason = reason->get<std::string>();
  }
  return result;
}

// The lock is not held during the network read, so two callers that both find the cache stale may
// each fetch, and the later one to finish sets the entry.
RoutePrefs route_prefs(framework::App& app) {
  Palette& palette = app.state<Palette>();
  {
    std::lock_guard lock(palette.prefs_mu);
    // Strictly younger than the limit: an entry 59 seconds old is reused, one of exactly 60
    // seconds is read again.
    if (palette.prefs_cache && app.clock().mono() - palette.prefs_cache->read < kPrefsFreshFor)
      return palette.prefs_cache->prefs;
  }
  // Taken before the token is fetched. If the epoch moves while the request is under way, the
  // comparison below sees two different numbers and the result stays out of the cache.
  const std::uint64_t epoch = palette.account_epoch.load();
  auto read = read_prefs(app);
  if (!read) {
    log::info(kTarget, "palette route prefs: " + read.error().text());
    // The defaults are not cached, so the next call tries the service again instead of living with
    // them for a minute.
    return RoutePrefs{};
  }
  std::lock_guard lock(palette.prefs_mu);
  // Preferences read for the previous account are used this once, never kept.
  if (palette.account_epoch.load() == epoch) palette.prefs_cache = Palette::PrefsEntry{app.clock().mono(), *read};
  return *read;
}

RouteResult route_to_agent(framework::App& app, std::string_view text) {
  // Started before the preferences are read, so the logged "ms" covers that request too when the
  // cache is stale.
  const MonoTime started = app.clock().mono();
  const RoutePrefs prefs = route_prefs(app);
  // The lambda gives a missing token and a failed request one common exit, handled just below.
  auto answer = [&]() -> Result<json::Value> {
    auto token = auth::access_token(app);
    if (!token) return token.error();
    return vantu::request_json(app, *token,
                               {"POST", "/api/v1/ai/agent-route", json::dump_compact(route_body(text, prefs)),
                                kRouteTimeout, "POST agent-route"});
  }();
  if (!answer) {
    log::info(kTarget, "palette route failed: " + answer.error().text(), {{"ms", elapsed_ms(app, started)}});
    return RouteResult{std::nullopt, {}, "error"};
  }
  RouteResult result = route_result(*answer);
  log::info(kTarget, "palette route",
            {{"reason", result.reason}, {"picked", result.agent_id.has_value()}, {"ms", elapsed_ms(app, started)}});
  return result;
}

}  // namespace vantu::palette::route

namespace vantu::palette {

namespace {

// The pointer refers into the given index and is valid only as long as that index lives.
const PaletteAgent* find_agent(const PaletteIndex& index, std::string_view id) {
  for (const auto& agent : index.agents)
    if (agent.id == id) return &agent;
  return nullptr;
}

}  // namespace

Result<json::Value> send(framework::App& app, std::string_view agent, std::string_view text, bool context, bool mini) {
  const std::string trimmed(text::trim(text));
  if (trimmed.empty()) return Error(std::string(kNothingToSend));
  // Kept until the function returns, because the chosen agent points into it. Routing may take
  // seconds, and the ids are still judged against this same snapshot afterwards.
  const auto snapshot = index_snapshot(app.state<Palette>());
  const PaletteIndex& index = index_of(*snapshot);

  const bool automatic = agent == "auto";
  const PaletteAgent* chosen = nullptr;
  if (!automatic) {
    chosen = find_agent(index, agent);
    if (chosen == nullptr) return stale_results_error();
  } else {
    const route::RouteResult routed = route::route_to_agent(app, trimmed);
    // An id that the snapshot does not contain counts as no pick, and the caller gets the "unsure"
    // answer.
    if (routed.agent_id) chosen = find_agent(index, *routed.agent_id);
    if (chosen == nullptr) {
      json::Value unsure = json::Value::object();
      unsure["auto"] = true;
      unsure["unsure"] = true;
      json::Value ranked = json::Value::array();
      for (const auto& id : routed.ranked)
        if (find_agent(index, id) != nullptr) ranked.push_back(id);
      // Left out when no candidate is known. With "a", "x", "b" ranked and "x" missing from the
      // index, the page receives "a" and "b".
      if (!ranked.empty()) unsure["ranked"] = std::move(ranked);
      return unsure;
    }
  }

  // Every hand-over uses up the window context the palette was opened over, sent with it or not.
  auto window = context::take(app.state<context::Contexts>(), context::Panel::Palette);
  // With the flag off the window has still been taken above, but only the trimmed text goes out.
  std::string sent = context && window ? append_context(trimmed, *window, console::prefers_korean()) : trimmed;
  log::info("vantu_desktop::palette", "palette send", {{"auto", automatic}});
  outbox::spawn_send(app, std::move(sent), chosen->id, {}, mini);

  json::Value answer = json::Value::object();
  answer["sentTo"] = chosen->name;
  answer["agentId"] = chosen->id;
  answer["auto"] = automatic;
  answer["unsure"] = false;
  return answer;
}

// With the English prompt "Create a routine" and the text "weekly report" this gives "Create a
// routine: weekly report". The text is not trimmed here, so callers do that first.
std::string compose_prompt(bool korean, std::string_view text, std::string_view korean_prompt,
                           std::string_view english_prompt) {
  std::string prompt(korean ? korean_prompt : english_prompt);
  if (!text.empty()) prompt += ": " + std::string(text);
  return prompt;
}

void switch_account(framework::App& app, const std::string& sub, const AccountSwitch& switcher) {
  auto switched = switcher(app, sub);
  if (switched) {
    // Only after a successful switch: on failure the views stay as they were and the user gets the
    // notification instead.
    windows::reset_account_views(app);
    return;
  }
  (void)notify::send_notification(
      app, notify::plain_notification("계정을 바꾸지 못했어요", switched.error().text(), std::nullopt));
}

}  // namespace vantu::palette
