#pragma once
// The desktop's search in memory: items per domain, a switch that makes it unavailable, one that fails the next
// deletes, and the activity handler the application installed (call activate to hand it an activity).

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/searchable_index.hpp"

namespace vantu::testing {

class FakeSearchableIndex final : public platform::SearchableIndex {
 public:
  bool available() const override {
    std::lock_guard lock(mu_);
    return available_;
  }
  void delete_domain(const std::string& domain, Done done) override {
    Status result;
    {
      std::lock_guard lock(mu_);
      ++deletes_;
      if (fail_delete_) result = Error("the index refused the delete");
      else domains_.erase(domain);
    }
    done(std::move(result));
  }
  void index(const std::string& domain, std::vector<platform::SearchableItem> items, Done done) override {
    {
      std::lock_guard lock(mu_);
      auto& list = domains_[domain];
      list.insert(list.end(), items.begin(), items.end());
    }
    done(Status{});
  }
  Result<std::optional<platform::ActivityHandler>> replace_activity_handler(platform::ActivityHandler h) override {
    std::lock_guard lock(mu_);
    std::optional<platform::ActivityHandler> previous = std::move(handler_);
    handler_ = std::move(h);
    return previous;
  }

  void set_available(bool on) {
    std::lock_guard lock(mu_);
    available_ = on;
  }
  void fail_delete(bool on) {
    std::lock_guard lock(mu_);
    fail_delete_ = on;
  }
  // The items of a domain in the order they were indexed.
  std::vector<platform::SearchableItem> items(const std::string& domain) const {
    std::lock_guard lock(mu_);
    auto it = domains_.find(domain);
    return it == domains_.end() ? std::vector<platform::SearchableItem>{} : it->second;
  }
  void seed(const std::string& domain, std::vector<platform::SearchableItem> items) {
    std::lock_guard lock(mu_);
    domains_[domain] = std::move(items);
  }
  int deletes() const {
    std::lock_guard lock(mu_);
    return deletes_;
  }
  // Hands the activity to the installed handler, as the desktop would; none installed: not handled.
  bool activate(const platform::UserActivity& activity) {
    std::optional<platform::ActivityHandler> h;
    {
      std::lock_guard lock(mu_);
      h = handler_;
    }
    return h ? (*h)(activity) : false;
  }

 private:
  mutable std::mutex mu_;
  bool available_ = true;
  bool fail_delete_ = false;
  int deletes_ = 0;
  std::map<std::string, std::vector<platform::SearchableItem>> domains_;
  std::optional<platform::ActivityHandler> handler_;
};

}  // namespace vantu::testing
