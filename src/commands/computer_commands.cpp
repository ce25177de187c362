// Computer information, diagnostics and logs commands.
#include "src/commands/handlers.hpp"

namespace vantu::commands {

Result<Json> host_computer_info(Call& call) {
  return not_available(call);
}

Result<Json> host_diagnostics_export(Call& call) {
  return not_available(call);
}

Result<Json> host_logs_open(Call& call) {
  return not_available(call);
}

}  // namespace vantu::commands
