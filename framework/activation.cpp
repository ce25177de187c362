/*
 * Keeps the launch token in a function-local static, so calls after the first still return it.
 */
#include "framework/activation.hpp"

#include <cstdlib>

namespace vantu::framework {

const std::string& launch_activation_token() {
  static const std::string token = [] {
    std::string found;
    for (const char* name : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"}) {
      const char* value = std::getenv(name);
      // Both variables are unset, but DESKTOP_STARTUP_ID wins.
      if (found.empty() && value != nullptr) found = value;
      ::unsetenv(name);
    }
    return found;
  }();
  return token;
}

}  // namespace vantu::framework
