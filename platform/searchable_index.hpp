#pragma once
// The desktop's search: items the application offers to it, grouped in domains, and the activities it hands back
// when the user opens one. The program's keeps them in a file and answers the desktop's search over the session
// bus; tests use a fake.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace vantu::platform {

struct SearchableItem {
  std::string id;  // unique in its domain
  std::string title;
  std::string description;
  std::vector<std::string> keywords;
  friend bool operator==(const SearchableItem&, const SearchableItem&) = default;
};

// What the desktop hands the application; an opened search item has the type kSearchableItemActivity and its id.
inline constexpr std::string_view kSearchableItemActivity = "searchable-item";
struct UserActivity {
  std::string type;
  std::optional<std::string> item_id;
};
// Answers whether it handled the activity.
using ActivityHandler = std::function<bool(const UserActivity&)>;

class SearchableIndex {
 public:
  using Done = std::function<void(Status)>;
  virtual ~SearchableIndex() = default;

  // Whether items can be offered at all.
  virtual bool available() const = 0;
  // Removes every item of the domain; `done` follows, on any thread.
  virtual void delete_domain(const std::string& domain, Done done) = 0;
  // Adds the items to the domain (an item with the same id is replaced); `done` follows, on any thread.
  virtual void index(const std::string& domain, std::vector<SearchableItem> items, Done done) = 0;
  // Makes `handler` the one that opened items go to, on the main thread; answers the handler it replaces (none
  // the first time), or an error when this index hands no activities over.
  virtual Result<std::optional<ActivityHandler>> replace_activity_handler(ActivityHandler handler) = 0;
};

// No desktop search: nothing is available and no activity ever comes (a handler is taken and never called).
class UnavailableSearchableIndex final : public SearchableIndex {
 public:
  bool available() const override { return false; }
  void delete_domain(const std::string&, Done done) override { done(Error("desktop search unavailable")); }
  void index(const std::string&, std::vector<SearchableItem>, Done done) override {
    done(Error("desktop search unavailable"));
  }
  Result<std::optional<ActivityHandler>> replace_activity_handler(ActivityHandler handler) override {
    std::optional<ActivityHandler> previous = std::move(handler_);
    handler_ = std::move(handler);
    return previous;
  }

 private:
  std::optional<ActivityHandler> handler_;
};

}  // namespace vantu::platform
