#include "src/console/auth.hpp"

#include <algorithm>
#include <mutex>

#include "base/base64.hpp"
#include "base/log.hpp"
#include "base/paths.hpp"
#include "framework/app.hpp"
#include "src/app/state.hpp"
#include "src/console/accounts.hpp"
#include "src/console/console_state.hpp"

namespace vantu::auth {

namespace {

constexpr std::string_view kSignInNeeded = "로그인이 필요해요";
constexpr std::string_view kAccountsTarget = "vantu_desktop::accounts";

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

Status keychain_set(framework::App& app, std::string_view key, std::string_view token, const CancelSignal* cancel) {
  auto store = store_of(app);
  if (!store) return store.error();
  const KeychainEntry entry = keychain_entry(key);
  return (*store)
      ->set(entry.service, entry.account, token, cancel)
      .context("키 모음에 로그인 정보를 저장하지 못했어요");
}

void keychain_end_waits(framework::App& app) {
  if (auto store = store_of(app)) (*store)->end_waits();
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

std::string saved_key(std::string_view environment, std::string_view sub) {
  return std::string(environment) + "@" + std::string(sub);
}

std::unique_lock<std::timed_mutex> lock_account_change(console::ConsoleState& state, bool cancel_adding) {
  std::unique_lock lock(state.account_change_mu, std::defer_lock);
  // Cancelled before the first wait: an add holds the lock for as long as its sign-in waits (minutes).
  for (;;) {
    if (cancel_adding && state.adding.load()) (void)cancel_login(state);
    if (lock.try_lock_for(std::chrono::milliseconds(100))) return lock;
  }
}

namespace {

// Puts the previous account back after a failed switch to `target`: the current token back under the target's
// saved entry, the previous account's saved token back into the current entry, and its session refreshed (the
// outcome of that refresh is not reported).
Status restore_previous(framework::App& app, const state::Environment& environment, std::string_view previous,
                        std::string_view target) {
  auto current = keychain_get(app, environment.name);
  if (!current) return current.error();
  if (*current) {
    if (auto kept = keychain_set(app, saved_key(environment.name, target), **current); !kept) return kept;
  }
  auto parked = keychain_get(app, saved_key(environment.name, previous));
  if (!parked) return parked.error();
  if (!*parked) return Error("원래 계정의 토큰이 없어요");
  if (auto back = keychain_set(app, environment.name, **parked); !back) return back;
  keychain_delete(app, saved_key(environment.name, previous));
  current = keychain_get(app, environment.name);
  if (!current) return current.error();
  // Nothing to send when the entry is gone.
  if (*current) (void)refresh_session(app, environment, **current);
  return {};
}

}  // namespace

Result<AccountSummary> switch_account(framework::App& app, std::string_view target) {
  auto& state = app.state<state::AppState>();
  auto& console = app.state<console::ConsoleState>();
  auto changing = lock_account_change(console, false);
  std::lock_guard refreshing(console.refresh_lock);

  // 1-4. Who is signed in, the target's saved token and the current one.
  const state::Environment environment = state::settings_snapshot(state).environment;
  std::optional<std::string> previous;
  if (auto who = session_identity(console, environment.name)) previous = who->sub;
  if (previous == target) return Error("이미 이 계정이에요");
  auto saved = keychain_get(app, saved_key(environment.name, target));
  if (!saved) return saved.error();
  if (!*saved) return Error("이 계정은 다시 로그인이 필요해요");
  auto current = keychain_get(app, environment.name);
  if (!current) return current.error();

  // No session in memory, yet a current token (say the start-up refresh failed on the network): whose it is must
  // be learnt first, or it would be overwritten and lost. A refused token is worth nothing; any other failure
  // stops the switch before anything moves.
  if (!previous && *current) {
    auto learnt = refresh_session(app, environment, **current);
    if (learnt) {
      accounts::upsert_account(state.data_dir, environment.name, *learnt, app.clock().wall());
      if (learnt->sub == target) return Error("이미 이 계정이에요");
      previous = learnt->sub;
    } else if (learnt.error().is(kAuthRejected)) {
      keychain_delete(app, environment.name);
    } else {
      return learnt.error();
    }
    current = keychain_get(app, environment.name);
    if (!current) return current.error();
  }

  // 5-6. Park the current token, move the target's in.
  if (*current && previous) {
    if (auto parked = keychain_set(app, saved_key(environment.name, *previous), **current); !parked)
      return parked.error();
  }
  if (auto moved = keychain_set(app, environment.name, **saved); !moved) return moved.error();
  keychain_delete(app, saved_key(environment.name, target));

  // 7-9. A fresh session for the target.
  clear_session(console);
  current = keychain_get(app, environment.name);
  if (!current) return current.error();
  if (!*current) return Error("토큰을 옮기지 못했어요");
  auto refreshed = refresh_session(app, environment, **current);
  if (refreshed) {
    accounts::upsert_account(state.data_dir, environment.name, *refreshed, app.clock().wall());
    log::info(kAccountsTarget, "account switched");
    return refreshed;
  }

  // 11. Put the previous account back.
  const Error failure = refreshed.error();
  log::warn(kAccountsTarget, "account switch failed — restoring: " + failure.text());
  if (previous) {
    if (auto restored = restore_previous(app, environment, *previous, target); !restored) return restored.error();
  }
  if (failure.is(kAuthRejected)) {
    keychain_delete(app, saved_key(environment.name, target));
    accounts::remove_account(state.data_dir, environment.name, target);
    return Error("이 계정은 다시 로그인이 필요해요");
  }
  return failure;
}

}  // namespace vantu::auth
