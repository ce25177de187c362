#pragma once
// The installed applications as the desktop lists them (desktop entries) and their icons. The
// Linux ones read desktop entries through GIO and draw icons with the GTK icon theme; tests use fakes.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace vantu::platform {

class DesktopApps {
 public:
  virtual ~DesktopApps() = default;
  // The name the desktop shows for the entry (localised); none when the entry cannot be read or is not to be
  // shown in application lists.
  virtual std::optional<std::string> shown_name(const std::filesystem::path& entry) = 0;
};

// Desktop entries through GIO.
std::shared_ptr<DesktopApps> gio_desktop_apps();

class FileIcons {
 public:
  virtual ~FileIcons() = default;
  // The icon the desktop shows for the file (for a desktop entry, its application's icon) as a PNG of
  // size x size pixels.
  virtual Result<std::vector<std::uint8_t>> png(const std::filesystem::path& path, int size) = 0;
};

// No icons: every request fails.
class UnavailableFileIcons final : public FileIcons {
 public:
  Result<std::vector<std::uint8_t>> png(const std::filesystem::path&, int) override {
    return Error("no file icons on this assembly");
  }
};

}  // namespace vantu::platform
