#pragma once
// The system-metrics gadget as start-up and the window events need it (gadget module; stand-ins until then).

#include <mutex>

#include "src/app/icons.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::gadget {

// The system-metrics sampler. Starts fresh, with nothing sampled.
struct Gadget {
  std::mutex mu;
  // The application icons its page lists (the scheme serves only those).
  icons::IconStore icons;
};

// Adds or removes the gadget's own status item as the gadget settings say (stand-in).
void update_menu_bar_item(framework::App& app);
// Hides the window `gadget` when it is visible (stand-in).
void hide_window(framework::App& app);

}  // namespace vantu::gadget
