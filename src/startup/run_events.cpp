#include "src/startup/run_events.hpp"

#include "base/log.hpp"
#include "src/console/windows.hpp"

namespace vantu::main {

void on_run_event(framework::App& app, framework::RunEvent& event) {
  if (auto* exit = std::get_if<framework::RunExitRequested>(&event)) {
    if (!exit->code) exit->prevent_exit();
    return;
  }
  if (std::holds_alternative<framework::RunReopen>(event)) {
    windows::show_main_window(app);
    return;
  }
  if (std::holds_alternative<framework::RunExit>(event)) {
    // Installing a downloaded self-update on the way out needs the updater switched on; it is not here.
    log::debug("vantu_desktop::app_update", "no app update to apply on exit");
  }
}

void on_second_instance(framework::App& app, const std::vector<std::string>&, const std::string&) {
  windows::show_main_window(app);
}

}  // namespace vantu::main
