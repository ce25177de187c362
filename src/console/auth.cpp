#include "src/console/auth.hpp"

#include <algorithm>
#include <mutex>

#include "base/base64.hpp"
#include "base/paths.hpp"
#include "framework/app.hpp"
#include "src/app/state.hpp"
#include "src/console/console_state.hpp"

namespace vantu::auth {

namespace {

constexpr std::string_view kSignInNeeded = "로그인이 필요해요";

Result<std::shared_ptr<platform::CredentialStore>> store_of(framework::App& app) {
  auto keychain = app.try_state<Keychain>();
  if (!keychain || !keychain->store) return Error("no keychain");
  return keychain->store;
}

// A string claim of the payload, none when it is missing or not a string.
std::optional<std::string> string_claim(const json::Value& claims, const char* name) {
  if (!claims.is_object()) return std::nullopt;
  auto it = claims.find(name);
  if (it == claims.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

json::Value to_json(const AccountSummary& account) {
  json::Value out = json::Value::object();
  out["sub"] = account.sub;
  out["email"] = json::or_null(account.email);
  out["name"] = json::or_null(account.name);
  return out;
}

std::string strip_query_and_slash(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  while (url.ends_with('/')) url.remove_suffix(1);
  return std::string(url);
}

KeychainEntry keychain_entry(std::string_view key) {
  return {std::string(paths::kBundleId), "refresh-token:" + std::string(key)};
}

Result<std::optional<std::string>> keychain_get(framework::App& app, std::string_view key) {
  auto store = store_of(app);
  if (!store) return store.error();
  const KeychainEntry entry = keychain_entry(key);
  return (*store)->get(entry.service, entry.account);
}

Status keychain_set(framework::App& app, std::string_view key, std::string_view token) {
  auto store = store_of(app);
  if (!store) return store.error();
  const KeychainEntry entry = keychain_entry(key);
  return (*store)->set(entry.service, entry.account, token).context("키체인에 로그인 정보를 저장하지 못했어요");
}

void keychain_delete(framework::App& app, std::string_view key) {
  auto store = store_of(app);
  if (!store) return;
  const KeychainEntry entry = keychain_entry(key);
  (void)(*store)->remove(entry.service, entry.account);
}

std::optional<std::string> cached_access_token(framework::App& app, std::string_view environment) {
  auto& state = app.state<console::ConsoleState>();
  const MonoTime now = app.clock().mono();
  std::lock_guard lock(state.session_mu);
  if (!state.session || state.session->environment != environment) return std::nullopt;
  if (state.session->expires_at <= now + kExpiryMargin) return std::nullopt;
  return state.session->access_token;
}

std::optional<AccountSummary> session_identity(console::ConsoleState& state, std::string_view environment) {
  std::lock_guard lock(state.session_mu);
  if (!state.session || state.session->environment != environment) return std::nullopt;
  return AccountSummary{state.session->sub, state.session->email, state.session->name};
}

void clear_session(console::ConsoleState& state) {
  std::lock_guard lock(state.session_mu);
  state.session.reset();
}

Result<AccountSummary> store_session(framework::App& app, std::string_view environment, std::string_view access_token,
                                     std::uint64_t expires_in) {
  const auto first_dot = access_token.find('.');
  if (first_dot == std::string_view::npos) return Error("access token 형식이 올바르지 않아요");
  std::string_view payload = access_token.substr(first_dot + 1);
  payload = payload.substr(0, payload.find('.'));
  while (payload.ends_with('=')) payload.remove_suffix(1);
  auto bytes = base64::url_decode(payload);
  if (!bytes) return bytes.error();
  // The reader's own message would quote part of the token.
  auto parsed = json::parse_document(*bytes);
  if (!parsed) return Error("the access token's payload is not JSON");
  const json::Value& claims = parsed->root();

  AccountSummary account;
  account.sub = string_claim(claims, "sub").value_or("");
  account.email = string_claim(claims, "email");
  account.name = string_claim(claims, "name");
  if (!account.name) account.name = string_claim(claims, "preferred_username");

  AuthSession session;
  session.access_token = std::string(access_token);
  session.sub = account.sub;
  session.email = account.email;
  session.name = account.name;
  session.environment = std::string(environment);
  const auto lifetime = std::min<std::uint64_t>(expires_in, static_cast<std::uint64_t>(kLongestLifetime.count()));
  session.expires_at = app.clock().mono() + std::chrono::seconds(lifetime);

  auto& state = app.state<console::ConsoleState>();
  std::lock_guard lock(state.session_mu);
  state.session = std::move(session);
  return account;
}

Result<std::string> access_token(framework::App& app) {
  const state::Environment environment = state::settings_snapshot(app.state<state::AppState>()).environment;
  if (auto token = cached_access_token(app, environment.name)) return std::move(*token);

  auto& console = app.state<console::ConsoleState>();
  std::lock_guard lock(console.refresh_lock);
  // Whoever waited behind another caller's refresh finds its token here.
  if (auto token = cached_access_token(app, environment.name)) return std::move(*token);

  auto stored = keychain_get(app, environment.name);
  if (!stored) return stored.error();
  if (!*stored) return Error(std::string(kSignInNeeded));
  auto refreshed = refresh_session(app, environment, **stored);
  if (!refreshed) {
    if (refreshed.error().is(kAuthRejected)) {
      keychain_delete(app, environment.name);
      clear_session(console);
    }
    return refreshed.error();
  }
  // A token that came with a minute or less to live is not usable either.
  if (auto token = cached_access_token(app, environment.name)) return std::move(*token);
  return Error(std::string(kSignInNeeded));
}

}  // namespace vantu::auth
