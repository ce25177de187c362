// Holds stand-ins: the desktop area's dock menu, services and calendar will answer here.
#include "src/desktop/desktop.hpp"

#include "base/log.hpp"
#include "src/desktop/gadget.hpp"

namespace vantu {

void dock::install_menu(framework::App&) { log::debug("vantu_desktop::dock", "dock menu stand-in"); }

void services::install_provider(framework::App&) { log::debug("vantu_desktop::services", "services stand-in"); }

void calendar::watch_meetings(framework::App&) { log::debug("vantu_desktop::calendar", "calendar watcher stand-in"); }

void gadget::update_menu_bar_item(framework::App&) { log::debug("vantu_desktop::gadget", "gadget item stand-in"); }

void gadget::hide_window(framework::App&) { log::debug("vantu_desktop::gadget", "gadget hide stand-in"); }

}  // namespace vantu
