#pragma once
// The keychain on this platform: the desktop's Secret Service (a keyring daemon on the session bus), reached through
// libsecret. Items carry the attributes "service" and "account". Never a file of our own: without a Secret
// Service every call fails. Each call runs libsecret's asynchronous calls on a thread of its own, so that the
// keyring's prompt (unlock, or a password for a new keyring) can be waited for and cancelled.

#include <chrono>
#include <memory>

#include "platform/credential_store.hpp"

namespace vantu::platform {

class SecretServiceStore final : public CredentialStore {
 public:
  // Start-up asks on the main thread: no lookup takes longer, and no write takes longer while no prompt is open.
  static constexpr std::chrono::milliseconds kDefaultTimeout{5000};

  explicit SecretServiceStore(std::chrono::milliseconds timeout = kDefaultTimeout) : timeout_(timeout) {}

  Result<std::optional<std::string>> get(std::string_view service, std::string_view account) override;
  Status set(std::string_view service, std::string_view account, std::string_view secret,
             const CancelSignal* cancel = nullptr) override;
  Status remove(std::string_view service, std::string_view account, const CancelSignal* cancel = nullptr) override;
  // Cancels every write waiting on an open prompt, and every later one that opens a prompt.
  void end_waits() override;

 private:
  std::chrono::milliseconds timeout_;
  std::shared_ptr<CancelSignal> ending_ = std::make_shared<CancelSignal>();
};

}  // namespace vantu::platform
