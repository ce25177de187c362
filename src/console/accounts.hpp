#pragma once
// Saved accounts: accounts.json in the data folder, the accounts of every environment in the order they were first
// recorded. Nothing is kept in memory: every operation reads the file, and every change writes it whole again.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "src/console/auth.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::accounts {

// An account is (sub, environment): the same person in two environments is two accounts.
struct Account {
  std::string sub;
  std::optional<std::string> email;
  std::optional<std::string> name;
  std::string environment;
  std::uint64_t added_at = 0;  // whole seconds since the epoch
  friend bool operator==(const Account&, const Account&) = default;
};

// {"sub", "email", "name", "environment", "addedAt"}, an absent email or name as null.
json::Value to_json(const Account& account);

std::filesystem::path accounts_path(const std::filesystem::path& data_dir);

// Every account in file order; empty when the file is missing, unreadable or invalid.
std::vector<Account> load_accounts(const std::filesystem::path& data_dir);

// Writes the whole list (two-space pretty JSON) through a temporary file and a rename.
Status save_accounts(const std::filesystem::path& data_dir, const std::vector<Account>& accounts);

// Records the account in that environment: a known one gets the summary's email and name and keeps its addedAt,
// a new one is appended. An empty sub records nothing. Failures are logged, not returned.
void upsert_account(const std::filesystem::path& data_dir, std::string_view environment,
                    const auth::AccountSummary& account, WallTime now);

// Drops every account with that sub in that environment and writes the file again; failures are ignored.
void remove_account(const std::filesystem::path& data_dir, std::string_view environment, std::string_view sub);

// After an account change: fetches the palette's service data again, then rebuilds the desktop search items.
void refresh_after_switch_task(framework::App& app);

// Signs one more account in through the browser while the signed-in one stays saved: its token is parked under
// its saved entry for the sign-in, and put back (with its session refreshed) when the sign-in fails. The same
// account signing in again leaves no parked copy. Holds the account-change lock across the sign-in (up to its
// time limit): the blocking pool only.
Result<auth::AccountSummary> add_account(framework::App& app);

// Forgets a saved account that is not the signed-in one: its token is signed out at the service (a failure is
// only logged), its saved entry and its row go.
Status remove_saved_account(framework::App& app, std::string_view sub);

// The saved accounts of the current environment in file order and the signed-in one's sub:
// {"accounts": [...], "active": sub or null}.
json::Value accounts_reply(framework::App& app);

}  // namespace vantu::accounts
