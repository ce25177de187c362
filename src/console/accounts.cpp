#include "src/console/accounts.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "base/atomic_file.hpp"
#include "base/json_record.hpp"
#include "base/log.hpp"

namespace vantu::accounts {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::accounts";

inline constexpr auto kAccountJson = json::record<Account>(
    "struct Account", json::required("sub", &Account::sub, json::text),
    json::optional("email", &Account::email, json::text), json::optional("name", &Account::name, json::text),
    json::required("environment", &Account::environment, json::text),
    json::required("addedAt", &Account::added_at, json::integer<std::uint64_t>));

// Every read-change-write of the file holds the file's own lock from the read to the rename.
Status write_locked(const std::filesystem::path& data_dir, const std::vector<Account>& accounts) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return Error("failed to create " + data_dir.string(), Error(ec.message()));
  json::Value list = json::Value::array();
  for (const auto& account : accounts) list.push_back(kAccountJson.write(account, json::Form::File));
  return atomic_file::write_locked(accounts_path(data_dir), json::dump_pretty(list));
}

std::uint64_t seconds_since_epoch(WallTime now) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

}  // namespace

json::Value to_json(const Account& account) { return kAccountJson.write(account); }

std::filesystem::path accounts_path(const std::filesystem::path& data_dir) { return data_dir / "accounts.json"; }

std::vector<Account> load_accounts(const std::filesystem::path& data_dir) {
  auto bytes = atomic_file::read_stored(accounts_path(data_dir), atomic_file::kRecordLimit);
  if (!bytes || !*bytes) return {};
  auto doc = json::parse_document(**bytes);
  if (!doc) return {};
  auto accounts = json::array_of(kAccountJson)(json::Node(*doc));
  if (!accounts) return {};
  return std::move(*accounts);
}

Status save_accounts(const std::filesystem::path& data_dir, const std::vector<Account>& accounts) {
  std::lock_guard lock(atomic_file::lock_for(accounts_path(data_dir)));
  return write_locked(data_dir, accounts);
}

void upsert_account(const std::filesystem::path& data_dir, std::string_view environment,
                    const auth::AccountSummary& account, WallTime now) {
  if (account.sub.empty()) return;
  std::lock_guard lock(atomic_file::lock_for(accounts_path(data_dir)));
  std::vector<Account> accounts = load_accounts(data_dir);
  auto known = std::find_if(accounts.begin(), accounts.end(), [&](const Account& a) {
    return a.sub == account.sub && a.environment == environment;
  });
  if (known != accounts.end()) {
    known->email = account.email;
    known->name = account.name;
  } else {
    accounts.push_back(
        Account{account.sub, account.email, account.name, std::string(environment), seconds_since_epoch(now)});
  }
  if (auto saved = write_locked(data_dir, accounts); !saved) log::warn(kTarget, "accounts save: " + saved.error().text());
}

void remove_account(const std::filesystem::path& data_dir, std::string_view environment, std::string_view sub) {
  std::lock_guard lock(atomic_file::lock_for(accounts_path(data_dir)));
  std::vector<Account> accounts = load_accounts(data_dir);
  std::erase_if(accounts, [&](const Account& a) { return a.sub == sub && a.environment == environment; });
  (void)write_locked(data_dir, accounts);
}

}  // namespace vantu::accounts
