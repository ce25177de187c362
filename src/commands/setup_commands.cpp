// The set-up window's commands.
#include "src/commands/handlers.hpp"

namespace vantu::commands {

Result<Json> app_state(Call& call) {
  return not_available(call);
}

Result<Json> settings_get(Call& call) {
  return not_available(call);
}

Result<Json> settings_save(Call& call) {
  // The record's reader lands with the settings store; until then the argument is only required.
  auto settings = call.arg<Json>("settings");
  if (!settings) return settings.error();
  return not_available(call);
}

Result<Json> auth_login(Call& call) {
  return not_available(call);
}

Result<Json> auth_cancel_login(Call& call) {
  return not_available(call);
}

Result<Json> console_status(Call& call) {
  return not_available(call);
}

Result<Json> console_check_update(Call& call) {
  return not_available(call);
}

Result<Json> console_install_update(Call& call) {
  return not_available(call);
}

Result<Json> setup_complete(Call& call) {
  return not_available(call);
}

}  // namespace vantu::commands
