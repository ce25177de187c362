// Holds stand-ins: the console area's connection check and saved accounts will answer here.
#include "base/log.hpp"
#include "framework/window.hpp"
#include "src/console/accounts.hpp"
#include "src/console/connection.hpp"

namespace vantu {

void connection::watch_task(framework::App&) { log::debug("vantu_desktop::connection", "connection watch stand-in"); }

void accounts::refresh_after_switch_task(framework::App&) {
  log::debug("vantu_desktop::accounts", "account refresh stand-in");
}

}  // namespace vantu
