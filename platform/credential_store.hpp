#pragma once
// Secrets kept by the system's keychain: one text per (service, account). The Linux implementation is the
// desktop's Secret Service (platform/linux/secret_store.hpp); tests have a fake of their own. Never a plain file
// outside tests.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vantu::platform {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The stored text, none when there is no such item, or an error when the keychain cannot be asked.
  virtual Result<std::optional<std::string>> get(std::string_view service, std::string_view account) = 0;
  virtual Status set(std::string_view service, std::string_view account, std::string_view secret) = 0;
  // Removing an item that does not exist is no error.
  virtual Status remove(std::string_view service, std::string_view account) = 0;
};

// Holds nothing and stores nothing: every lookup finds no item. For an assembly given no keychain.
class UnavailableCredentialStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> get(std::string_view service, std::string_view account) override;
  Status set(std::string_view service, std::string_view account, std::string_view secret) override;
  Status remove(std::string_view service, std::string_view account) override;
};

}  // namespace vantu::platform
