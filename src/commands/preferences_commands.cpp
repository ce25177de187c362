// Preferences commands.
#include "src/commands/handlers.hpp"

namespace vantu::commands {

// Reading and writing preferences are both Sync entries, run on the calling thread.
Result<Json> host_preferences_get(Call& call) {
  return not_available(call);
}

Result<Json> host_preferences_set(Call& call) {
  return not_available(call);
}

}  // namespace vantu::commands
