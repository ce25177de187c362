// Launcher commands.
#include "src/commands/handlers.hpp"

namespace vantu::commands {

// The six launcher commands are Sync entries, so a slow body here would hold up the thread that
// called dispatch until it returned.
Result<Json> launcher_run(Call& call) {
  return not_available(call);
}

Result<Json> launcher_search(Call& call) {
  return not_available(call);
}

Result<Json> launcher_snippet(Call& call) {
  return not_available(call);
}

Result<Json> launcher_submit(Call& call) {
  return not_available(call);
}

Result<Json> launcher_hide(Call& call) {
  return not_available(call);
}

Result<Json> launcher_voice_support(Call& call) {
  return not_available(call);
}

}  // namespace vantu::commands
