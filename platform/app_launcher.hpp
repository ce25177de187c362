#pragma once
// Starts an installed application from its desktop entry, the way the desktop's own launcher does: its command line
// is taken from the entry and started directly, never through a shell, and nothing waits for it. The Linux
// implementation is in platform/linux/app_launcher.cpp; tests use a recording fake.

#include <filesystem>
#include <memory>

#include "base/error.hpp"

namespace vantu::platform {

class AppLauncher {
 public:
  virtual ~AppLauncher() = default;
  // An error carries the system's reason when the entry cannot be read or its program cannot be started.
  virtual Status launch(const std::filesystem::path& desktop_entry) = 0;
};

// Through GIO's desktop-entry launcher.
std::shared_ptr<AppLauncher> desktop_app_launcher();

}  // namespace vantu::platform
