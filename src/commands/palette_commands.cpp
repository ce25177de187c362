// Palette commands.
#include "src/commands/handlers.hpp"

namespace vantu::commands {

Result<Json> palette_run(Call& call) {
  return not_available(call);
}

Result<Json> palette_layout(Call& call) {
  return not_available(call);
}

Result<Json> palette_agents(Call& call) {
  return not_available(call);
}

Result<Json> palette_hide(Call& call) {
  return not_available(call);
}

Result<Json> palette_preview(Call& call) {
  return not_available(call);
}

// This command and the next three, up to palette_call_start, are Async entries and run as runtime
// tasks, so their answers may arrive in another order than their calls. The other eight commands
// in this module are Sync and finish before dispatch returns to its caller.
Result<Json> palette_remote(Call& call) {
  return not_available(call);
}

Result<Json> palette_files(Call& call) {
  return not_available(call);
}

Result<Json> palette_send(Call& call) {
  return not_available(call);
}

Result<Json> palette_call_start(Call& call) {
  return not_available(call);
}

Result<Json> call_island_open(Call& call) {
  return not_available(call);
}

Result<Json> host_gadget_open_settings(Call& call) {
  return not_available(call);
}

Result<Json> host_palette_open(Call& call) {
  return not_available(call);
}

}  // namespace vantu::commands
