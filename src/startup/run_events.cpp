#include "src/startup/run_events.hpp"

#include "base/log.hpp"
#include "src/console/app_update.hpp"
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
    auto installed = app_update::install_ready(app);
    if (!installed)
      log::warn("vantu_desktop::app_update", "app update on exit failed: " + installed.error().text());
    else if (*installed)
      log::info("vantu_desktop::app_update", "app update applied on exit");
  }
}

void on_second_instance(framework::App& app, const std::vector<std::string>&, const std::string&) {
  windows::show_main_window(app);
}

}  // namespace vantu::main
