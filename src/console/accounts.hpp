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

// After a switch: refreshes what belongs to the new account (its tray data, credits and palette index).
void refresh_after_switch_task(framework::App& app);

}  // namespace vantu::accounts
