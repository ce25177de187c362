#include "src/console/auth.hpp"

#include "base/paths.hpp"
#include "framework/app.hpp"

namespace vantu::auth {

Result<std::optional<std::string>> keychain_get(framework::App& app, std::string_view environment) {
  auto keychain = app.try_state<Keychain>();
  if (!keychain || !keychain->store) return Error("no keychain");
  return keychain->store->get(paths::kBundleId, "refresh-token:" + std::string(environment));
}

}  // namespace vantu::auth
