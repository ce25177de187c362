// Permission and computer-use commands.
#include "src/commands/handlers.hpp"

namespace vantu::commands {

// The only Async entry among these five: it is answered from a runtime task, while the other four
// are answered before dispatch returns.
Result<Json> host_permissions(Call& call) {
  return not_available(call);
}

Result<Json> host_open_permission_settings(Call& call) {
  return not_available(call);
}

Result<Json> host_open_keyboard_settings(Call& call) {
  return not_available(call);
}

Result<Json> host_computer_status(Call& call) {
  return not_available(call);
}

Result<Json> host_computer_stop(Call& call) {
  return not_available(call);
}

}  // namespace vantu::commands
