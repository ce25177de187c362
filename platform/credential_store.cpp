// The keychain of an assembly given none: it finds nothing and keeps nothing.
#include "platform/credential_store.hpp"

#include "base/log.hpp"

namespace vantu::platform {

namespace {
constexpr std::string_view kTarget = "vantu_desktop::platform::keychain";
}

// An empty optional inside a success means there is no such item, which a caller can tell apart
// from a keychain that failed.
Result<std::optional<std::string>> UnavailableCredentialStore::get(std::string_view service, std::string_view account) {
  log::debug(kTarget, "keychain stand-in: no item", {{"service", service}, {"account", account}});
  return std::optional<std::string>();
}

// Fails so that no caller takes the secret as kept. Its parameter is unnamed, and only service and
// account are logged.
Status UnavailableCredentialStore::set(std::string_view service, std::string_view account, std::string_view,
                                       const CancelSignal*) {
  log::debug(kTarget, "keychain stand-in: nothing stored", {{"service", service}, {"account", account}});
  return Error("the keychain is not available on this build");
}

// Every item is absent here, so removal succeeds.
Status UnavailableCredentialStore::remove(std::string_view, std::string_view, const CancelSignal*) { return {}; }

}  // namespace vantu::platform
