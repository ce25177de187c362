#pragma once
// The account's credit balance as the tray shows it, and the alert when it falls below the user's threshold.

#include <optional>
#include <string>

#include "src/desktop/tray.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::credits {

// "크레딧 {} 남음 · 오늘 {}" when usedToday is above 0, else "크레딧 {} 남음" (accounts issue; stand-in: the balance as
// a whole or one-decimal number).
std::string tray_line(const tray::Credits& credits);

// Alerts once when the balance falls below the setting creditAlertBelow (accounts issue; stand-in: nothing).
void check_alert(framework::App& app, const std::optional<tray::Credits>& credits);

}  // namespace vantu::credits
