#pragma once
// Secrets kept by the system's keychain: one text per (service, account). The Linux implementation is the
// desktop's Secret Service (platform/linux/secret_store.hpp); tests have a fake of their own. Never a plain file
// outside tests.

#include <optional>
#include <string>
#include <string_view>

#include "base/cancel.hpp"
#include "base/error.hpp"

namespace vantu::platform {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The stored text, none when there is no such item, or an error when the keychain cannot be asked. Answers
  // within a short limit, whatever the keychain asks of the person.
  virtual Result<std::optional<std::string>> get(std::string_view service, std::string_view account) = 0;
  // Writes may need the person first: a keychain that is locked, or has no keyring yet, shows its own prompt, and
  // the call then waits for their answer with no time limit, until `cancel` (when given) fires or end_waits is
  // called. A dismissed prompt fails with kPromptDismissed; a cancelled wait with kWaitCancelled.
  virtual Status set(std::string_view service, std::string_view account, std::string_view secret,
                     const CancelSignal* cancel = nullptr) = 0;
  // Removing an item that does not exist is no error.
  virtual Status remove(std::string_view service, std::string_view account, const CancelSignal* cancel = nullptr) = 0;
  // Ends every wait for the person at once (the program is quitting).
  virtual void end_waits() {}

  static constexpr std::string_view kPromptDismissed = "키 모음 암호 입력을 취소했어요";
  static constexpr std::string_view kWaitCancelled = "키 모음을 기다리다 취소했어요";
};

// Holds nothing and stores nothing: every lookup finds no item. For an assembly given no keychain.
class UnavailableCredentialStore final : public CredentialStore {
 public:
  Result<std::optional<std::string>> get(std::string_view service, std::string_view account) override;
  Status set(std::string_view service, std::string_view account, std::string_view secret,
             const CancelSignal* cancel = nullptr) override;
  Status remove(std::string_view service, std::string_view account, const CancelSignal* cancel = nullptr) override;
};

}  // namespace vantu::platform
