#include "platform/credential_store.hpp"

#include "base/log.hpp"

namespace vantu::platform {

namespace {
constexpr std::string_view kTarget = "vantu_desktop::platform::keychain";
}

Result<std::optional<std::string>> UnavailableCredentialStore::get(std::string_view service,
                                                                   std::string_view account) {
  log::debug(kTarget, "keychain stand-in: no item", {{"service", service}, {"account", account}});
  return std::optional<std::string>();
}

Status UnavailableCredentialStore::set(std::string_view service, std::string_view account, std::string_view) {
  log::debug(kTarget, "keychain stand-in: nothing stored", {{"service", service}, {"account", account}});
  return Error("the keychain is not available on this build");
}

Status UnavailableCredentialStore::remove(std::string_view, std::string_view) { return {}; }

Result<std::optional<std::string>> MemoryCredentialStore::get(std::string_view service, std::string_view account) {
  std::lock_guard lock(mu_);
  if (failure_) return Error(*failure_);
  auto it = items_.find({std::string(service), std::string(account)});
  if (it == items_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

Status MemoryCredentialStore::set(std::string_view service, std::string_view account, std::string_view secret) {
  std::lock_guard lock(mu_);
  if (failure_) return Error(*failure_);
  items_[{std::string(service), std::string(account)}] = std::string(secret);
  return {};
}

Status MemoryCredentialStore::remove(std::string_view service, std::string_view account) {
  std::lock_guard lock(mu_);
  if (failure_) return Error(*failure_);
  items_.erase({std::string(service), std::string(account)});
  return {};
}

void MemoryCredentialStore::fail_with(std::optional<std::string> message) {
  std::lock_guard lock(mu_);
  failure_ = std::move(message);
}

}  // namespace vantu::platform
