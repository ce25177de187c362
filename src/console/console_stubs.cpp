// Holds stand-ins: the console area's saved-account switching will answer here.
#include "base/log.hpp"
#include "src/console/accounts.hpp"
#include "src/console/auth.hpp"

namespace vantu {

Result<auth::AccountSummary> auth::switch_account(framework::App&, std::string_view) {
  log::debug("vantu_desktop::accounts", "account switch stand-in");
  return Error("not available yet: account switch");
}

void accounts::refresh_after_switch_task(framework::App&) {
  log::debug("vantu_desktop::accounts", "account refresh stand-in");
}

}  // namespace vantu
