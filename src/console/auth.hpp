#pragma once
// Sign-in as start-up needs it: the saved refresh token of an environment in the keychain.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "platform/credential_store.hpp"

namespace vantu::framework {
class App;
}
namespace vantu::console {
struct ConsoleState;
}

namespace vantu::auth {

// Managed record: the keychain the application uses (the system's in the program, a fake in tests).
struct Keychain {
  std::shared_ptr<platform::CredentialStore> store;
};

// The keychain item of the application identifier and "refresh-token:" followed by the environment name: the
// token, none when there is no item, or an error.
Result<std::optional<std::string>> keychain_get(framework::App& app, std::string_view environment);

// The signed-in account as pages see it.
struct UserInfo {
  std::string sub;
  std::optional<std::string> email;
  std::optional<std::string> name;
};
// {"sub", "email", "name"}, email and name null when unknown.
json::Value to_json(const UserInfo& user);

// The account of the session kept in memory, when there is one and it belongs to that environment.
std::optional<UserInfo> session_identity(console::ConsoleState& state, std::string_view environment);

// Forgets the session kept in memory; the keychain entries stay.
void clear_session(console::ConsoleState& state);

}  // namespace vantu::auth
