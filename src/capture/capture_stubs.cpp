// Holds stand-ins: the capture area's dropped files will answer here.
#include "base/log.hpp"
#include "src/capture/files.hpp"

namespace vantu {

std::vector<files::DroppedFile> files::register_paths(DroppedFiles&, const std::vector<std::string>& paths) {
  log::debug("vantu_desktop::files", "dropped files stand-in", {{"count", paths.size()}});
  return {};
}

}  // namespace vantu
