// Holds stand-ins: the console area's saved-account switching will answer here.
#include "base/log.hpp"
#include "src/console/accounts.hpp"

namespace vantu {

void accounts::refresh_after_switch_task(framework::App&) {
  log::debug("vantu_desktop::accounts", "account refresh stand-in");
}

}  // namespace vantu
