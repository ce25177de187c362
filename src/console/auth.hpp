#pragma once
// Sign-in as start-up needs it: the saved refresh token of an environment in the keychain.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "platform/credential_store.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::auth {

// Managed record: the keychain the application uses (the system's in the program, a fake in tests).
struct Keychain {
  std::shared_ptr<platform::CredentialStore> store;
};

// The keychain item of the application identifier and "refresh-token:" followed by the environment name: the
// token, none when there is no item, or an error.
Result<std::optional<std::string>> keychain_get(framework::App& app, std::string_view environment);

}  // namespace vantu::auth
