// Holds stand-ins: the console area's title bar and saved accounts will answer here.
#include "base/log.hpp"
#include "framework/window.hpp"
#include "src/console/accounts.hpp"
#include "src/console/titlebar.hpp"

namespace vantu {

std::optional<double> titlebar::inline_height(framework::App&) { return std::nullopt; }

void titlebar::apply(framework::WindowBuilder& builder, std::optional<double>) {
  log::debug("vantu_desktop::titlebar", "title bar stand-in", {{"label", builder.options().label}});
}

void titlebar::refresh_main_window(framework::App&) {
  log::debug("vantu_desktop::titlebar", "title bar layout stand-in");
}

void accounts::refresh_after_switch_task(framework::App&) {
  log::debug("vantu_desktop::accounts", "account refresh stand-in");
}

}  // namespace vantu
