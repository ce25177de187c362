// The palette query.
#include "src/commands/handlers.hpp"

namespace vantu::commands {

Result<Json> palette_query(Call& call) {
  return not_available(call);
}

}  // namespace vantu::commands
