#pragma once
// The dock entry on this desktop: the launcher-entry signal com.canonical.Unity.LauncherEntry.Update for the
// application's desktop file ("count", "progress", "quicklist" and their "-visible" switches), the same values
// answered to Query for docks that start later, and the quick list exported as a menu over the session bus
// (libdbusmenu). Make and use it on the main thread; choices come back there. Without a session bus it shows
// nothing and reports no error.

#include <functional>
#include <memory>
#include <string>

#include "platform/dock.hpp"

namespace vantu::platform {

class LauncherEntry final : public Dock {
 public:
  struct Options {
    std::string app_uri = "application://io.vantu.desktop.desktop";
    std::function<void(int tag)> on_choice;  // a quick-list item was chosen (main thread)
  };

  explicit LauncherEntry(Options options);
  ~LauncherEntry() override;
  LauncherEntry(const LauncherEntry&) = delete;
  LauncherEntry& operator=(const LauncherEntry&) = delete;

  Status set_badge(std::optional<std::uint32_t> count) override;
  Status set_progress(std::optional<double> fraction) override;
  Status set_quick_list(const std::vector<QuickListItem>& items) override;

  static constexpr const char* kEntryPath = "/io/vantu/desktop/LauncherEntry";
  static constexpr const char* kQuickListPath = "/io/vantu/desktop/QuickList";

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantu::platform
