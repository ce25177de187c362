// Holds stand-ins: the console area's saved-account switching will answer here.
#include "base/log.hpp"
#include "src/console/accounts.hpp"
#include "src/console/auth.hpp"
#include "src/console/windows.hpp"
#include "framework/app.hpp"
#include "platform/opener.hpp"

namespace vantu {

Result<auth::AccountSummary> auth::switch_account(framework::App&, std::string_view) {
  log::debug("vantu_desktop::accounts", "account switch stand-in");
  return Error("not available yet: account switch");
}

// The console policy's external-link opener, reduced to its scheme rule until it lands.
bool windows::open_external_url(framework::App& app, const std::string& url) {
  const auto colon = url.find(':');
  const std::string scheme = colon == std::string::npos ? std::string() : url.substr(0, colon);
  if (scheme != "http" && scheme != "https" && scheme != "mailto") {
    log::debug("vantu_desktop::windows", "external open stand-in: scheme refused");
    return false;
  }
  auto opener = app.try_state<platform::Opener>();
  return opener && opener->open(url).ok();
}

void accounts::refresh_after_switch_task(framework::App&) {
  log::debug("vantu_desktop::accounts", "account refresh stand-in");
}

}  // namespace vantu
