// Shortcut check command.
#include "src/commands/handlers.hpp"

namespace vantu::commands {

Result<Json> host_shortcut_check(Call& call) {
  return not_available(call);
}

}  // namespace vantu::commands
