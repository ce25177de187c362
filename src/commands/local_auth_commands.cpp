// Local user authentication.
#include "src/commands/handlers.hpp"

namespace vantu::commands {

Result<Json> host_authenticate(Call& call) {
  return not_available(call);
}

}  // namespace vantu::commands
