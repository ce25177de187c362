#pragma once
// The signed-in session kept in memory (the refresh token lives in the keychain, never here).

#include <chrono>
#include <optional>
#include <string>

namespace vantu::auth {

struct AuthSession {
  std::string access_token;
  std::string sub;
  std::optional<std::string> email;
  std::optional<std::string> name;
  // The name of the environment the session belongs to; a session of another environment counts as absent.
  std::string environment;
  std::chrono::steady_clock::time_point expires_at;
};

}  // namespace vantu::auth
