// Host information.
#include "src/commands/handlers.hpp"

namespace vantu::commands {

Result<Json> host_info(Call& call) {
  return not_available(call);
}

}  // namespace vantu::commands
