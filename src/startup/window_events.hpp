#pragma once
// The handlers the process entry gives the framework: web-content termination, the window-state filters, the
// own scheme's entry and the window-event router.

#include <set>
#include <string>
#include <string_view>

#include "framework/app.hpp"
#include "framework/events.hpp"
#include "framework/scheme.hpp"
#include "framework/window.hpp"

namespace vantu::main {

// Reloads a web view whose content process died.
void reload_on_web_process_exit(framework::Window& window);

// False for labels beginning with "computer-border-": such windows keep no saved state.
bool keep_window_state(std::string_view label);
// The windows whose state is never saved or restored.
std::set<std::string, std::less<>> window_state_denylist();

// Hands one request of the scheme "vantu" to the console on the asynchronous runtime and returns at once.
void serve_scheme_request(framework::App& app, framework::SchemeRequest request, framework::SchemeResponder responder);

// Routes every window's events to the area that owns the window.
void on_window_event(framework::Window& window, framework::WindowEvent& event);

}  // namespace vantu::main
