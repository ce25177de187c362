// Tray feed command.
#include "src/commands/handlers.hpp"

namespace vantu::commands {

Result<Json> host_tray_update(Call& call) {
  return not_available(call);
}

}  // namespace vantu::commands
