#pragma once
// The credit balance the console reports with the tray feed: the tray menu's line, and one notification when the
// balance falls below the user's threshold (setting creditAlertBelow).

#include <mutex>
#include <optional>
#include <string>

#include "src/desktop/tray.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::credits {

// One decimal at most: x × 10 rounded half away from zero, then divided by 10; no point when whole, no grouping,
// never "-0".
std::string format_amount(double amount);

// "크레딧 {} 남음 · 오늘 {}" when something was used today, else "크레딧 {} 남음".
std::string tray_line(const tray::Credits& credits);

// Managed record: the last balance seen and whose it was (none: nobody signed in). Not saved.
struct LastBalance {
  struct Seen {
    std::optional<std::string> account;
    double balance = 0;
  };
  std::mutex mu;
  std::optional<Seen> seen;
};

// Remembers the feed's balance and, when it has just fallen below the threshold for the same account, posts one
// notification that opens the billing page. A feed without credits changes nothing.
void check_alert(framework::App& app, const std::optional<tray::Credits>& credits);

}  // namespace vantu::credits
