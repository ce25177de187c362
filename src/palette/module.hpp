#pragma once
// The palette area: the command palette, the quick launcher, saved commands, the outbox and the search index.

#include <span>

#include "framework/app.hpp"
#include "src/app/dispatcher.hpp"

namespace vantu::palette {

// Registers the area's records: SearchIndex, Palette, Contexts, the Outbox and Spotlight.
void install(framework::App& app);

// The area's host commands.
std::span<const commands::CommandEntry> commands();

}  // namespace vantu::palette
