// Call commands.
#include "src/commands/handlers.hpp"

namespace vantu::commands {

// The island commands read no arguments here; whatever not_available returns for the call is the
// answer.
Result<Json> call_island_drag_start(Call& call) {
  return not_available(call);
}

Result<Json> call_island_drag_end(Call& call) {
  return not_available(call);
}

Result<Json> call_island_reset(Call& call) {
  return not_available(call);
}

// Also the palette's palette_call_end.
Result<Json> call_island_hangup(Call& call) {
  return not_available(call);
}

Result<Json> palette_call_get(Call& call) {
  return not_available(call);
}

// Level and state follow the same path as the island commands, so neither touches any call data
// here.
Result<Json> host_call_level(Call& call) {
  return not_available(call);
}

Result<Json> host_call_state(Call& call) {
  return not_available(call);
}

}  // namespace vantu::commands
