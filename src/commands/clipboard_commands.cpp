// Clipboard commands.
#include "src/commands/handlers.hpp"

namespace vantu::commands {

// Listing, using, deleting and clearing clips, like writing text, all answer through
// not_available; the clipboard itself is not touched here.
Result<Json> palette_clips(Call& call) {
  return not_available(call);
}

Result<Json> palette_clip_use(Call& call) {
  return not_available(call);
}

Result<Json> palette_clip_delete(Call& call) {
  return not_available(call);
}

Result<Json> palette_clip_clear(Call& call) {
  return not_available(call);
}

Result<Json> host_clipboard_write_text(Call& call) {
  return not_available(call);
}

}  // namespace vantu::commands
