#pragma once
// The application menu as the process entry installs it (menu module; stand-ins until it lands).

#include <mutex>

#include "base/error.hpp"
#include "framework/events.hpp"
#include "framework/menu.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::menu {

// The console's zoom factor.
struct Zoom {
  std::mutex mu;
  double factor = 1.0;
};

// The application menu bar (stand-in: empty).
Result<framework::Menu> build_app_menu(framework::App& app);
// A click on an item of the application, tray or gadget menu (stand-in).
void handle_menu_event(framework::App& app, const framework::MenuEvent& event);

}  // namespace vantu::menu
