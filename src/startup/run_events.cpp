#include "src/startup/run_events.hpp"

#include "base/log.hpp"
#include "src/console/app_update.hpp"
#include "src/console/auth.hpp"
#include "src/console/windows.hpp"
#include "src/desktop/services.hpp"
#include "src/desktop/shortcuts.hpp"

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
    // A sign-in or switch waiting on the keyring's prompt would hold its pool thread past the quit.
    auth::keychain_end_waits(app);
    auto installed = app_update::install_ready(app);
    if (!installed) log::warn("vantu_desktop::app_update", "app update on exit failed: " + installed.error().text());
    else if (*installed) log::info("vantu_desktop::app_update", "app update applied on exit");
  }
}

void on_second_instance(framework::App& app, const std::vector<std::string>& args, const std::string& cwd) {
  // A desktop keybinding's launch carries one action and nothing else to open.
  if (shortcuts::run_launch_shortcut(app, args)) return;
  windows::show_main_window(app);
  // Files opened with vantu from a file manager go to the launcher, which comes up over the main window.
  hand_over_opened_files(app, args, cwd);
}

void hand_over_opened_files(framework::App& app, const std::vector<std::string>& args, const std::string& cwd) {
  auto opened = services::opened_files(args, cwd);
  if (opened.item_file_urls.empty()) return;
  log::debug("vantu_desktop::services", "opened with files", {{"count", opened.item_file_urls.size()}});
  services::send_to_vantu(app, opened);
}

}  // namespace vantu::main
