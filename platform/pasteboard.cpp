/*
 * Stands in where there is no clipboard: reads succeed with no text, while writes return an error
 * to the caller.
 */
#include "platform/pasteboard.hpp"

#include "base/log.hpp"

namespace vantu::platform {

Result<std::optional<std::string>> UnavailablePasteboard::read_text() {
  log::debug("vantu_desktop::platform::pasteboard", "no clipboard: nothing to read");
  return std::optional<std::string>();
}

Status UnavailablePasteboard::write_text(std::string_view) { return Error("no clipboard on this build"); }

}  // namespace vantu::platform
