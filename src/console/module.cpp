/*
 * Puts the console area's shared records into the application as shared pointers, and turns an
 * optional notice into JSON.
 */
#include "src/console/module.hpp"

#include <memory>

#include "src/console/app_update.hpp"
#include "src/console/console_state.hpp"
#include "src/console/credits.hpp"
#include "src/console/handoff.hpp"
#include "src/console/titlebar.hpp"

namespace vantu::console {

// An empty notice gives JSON null; a set one gives its name from the kNotices table.
json::Value to_json(std::optional<Notice> notice) {
  if (!notice) return nullptr;
  return std::string(json::enum_name(kNotices, *notice));
}

void install(framework::App& app) {
  app.manage(std::make_shared<ConsoleState>());
  app.manage(std::make_shared<titlebar::TitleBar>());
  app.manage(std::make_shared<app_update::AppUpdate>());
  app.manage(std::make_shared<handoff::Handoff>());
  app.manage(std::make_shared<credits::LastBalance>());
}

}  // namespace vantu::console
