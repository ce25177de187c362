#pragma once
// The run-event handler and the second-launch callback.

#include <string>
#include <vector>

#include "framework/app.hpp"
#include "framework/events.hpp"

namespace vantu::main {

// An exit request without a code (the last window went away) is refused, so the application lives on in the
// tray; one with a code goes through. A reopen shows the main window (else the set-up window).
void on_run_event(framework::App& app, framework::RunEvent& event);

// A second launch: the main window comes to the front, and the files among its arguments go to the launcher (its
// links were taken before, everything else is ignored).
void on_second_instance(framework::App& app, const std::vector<std::string>& args, const std::string& cwd);

// The files a launch names (arguments after the program's, relative to `cwd`), handed to the launcher.
void hand_over_opened_files(framework::App& app, const std::vector<std::string>& args, const std::string& cwd);

}  // namespace vantu::main
