/*
 * Keeps the list of known accounts in a JSON file and moves tokens between keychain entries as
 * accounts are added and removed. The token in use sits under the environment's name, a parked one
 * under saved_key(environment, sub). Changes to the file run under a lock chosen by its path,
 * while add_account and remove_saved_account hold the account-change lock around their keychain
 * and server steps. Both take the environment from one settings snapshot, so a settings change
 * midway cannot mix two environments' entries.
 */
#include "src/console/accounts.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "base/atomic_file.hpp"
#include "base/json_record.hpp"
#include "base/log.hpp"
#include "framework/app.hpp"
#include "src/app/state.hpp"
#include "src/console/console_state.hpp"
#include "src/palette/spotlight.hpp"
#include "src/palette/vantu.hpp"

namespace vantu::accounts {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::accounts";

// Reading and writing share this table, so a key renamed here changes the stored format and the
// accounts_reply rows together, and files already written would lack a required key.
inline constexpr auto kAccountJson = json::record<Account>(
    "struct Account", json::required("sub", &Account::sub, json::text),
    json::optional("email", &Account::email, json::text), json::optional("name", &Account::name, json::text),
    json::required("environment", &Account::environment, json::text),
    json::required("addedAt", &Account::added_at, json::integer<std::uint64_t>));

// Every read-change-write of the file holds the file's own lock from the read to the rename.
Status write_locked(const std::filesystem::path& data_dir, const std::vector<Account>& accounts) {
  std::error_code ec;
  atomic_file::make_private_dir(data_dir, ec);
  if (ec) return Error("failed to create " + data_dir.string(), Error(ec.message()));
  json::Value list = json::Value::array();
  // The file asks for Form::File explicitly, whereas to_json takes the writer's default form.
  for (const auto& account : accounts) list.push_back(kAccountJson.write(account, json::Form::File));
  return atomic_file::write_locked(accounts_path(data_dir), json::dump_pretty(list));
}

// Fractions are cut off, and a clock set before 1970 gives 0: a count of -5 cast straight to
// unsigned would become 18446744073709551611.
std::uint64_t seconds_since_epoch(WallTime now) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

}  // namespace

json::Value to_json(const Account& account) { return kAccountJson.write(account); }

std::filesystem::path accounts_path(const std::filesystem::path& data_dir) { return data_dir / "accounts.json"; }

// Takes no lock itself. A caller that writes the list back must take the file's lock before this
// read, or a change made in between is lost.
std::vector<Account> load_accounts(const std::filesystem::path& data_dir) {
  auto accounts = atomic_file::load_record(accounts_path(data_dir), atomic_file::kRecordLimit,
                                           [](std::string_view bytes) -> Result<std::vector<Account>> {
                                             auto doc = json::parse_document(bytes);
                                             if (!doc) return doc.error();
                                             return json::array_of(kAccountJson)(json::Node(*doc));
                                           });
  if (!accounts) return {};
  return std::move(*accounts);
}

// The lock covers the write alone, and the given list replaces whatever the file holds. To change
// single rows, follow upsert_account, which locks before it loads.
Status save_accounts(const std::filesystem::path& data_dir, const std::vector<Account>& accounts) {
  std::lock_guard lock(atomic_file::lock_for(accounts_path(data_dir)));
  return write_locked(data_dir, accounts);
}

void upsert_account(const std::filesystem::path& data_dir, std::string_view environment,
                    const auth::AccountSummary& account, WallTime now) {
  if (account.sub.empty()) return;
  std::lock_guard lock(atomic_file::lock_for(accounts_path(data_dir)));
  std::vector<Account> accounts = load_accounts(data_dir);
  // Both fields must match: sub "u1" recorded under "a" and then under "b" gives two rows, and a
  // later update under "b" touches just the second.
  auto known = std::find_if(accounts.begin(), accounts.end(),
                            [&](const Account& a) { return a.sub == account.sub && a.environment == environment; });
  if (known != accounts.end()) {
    known->email = account.email;
    known->name = account.name;
  } else {
    accounts.push_back(
        Account{account.sub, account.email, account.name, std::string(environment), seconds_since_epoch(now)});
  }
  if (auto saved = write_locked(data_dir, accounts); !saved)
    log::warn(kTarget, "accounts save: " + saved.error().text());
}

void remove_account(const std::filesystem::path& data_dir, std::string_view environment, std::string_view sub) {
  std::lock_guard lock(atomic_file::lock_for(accounts_path(data_dir)));
  std::vector<Account> accounts = load_accounts(data_dir);
  // When no row matches, the list stays as it was and is still written.
  std::erase_if(accounts, [&](const Account& a) { return a.sub == sub && a.environment == environment; });
  (void)write_locked(data_dir, accounts);
}

// The result of the fetch is dropped on purpose, so the search items are rebuilt even when it
// fails.
void refresh_after_switch_task(framework::App& app) {
  (void)palette::vantu::refresh_index(app);
  spotlight::reindex(app);
}

Result<auth::AccountSummary> add_account(framework::App& app) {
  auto& state = app.state<state::AppState>();
  auto& console = app.state<console::ConsoleState>();
  auto changing = auth::lock_account_change(console, true);
  console.adding.store(true);
  // Clears the flag on every return path. Being declared after the lock, it is destroyed first, so
  // adding is false again before the account-change lock is released.
  struct Done {
    console::ConsoleState& console;
    ~Done() { console.adding.store(false); }
  } done{console};

  // 1-2. Park the signed-in account's token.
  const state::Environment environment = state::settings_snapshot(state).environment;
  // Stays empty when nobody is signed in, which skips both the parking and the putting back.
  std::optional<std::string> previous;
  if (auto who = auth::session_identity(console, environment.name)) previous = who->sub;
  if (previous) {
    auto current = auth::keychain_get(app, environment.name);
    if (!current) return current.error();
    // A failed read has already returned above; an empty entry just means there is nothing to
    // park.
    if (*current) {
      // The parked copy is stored before the entry in use is deleted, so a failed store returns
      // with the token still in its place.
      if (auto parked = auth::keychain_set(app, auth::saved_key(environment.name, *previous), **current); !parked)
        return parked.error();
      auth::keychain_delete(app, environment.name);
    }
  }

  // 3-4. The browser sign-in.
  auto signed_in = auth::login(app);
  if (signed_in) {
    // An empty previous never equals a sub, so *previous is read only when it is set.
    if (previous == signed_in->sub) auth::keychain_delete(app, auth::saved_key(environment.name, *previous));
    return signed_in;
  }

  // 5. Put the previous account back.
  if (previous) {
    const std::string key = auth::saved_key(environment.name, *previous);
    auto parked = auth::keychain_get(app, key);
    if (!parked) return parked.error();
    if (*parked) {
      // Same order as when parking: write the destination first, then delete the parked copy.
      if (auto back = auth::keychain_set(app, environment.name, **parked); !back) return back.error();
      auth::keychain_delete(app, key);
    }
    // The token is read again once the refresh lock is held, so the refresh uses what the entry
    // holds at that moment. Its result is ignored, because the caller is to get the sign-in's own
    // error.
    std::lock_guard refreshing(console.refresh_lock);
    auto current = auth::keychain_get(app, environment.name);
    if (!current) return current.error();
    if (*current) (void)auth::refresh_session(app, environment, **current);
  }
  return signed_in.error();
}

Status remove_saved_account(framework::App& app, std::string_view sub) {
  auto& state = app.state<state::AppState>();
  auto& console = app.state<console::ConsoleState>();
  auto changing = auth::lock_account_change(console, false);
  const state::Environment environment = state::settings_snapshot(state).environment;
  if (auto who = auth::session_identity(console, environment.name); who && who->sub == sub)
    return Error("지금 쓰는 계정은 로그아웃으로 빼요");

  const std::string key = auth::saved_key(environment.name, sub);
  // A keychain error and a missing token both skip the server logout, and the local removal below
  // goes ahead anyway. The logout needs the token, so it comes before the delete.
  if (auto saved = auth::keychain_get(app, key); saved && *saved) {
    if (auto sent = auth::send_logout(app, environment, **saved); !sent)
      log::warn(kTarget, "server logout for removed account failed: " + sent.error().text());
  }
  auth::keychain_delete(app, key);
  remove_account(state.data_dir, environment.name, sub);
  return {};
}

json::Value accounts_reply(framework::App& app) {
  auto& state = app.state<state::AppState>();
  const std::string environment = state::settings_snapshot(state).environment.name;
  json::Value list = json::Value::array();
  for (const auto& account : load_accounts(state.data_dir))
    if (account.environment == environment) list.push_back(to_json(account));
  json::Value out = json::Value::object();
  out["accounts"] = std::move(list);
  auto who = auth::session_identity(app.state<console::ConsoleState>(), environment);
  // Null when nobody is signed in. The sub is not checked against the list, so a reader should
  // allow for one without a row.
  out["active"] = who ? json::Value(who->sub) : json::Value(nullptr);
  return out;
}

}  // namespace vantu::accounts
