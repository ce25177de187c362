// Saved commands, outbox and search-index commands.
#include "src/commands/handlers.hpp"

namespace vantu::commands {

// All five commands here are Sync entries, so calls made one after another from the same thread
// run, and are answered, in that order.
Result<Json> host_saved_commands_get(Call& call) {
  return not_available(call);
}

Result<Json> host_saved_commands_set(Call& call) {
  return not_available(call);
}

Result<Json> host_outbox_list(Call& call) {
  return not_available(call);
}

Result<Json> host_outbox_remove(Call& call) {
  return not_available(call);
}

Result<Json> host_search_index_update(Call& call) {
  return not_available(call);
}

}  // namespace vantu::commands
