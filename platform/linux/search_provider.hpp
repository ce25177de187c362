#pragma once
// The desktop's search on Linux: the items live in one file of the data folder (replaced whole on every change, so
// they outlast the process), and while the application runs they are answered to the desktop's search as a GNOME
// Shell search provider (org.gnome.Shell.SearchProvider2) on the session bus. A result the user opens comes back
// as an activity of the type kSearchableItemActivity, on the main thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/searchable_index.hpp"

namespace vantu::platform {

class DesktopSearchProvider final : public SearchableIndex {
 public:
  static constexpr std::string_view kBusName = "io.vantu.desktop.SearchProvider";
  static constexpr std::string_view kObjectPath = "/io/vantu/desktop/SearchProvider";

  struct Options {
    std::filesystem::path file;              // where the items are kept
    std::optional<std::string> bus_address;  // none: the session bus
    // Runs work on the application's main thread (where activities are handed over).
    std::function<void(std::function<void()>)> post_to_main;
  };

  // Reads the file (an unreadable one counts as no items) and starts answering on the bus from a thread of its own;
  // without a bus the items are still kept.
  explicit DesktopSearchProvider(Options options);
  ~DesktopSearchProvider() override;
  DesktopSearchProvider(const DesktopSearchProvider&) = delete;
  DesktopSearchProvider& operator=(const DesktopSearchProvider&) = delete;

  bool available() const override { return true; }
  void delete_domain(const std::string& domain, Done done) override;
  void index(const std::string& domain, std::vector<SearchableItem> items, Done done) override;
  Result<std::optional<ActivityHandler>> replace_activity_handler(ActivityHandler handler) override;

  // The ids, in stored order, of the items (of `within` when given) whose title or one of whose keywords holds
  // every term, compared case-folded. No terms: none.
  std::vector<std::string> search(const std::vector<std::string>& terms,
                                  const std::vector<std::string>* within = nullptr) const;
  // The item with this id, when there is one.
  std::optional<SearchableItem> find(std::string_view id) const;
  // Whether the provider has taken its name on the bus (for tests).
  bool exported() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace vantu::platform
