/*
 * Hands the application one default-made shared record for each desktop service, which later code
 * fetches by type through the application's state.
 */
#include "src/desktop/module.hpp"

#include <memory>

#include "src/desktop/gadget.hpp"
#include "src/desktop/menu.hpp"
#include "src/desktop/notify.hpp"
#include "src/desktop/tray.hpp"

namespace vantu::desktop {

void install(framework::App& app) {
  app.manage(std::make_shared<menu::Zoom>());
  app.manage(std::make_shared<tray::Tray>());
  app.manage(std::make_shared<gadget::Gadget>());
  app.manage(std::make_shared<notify::Notifier>());
}

}  // namespace vantu::desktop
