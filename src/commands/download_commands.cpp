// Download and dropped-file commands.
#include "src/commands/handlers.hpp"

namespace vantu::commands {

// Listed as Async, so this body runs in a task on the runtime; the other four commands here are
// Sync and hold the calling thread.
Result<Json> host_choose_download_dir(Call& call) {
  return not_available(call);
}

Result<Json> host_open_download_dir(Call& call) {
  return not_available(call);
}

Result<Json> host_quick_look_download(Call& call) {
  return not_available(call);
}

Result<Json> host_reveal_download(Call& call) {
  return not_available(call);
}

Result<Json> host_read_dropped_file(Call& call) {
  return not_available(call);
}

}  // namespace vantu::commands
