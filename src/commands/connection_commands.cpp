// Connection and console-bundle commands.
#include "src/commands/handlers.hpp"

namespace vantu::commands {

// Checking and restoring the connection change nothing here; as with the console commands below,
// not_available supplies the whole Result.
Result<Json> host_connection_check(Call& call) {
  return not_available(call);
}

Result<Json> host_connection_restore(Call& call) {
  return not_available(call);
}

Result<Json> host_console_ready(Call& call) {
  return not_available(call);
}

Result<Json> host_console_update_check(Call& call) {
  return not_available(call);
}

}  // namespace vantu::commands
