// Holds stand-ins: the desktop area's menus will answer here.
#include "src/desktop/menu.hpp"

#include "base/log.hpp"

namespace vantu::menu {

Result<framework::Menu> build_app_menu(framework::App&) {
  log::debug("vantu_desktop::menu", "app menu stand-in: empty");
  return framework::Menu{};
}

void handle_menu_event(framework::App&, const framework::MenuEvent& event) {
  log::debug("vantu_desktop::menu", "menu event stand-in", {{"id", event.id}});
}

}  // namespace vantu::menu
