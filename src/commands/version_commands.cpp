// File version commands.
#include "src/commands/handlers.hpp"

namespace vantu::commands {

Result<Json> host_local_versions(Call& call) {
  return not_available(call);
}

Result<Json> host_local_restore(Call& call) {
  return not_available(call);
}

}  // namespace vantu::commands
