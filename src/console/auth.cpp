#include "src/console/auth.hpp"

#include "base/paths.hpp"
#include "framework/app.hpp"
#include "src/console/console_state.hpp"

namespace vantu::auth {

Result<std::optional<std::string>> keychain_get(framework::App& app, std::string_view environment) {
  auto keychain = app.try_state<Keychain>();
  if (!keychain || !keychain->store) return Error("no keychain");
  return keychain->store->get(paths::kBundleId, "refresh-token:" + std::string(environment));
}

json::Value to_json(const UserInfo& user) {
  json::Value out = json::Value::object();
  out["sub"] = user.sub;
  out["email"] = json::or_null(user.email);
  out["name"] = json::or_null(user.name);
  return out;
}

std::optional<UserInfo> session_identity(console::ConsoleState& state, std::string_view environment) {
  std::lock_guard lock(state.session_mu);
  if (!state.session || state.session->environment != environment) return std::nullopt;
  return UserInfo{state.session->sub, state.session->email, state.session->name};
}

void clear_session(console::ConsoleState& state) {
  std::lock_guard lock(state.session_mu);
  state.session.reset();
}

}  // namespace vantu::auth
