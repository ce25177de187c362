#pragma once
// The file manager of a freedesktop session: org.freedesktop.FileManager1 on the session bus shows an item
// selected; without it, or when it does not answer within 2 s, the opener opens the item's folder. Folders open
// through the opener. Items go over as file URIs, so no path is ever taken for an option.

#include <memory>
#include <string>

#include "platform/file_manager.hpp"
#include "platform/opener.hpp"

namespace vantu::platform {

class DesktopFileManager final : public FileManager {
 public:
  // bus_address: the bus to ask; empty for the session bus.
  explicit DesktopFileManager(std::shared_ptr<Opener> opener, std::string bus_address = {})
      : opener_(std::move(opener)), bus_address_(std::move(bus_address)) {}

  Status reveal(const std::filesystem::path& path) override;
  Status open_folder(const std::filesystem::path& folder) override;

 private:
  Status show_items(const std::string& uri) const;
  std::shared_ptr<Opener> opener_;
  std::string bus_address_;
};

}  // namespace vantu::platform
