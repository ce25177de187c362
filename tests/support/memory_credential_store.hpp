#pragma once
// A keychain in memory for tests; reads and writes can be told to fail apart.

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
    if (read_failure_) return Error(*read_failure_);
    auto it = items_.find({std::string(service), std::string(account)});
    if (it == items_.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  Status set(std::string_view service, std::string_view account, std::string_view secret) override {
    std::lock_guard lock(mu_);
    if (write_failure_) return Error(*write_failure_);
    items_[{std::string(service), std::string(account)}] = std::string(secret);
    return {};
  }
  Status remove(std::string_view service, std::string_view account) override {
    std::lock_guard lock(mu_);
    if (write_failure_) return Error(*write_failure_);
    items_.erase({std::string(service), std::string(account)});
    return {};
  }

  // While set, every call answers this error.
  void fail_with(std::optional<std::string> message) {
    std::lock_guard lock(mu_);
    read_failure_ = message;
    write_failure_ = std::move(message);
  }
  // While set, get answers this error.
  void fail_reads(std::optional<std::string> message) {
    std::lock_guard lock(mu_);
    read_failure_ = std::move(message);
  }
  // While set, set and remove answer this error.
  void fail_writes(std::optional<std::string> message) {
    std::lock_guard lock(mu_);
    write_failure_ = std::move(message);
  }

  // Every refresh token the application's keychain holds, by key (the part after "refresh-token:").
  std::map<std::string, std::string> tokens() {
    std::lock_guard lock(mu_);
    std::map<std::string, std::string> out;
    for (const auto& [item, secret] : items_)
      if (item.first == "io.vantu.desktop" && item.second.starts_with("refresh-token:"))
        out[item.second.substr(std::string_view("refresh-token:").size())] = secret;
    return out;
  }

  // What the application's keychain holds under "refresh-token:" + key, without going through a failure.
  std::optional<std::string> token(std::string_view key) {
    std::lock_guard lock(mu_);
    auto it = items_.find({"io.vantu.desktop", "refresh-token:" + std::string(key)});
    if (it == items_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::mutex mu_;
  std::map<std::pair<std::string, std::string>, std::string> items_;
  std::optional<std::string> read_failure_;
  std::optional<std::string> write_failure_;
};

}  // namespace vantu::testing
