// Notification commands.
#include "src/commands/handlers.hpp"

namespace vantu::commands {

// Both notification commands are Sync, answered on the calling thread before dispatch returns.
Result<Json> host_notify(Call& call) {
  return not_available(call);
}

Result<Json> host_notify_withdraw(Call& call) {
  return not_available(call);
}

}  // namespace vantu::commands
