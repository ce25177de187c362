// Holds stand-ins: the console area's saved-account switching, credits and window titles will answer here.
#include <cmath>
#include <cstdio>

#include "base/log.hpp"
#include "src/console/accounts.hpp"
#include "src/console/auth.hpp"
#include "src/console/credits.hpp"
#include "src/console/windows.hpp"

namespace vantu {

Result<auth::AccountSummary> auth::switch_account(framework::App&, std::string_view) {
  log::debug("vantu_desktop::accounts", "account switch stand-in");
  return Error("not available yet: account switch");
}

void accounts::refresh_after_switch_task(framework::App&) {
  log::debug("vantu_desktop::accounts", "account refresh stand-in");
}

std::string credits::tray_line(const tray::Credits& credits) {
  log::debug("vantu_desktop::credits", "credits line stand-in");
  char amount[64];
  // Rounds to tenths before the format is chosen, so that both lines agree: 12.96 gives 129.6,
  // then 130, then 13, and is shown as "13" rather than "13.0".
  const double tenths = std::round(credits.balance * 10) / 10;
  // A whole number of tenths divided by ten compares equal to its floor just when no decimal is
  // left: 12 prints "12", while 12.3 prints "12.3". The size passed keeps a very large balance
  // from running past the buffer; its text is cut instead.
  std::snprintf(amount, sizeof amount, tenths == std::floor(tenths) ? "%.0f" : "%.1f", tenths);
  return std::string("크레딧 ") + amount + " 남음";
}

void credits::check_alert(framework::App&, const std::optional<tray::Credits>&) {
  log::debug("vantu_desktop::credits", "credit alert stand-in");
}

void windows::update_window_titles(framework::App&, const std::vector<tray::RecentTask>& tasks) {
  log::debug("vantu_desktop::windows", "window titles stand-in", {{"tasks", tasks.size()}});
}

}  // namespace vantu
