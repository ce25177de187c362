// Holds stand-ins: the desktop area's menus will answer here. The gadget item's two entries already act.
#include "src/desktop/menu.hpp"

#include "base/log.hpp"
#include "framework/app.hpp"
#include "src/desktop/gadget.hpp"

namespace vantu::menu {

Result<framework::Menu> build_app_menu(framework::App&) {
  log::debug("vantu_desktop::menu", "app menu stand-in: empty");
  return framework::Menu{};
}

void handle_menu_event(framework::App& app, const framework::MenuEvent& event) {
  if (event.id == gadget::kSettingsItem) {
    bridge::open_gadget_panel(app);
    return;
  }
  if (event.id == gadget::kHideItem) {
    // It saves the settings and waits for the main thread to take the item away.
    app.spawn_blocking([&app] { gadget::hide_menu_bar_thread(app); });
    return;
  }
  log::debug("vantu_desktop::menu", "menu event stand-in", {{"id", event.id}});
}

}  // namespace vantu::menu
