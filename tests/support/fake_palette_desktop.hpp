#pragma once
// The palette's desktop services as records: applications listed by name, previews and icons that are only
// written down, for tests that do not reach the desktop.

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/desktop_apps.hpp"
#include "platform/quick_look.hpp"

namespace vantu::testing {

// Every entry is shown under its file's stem.
class RecordingDesktopApps final : public platform::DesktopApps {
 public:
  std::optional<std::string> shown_name(const std::filesystem::path& entry) override { return entry.stem().string(); }
};

class RecordingQuickLook final : public platform::QuickLook {
 public:
  Status preview(const std::filesystem::path& path) override {
    std::lock_guard lock(mu_);
    previewed_.push_back(path.string());
    return {};
  }
  std::vector<std::string> previewed() const {
    std::lock_guard lock(mu_);
    return previewed_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> previewed_;
};

// Icons of nothing: every request fails, and is counted.
class CountingFileIcons final : public platform::FileIcons {
 public:
  Result<std::vector<std::uint8_t>> png(const std::filesystem::path&, int) override {
    std::lock_guard lock(mu_);
    ++asked_;
    return Error("no icon here");
  }
  int asked() const {
    std::lock_guard lock(mu_);
    return asked_;
  }

 private:
  mutable std::mutex mu_;
  int asked_ = 0;
};

}  // namespace vantu::testing
