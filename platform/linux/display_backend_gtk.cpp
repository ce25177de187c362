// Applying the display choice: GDK's allowed backends, which only this process reads.
#include <gdk/gdk.h>

#include "base/log.hpp"
#include "platform/linux/display_backend.hpp"

namespace vantu::platform {

DisplayChoice use_display_backend() {
  DisplayChoice choice = choose_display_backend(session_displays());
  if (choice.only) gdk_set_allowed_backends(choice.only->c_str());
  log::info("vantu_desktop", "display backend",
            {{"backend", choice.only.value_or("default")}, {"reason", choice.reason}});
  return choice;
}

}  // namespace vantu::platform
