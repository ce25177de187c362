#pragma once
// The desktop's file manager: showing an item selected in its folder, and opening a folder. The Linux
// implementation is in platform/linux/file_manager.hpp; tests use a recording fake.

#include <filesystem>
#include <memory>

#include "base/error.hpp"

namespace vantu::platform {

class FileManager {
 public:
  virtual ~FileManager() = default;
  // Shows the item selected; does not wait for the file manager to finish. An error only when nothing could
  // be started.
  virtual Status reveal(const std::filesystem::path& path) = 0;
  // Opens the folder and waits for the opener's answer; an error when it could not start or reported a failure.
  virtual Status open_folder(const std::filesystem::path& folder) = 0;
};

}  // namespace vantu::platform
