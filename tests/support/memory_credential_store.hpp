#pragma once
// A keychain in memory for tests; can be told to fail every call.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/credential_store.hpp"

namespace vantu::testing {

class MemoryCredentialStore final : public platform::CredentialStore {
 public:
  Result<std::optional<std::string>> get(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mu_);
    if (failure_) return Error(*failure_);
    auto it = items_.find({std::string(service), std::string(account)});
    if (it == items_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  Status set(std::string_view service, std::string_view account, std::string_view secret) override {
    std::lock_guard lock(mu_);
    if (failure_) return Error(*failure_);
    items_[{std::string(service), std::string(account)}] = std::string(secret);
    return {};
  }
  Status remove(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mu_);
    if (failure_) return Error(*failure_);
    items_.erase({std::string(service), std::string(account)});
    return {};
  }

  // While set, every call answers this error.
  void fail_with(std::optional<std::string> message) {
    std::lock_guard lock(mu_);
    failure_ = std::move(message);
  }

 private:
  std::mutex mu_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
  std::optional<std::string> failure_;
};

}  // namespace vantu::testing
