#pragma once
// The managed state records, registered with the framework in start-up order.

#include <memory>

#include "framework/app.hpp"
#include "src/startup/state.hpp"

namespace vantu::screens {
struct Screens;
}

namespace vantu::state {

// Registers AppState and the fourteen records after it (AppUpdate to Gadget), in order. The set-up step may
// register them one at a time instead, between its other steps, as long as the order holds; each register_*
// below does one.
void register_records(framework::App& app, std::shared_ptr<AppState> state);

void register_app_state(framework::App& app, std::shared_ptr<AppState> state);
void register_app_update(framework::App& app);
// Zoom, Downloads, DroppedFiles, SearchIndex, LocalAccess, Palette and Calls, each empty.
void register_window_records(framework::App& app);
// The clipboard folder of the data folder; the clips themselves are loaded by the clipboard module.
void register_clipboard_history(framework::App& app, const AppState& state);
// ComputerUse and Contexts, each empty.
void register_session_records(framework::App& app);
void register_outbox(framework::App& app);
void register_tray(framework::App& app);
void register_gadget(framework::App& app);

// Registered last, after the first console or set-up window exists; readers before that treat it as optional.
void register_screens(framework::App& app, std::shared_ptr<screens::Screens> screens);

}  // namespace vantu::state
