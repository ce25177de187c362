// Gadget commands.
#include "src/commands/handlers.hpp"

namespace vantu::commands {

// The seven commands here are all Sync entries: each runs on the thread that called dispatch, and
// its reply or error is given before dispatch returns.
Result<Json> gadget_hide(Call& call) {
  return not_available(call);
}

Result<Json> gadget_layout(Call& call) {
  return not_available(call);
}

Result<Json> gadget_open(Call& call) {
  return not_available(call);
}

Result<Json> gadget_sample(Call& call) {
  return not_available(call);
}

Result<Json> host_gadget_get(Call& call) {
  return not_available(call);
}

Result<Json> host_gadget_sample(Call& call) {
  return not_available(call);
}

Result<Json> host_gadget_set(Call& call) {
  return not_available(call);
}

}  // namespace vantu::commands
