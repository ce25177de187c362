#pragma once
// A quick preview of a file in a window of the desktop's own. The Linux one asks the desktop's previewer on the
// session bus and hands the file to its default application when there is none; tests record the paths.

#include <filesystem>
#include <memory>
#include <string>

#include "base/error.hpp"
#include "platform/opener.hpp"

namespace vantu::platform {

class QuickLook {
 public:
  virtual ~QuickLook() = default;
  // Shows the file; does not wait for the preview to close. An error when nothing could show it.
  virtual Status preview(const std::filesystem::path& path) = 0;
};

// The previewer at org.gnome.NautilusPreviewer on the bus (`bus_address`, empty for the session bus), else the
// opener with the file's URI.
std::shared_ptr<QuickLook> linux_quick_look(std::shared_ptr<Opener> opener, std::string bus_address = {});

}  // namespace vantu::platform
