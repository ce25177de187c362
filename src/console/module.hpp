#pragma once
// The console area: the console windows and their scheme, sign-in and the session, the console bundle and
// the self-update, and the set-up window's commands (each of them is a sign-in or console step).

#include <span>

#include "framework/app.hpp"
#include "src/app/dispatcher.hpp"

namespace vantu::console {

// Registers the area's records in start-up order: ConsoleState, the title bar's, the self-update's AppUpdate,
// then the hand-off's and the last credit balance.
void install(framework::App& app);

// The area's host commands.
std::span<const commands::CommandEntry> commands();

}  // namespace vantu::console
