#pragma once
// The keychain on this platform: the desktop's Secret Service (a keyring daemon on the session bus), reached through
// libsecret. Items carry the attributes "service" and "account". Never a file of our own: without a Secret
// Service every call fails.

#include <chrono>

#include "platform/credential_store.hpp"

namespace vantu::platform {

class SecretServiceStore final : public CredentialStore {
 public:
  // Start-up asks on the main thread, and a locked keyring may wait for a prompt: no call takes longer.
  static constexpr std::chrono::milliseconds kDefaultTimeout{5000};

  explicit SecretServiceStore(std::chrono::milliseconds timeout = kDefaultTimeout) : timeout_(timeout) {}

  Result<std::optional<std::string>> get(std::string_view service, std::string_view account) override;
  Status set(std::string_view service, std::string_view account, std::string_view secret) override;
  Status remove(std::string_view service, std::string_view account) override;

 private:
  std::chrono::milliseconds timeout_;
};

}  // namespace vantu::platform
