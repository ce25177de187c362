#pragma once
// Starting a voice call from the palette: the agent (chosen by routing for "auto"), the console asked to place it.

#include <functional>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "src/capture/call.hpp"
#include "src/console/windows.hpp"
#include "src/palette/palette.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::palette {

// The agent for "auto": the default agent, else the agent of the first conversation, else the first agent, each
// only when it is listed and not excluded. None when no agent qualifies.
std::optional<PaletteAgent> choose_call_agent(const PaletteIndex& index, const route::RoutePrefs& prefs);

// Hands an action to the console without showing it; true when it was delivered.
using QuietSend = std::function<bool(framework::App&, const windows::ConsoleAction&)>;

// Starts a call with the agent id or "auto", or continues the live call with the same agent. Fails with the
// sign-in text, the stale-results text, the readiness text or "통화를 걸지 못했어요".
Result<call::LiveCall> call_start(framework::App& app, const std::string& agent,
                                  const QuietSend& send = &windows::send_console_action_quiet);

}  // namespace vantu::palette
