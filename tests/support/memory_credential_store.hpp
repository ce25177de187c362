#pragma once
// A keychain in memory for tests; reads and writes can be told to fail apart.

#include <condition_variable>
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
  Status set(std::string_view service, std::string_view account, std::string_view secret,
             const CancelSignal* cancel = nullptr) override {
    // Subscribed before the lock: the signal calls back under its own lock.
    const std::uint64_t id = cancel ? cancel->subscribe([this] {
      std::lock_guard inner(mu_);
      changed_.notify_all();
    })
                                    : 0;
    std::unique_lock lock(mu_);
    bool cancelled = false;
    if (hold_writes_) {
      // Stands for a keyring prompt the person has not answered yet.
      ++held_;
      changed_.notify_all();
      changed_.wait(lock, [&] { return !hold_writes_ || (cancel && cancel->fired()); });
      --held_;
      cancelled = hold_writes_;
    }
    lock.unlock();
    if (cancel) cancel->unsubscribe(id);
    lock.lock();
    if (cancelled) return Error(std::string(kWaitCancelled));
    if (write_failure_) return Error(*write_failure_);
    items_[{std::string(service), std::string(account)}] = std::string(secret);
    return {};
  }
  Status remove(std::string_view service, std::string_view account, const CancelSignal* = nullptr) override {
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

  // While set, writes wait (as behind a keyring prompt) until released or cancelled.
  void hold_writes(bool hold) {
    std::lock_guard lock(mu_);
    hold_writes_ = hold;
    changed_.notify_all();
  }
  // Whether a write is waiting behind hold_writes.
  bool write_held() {
    std::lock_guard lock(mu_);
    return held_ > 0;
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
  std::recursive_mutex mu_;
  std::condition_variable_any changed_;
  bool hold_writes_ = false;
  int held_ = 0;
  std::map<std::pair<std::string, std::string>, std::string> items_;
  std::optional<std::string> read_failure_;
  std::optional<std::string> write_failure_;
};

}  // namespace vantu::testing
