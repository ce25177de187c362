// Local folder and tool commands.
#include "src/commands/handlers.hpp"

namespace vantu::commands {

Result<Json> host_local_status(Call& call) {
  return not_available(call);
}

// Async in the table, as is host_local_tool_add, so either may run beside other commands; the two
// matching removals and the other three commands here run on the calling thread.
Result<Json> host_local_folder_add(Call& call) {
  return not_available(call);
}

Result<Json> host_local_folder_remove(Call& call) {
  return not_available(call);
}

Result<Json> host_local_tool_add(Call& call) {
  return not_available(call);
}

Result<Json> host_local_tool_remove(Call& call) {
  return not_available(call);
}

Result<Json> host_local_allow_revoke(Call& call) {
  return not_available(call);
}

Result<Json> host_local_audit_open(Call& call) {
  return not_available(call);
}

}  // namespace vantu::commands
