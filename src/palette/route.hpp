#pragma once
// Handing a text from the palette to an agent: the one the user picked, or for "auto" the one the service picks
// with the user's routing preferences; the prompts of the quick actions that ask an agent to create something; and
// the account switch chosen in the palette.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "src/console/auth.hpp"
#include "src/palette/palette.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::palette::route {

inline constexpr std::chrono::seconds kRouteTimeout{4};
inline constexpr std::chrono::seconds kPrefsTimeout{5};
inline constexpr std::chrono::seconds kPrefsFreshFor{60};

// The service's answer to a routing request.
struct RouteResult {
  std::optional<std::string> agent_id;  // the agent it picked
  std::vector<std::string> ranked;      // its candidates, in its order
  std::string reason;                   // "error" when routing failed
  friend bool operator==(const RouteResult&, const RouteResult&) = default;
};

// The preferences under "agent_route" of the answer; the defaults for what is missing or of another type.
RoutePrefs prefs_from_json(const json::Value& answer);
// The routing request's body: {"content", "default_agent_id" (or null), "on_unsure", "min_confidence" (or null when
// not finite), "excluded_agent_ids"}.
json::Value route_body(std::string_view content, const RoutePrefs& prefs);
// The answer under "data" (or at the top level) as a result.
RouteResult route_result(const json::Value& answer);

// Asks the service which agent should take the text; never fails (a failure is reason "error", nobody picked).
// Blocks on the network.
RouteResult route_to_agent(framework::App& app, std::string_view text);

}  // namespace vantu::palette::route

namespace vantu::palette {

inline constexpr std::string_view kNothingToSend = "보낼 글이 없어요";

// Hands the trimmed text to the agent with that id, or with "auto" to the one routing picks when the index knows
// it; otherwise answers {"auto": true, "unsure": true, "ranked"?: the known candidates} and sends nothing. A
// hand-over takes the palette's window context, appending it only when `context` is set, and answers {"sentTo",
// "agentId", "auto", "unsure": false}. Blocks on the network.
Result<json::Value> send(framework::App& app, std::string_view agent, std::string_view text, bool context, bool mini);

// "{prompt}: {text}", or the prompt alone for an empty text; the prompt in Korean or English.
std::string compose_prompt(bool korean, std::string_view text, std::string_view korean_prompt,
                           std::string_view english_prompt);

using AccountSwitch = std::function<Result<auth::AccountSummary>(framework::App&, std::string_view sub)>;
// Switches to the saved account and resets the views bound to the account; a failure is told in a notification
// ("계정을 바꾸지 못했어요" and the error). Blocks: run on the blocking pool.
void switch_account(framework::App& app, const std::string& sub, const AccountSwitch& switcher = &auth::switch_account);

}  // namespace vantu::palette
