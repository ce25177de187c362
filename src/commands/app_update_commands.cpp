// Self-update commands.
#include "src/commands/handlers.hpp"

namespace vantu::commands {

// The self-update commands take no steps of their own: the Result from not_available is passed on
// unchanged.
Result<Json> host_app_update_check(Call& call) {
  return not_available(call);
}

Result<Json> host_app_update_apply(Call& call) {
  return not_available(call);
}

Result<Json> host_app_update_status(Call& call) {
  return not_available(call);
}

}  // namespace vantu::commands
