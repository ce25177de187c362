// accounts.json: its form, the rules of recording and removing, and writers that overlap.
#include "src/console/accounts.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/log_sink.hpp"
#include "base/log_testing.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::accounts {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Whole seconds since the epoch, the unit in which addedAt is stored.
constexpr WallTime at(long long seconds) { return WallTime{std::chrono::seconds{seconds}}; }

TEST(AccountsTest, TheFileIsPrettyInMemberOrderWithNullsAndKeepsFileOrder) {
  TempDir dir;
  // The three writes below also fix the identity of an account: "u2" appears in both dev and prod,
  // and the second one is added, not merged. The time of -5 is stored as 0, which keeps addedAt
  // from going negative; the reader rejects a negative value.
  const auto data = dir.path() / "data";  // created by the first write
  upsert_account(data, "dev", {"u2", std::nullopt, "Two"}, at(200));
  upsert_account(data, "dev", {"u1", "one@example.com", std::nullopt}, at(100));
  upsert_account(data, "prod", {"u2", std::nullopt, std::nullopt}, at(-5));
  EXPECT_EQ(read_file(accounts_path(data)), R"([
  {
    "sub": "u2",
    "email": null,
    "name": "Two",
    "environment": "dev",
    "addedAt": 200
  },
  {
    "sub": "u1",
    "email": "one@example.com",
    "name": null,
    "environment": "dev",
    "addedAt": 100
  },
  {
    "sub": "u2",
    "email": null,
    "name": null,
    "environment": "prod",
    "addedAt": 0
  }
])");
  // Reading back gives the same order as the file, so index 1 is the second account written
  // although its time is the earlier one.
  const auto loaded = load_accounts(data);
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(loaded[1], (Account{"u1", "one@example.com", std::nullopt, "dev", 100}));
}

// The second upsert finds "u1" in dev and overwrites the email with nothing and the name with
// "New", but leaves addedAt at 100 instead of 900. An absent email therefore erases the old one;
// it does not mean "unchanged".
TEST(AccountsTest, UpsertKeepsAddedAtAndTakesTheNewEmailAndNameEvenWhenAbsent) {
  TempDir dir;
  upsert_account(dir.path(), "dev", {"u1", "old@example.com", "Old"}, at(100));
  upsert_account(dir.path(), "dev", {"u1", std::nullopt, "New"}, at(900));
  upsert_account(dir.path(), "dev", {"", "nobody@example.com", "Nobody"}, at(900));
  const auto loaded = load_accounts(dir.path());
  ASSERT_EQ(loaded.size(), 1u) << "an empty sub is not written";
  EXPECT_EQ(loaded[0], (Account{"u1", std::nullopt, "New", "dev", 100}));
}

TEST(AccountsTest, RemoveDropsOnlyThatSubInThatEnvironment) {
  TempDir dir;
  for (const char* env : {"dev", "prod"}) {
    upsert_account(dir.path(), env, {"u1", std::nullopt, std::nullopt}, at(1));
    upsert_account(dir.path(), env, {"u2", std::nullopt, std::nullopt}, at(2));
  }
  remove_account(dir.path(), "dev", "u1");
  // Removing an account that is not there must leave the list as it was.
  remove_account(dir.path(), "dev", "nobody");
  std::vector<std::pair<std::string, std::string>> left;
  for (const auto& a : load_accounts(dir.path())) left.emplace_back(a.environment, a.sub);
  EXPECT_EQ(left, (std::vector<std::pair<std::string, std::string>>{{"dev", "u2"}, {"prod", "u1"}, {"prod", "u2"}}));
}

// The cases are text that is not JSON, an object where the array belongs, a missing addedAt, an
// email of the wrong type, a repeated member and a negative time.
TEST(AccountsTest, WhatDoesNotReadCountsAsNoAccountsAndTheNextSaveReplacesIt) {
  const char* unreadable[] = {
      "not json",
      R"({"sub":"u1"})",
      R"([{"sub":"u1","environment":"dev"}])",
      R"([{"sub":"u1","email":5,"environment":"dev","addedAt":1}])",
      R"([{"sub":"u1","sub":"u2","environment":"dev","addedAt":1}])",
      R"([{"sub":"u1","environment":"dev","addedAt":-1}])",
  };
  for (const char* text : unreadable) {
    // A new folder for each text, so the account saved in one round cannot be read in the next.
    TempDir dir;
    write_file(accounts_path(dir.path()), text);
    EXPECT_TRUE(load_accounts(dir.path()).empty()) << text;
    // Exactly one account afterwards shows that the save started from an empty list and that the
    // unreadable text is gone.
    upsert_account(dir.path(), "dev", {"u9", std::nullopt, std::nullopt}, at(9));
    ASSERT_EQ(load_accounts(dir.path()).size(), 1u) << text;
  }
  TempDir dir;
  EXPECT_TRUE(load_accounts(dir.path()).empty()) << "no file";
  // This entry also has no email or name: those two may be missing, unlike addedAt in the list
  // above.
  write_file(accounts_path(dir.path()), R"([{"sub":"u1","environment":"dev","addedAt":1,"extra":true}])");
  EXPECT_EQ(load_accounts(dir.path()).size(), 1u) << "unknown members are skipped";
}

// An upsert has to read the file, change the list and write it back. If two of them overlapped
// between reading and writing, the later write would drop the other's account, and fewer than 16
// would remain.
TEST(AccountsTest, OverlappingUpsertsKeepEveryAccount) {
  TempDir dir;
  std::vector<std::thread> writers;
  for (int i = 0; i < 16; ++i)
    writers.emplace_back([&, i] { upsert_account(dir.path(), "dev", {"u" + std::to_string(i), {}, {}}, at(i)); });
  // The threads use dir by reference, so they must be finished before it is destroyed, and before
  // the file is counted.
  for (auto& t : writers) t.join();
  EXPECT_EQ(load_accounts(dir.path()).size(), 16u);
}

TEST(AccountsTest, AFailedWriteIsLoggedNotReturned) {
  auto sink = std::make_shared<log::testing::CaptureSink>();
  std::vector<log::Output> outputs;
  outputs.push_back(log::Output{*log::Filter::parse_strict("vantu_desktop=warn"), false, sink});
  // Sends log output to the capturing sink for this test; the filter admits warnings and above
  // from vantu_desktop.
  log::testing::ScopedPipeline pipeline(std::make_unique<log::Pipeline>(std::move(outputs)));

  TempDir dir;
  // A regular file at the data folder's path makes creating that folder fail for any user, root
  // included, so the failure does not depend on permission bits.
  write_file(dir.path() / "blocked", "a file where the data folder should be");
  const auto data = dir.path() / "blocked";
  upsert_account(data, "dev", {"u1", {}, {}}, at(1));
  EXPECT_NE(sink->text().find("accounts save: failed to create "), std::string::npos) << sink->text();
  // The lower-level save does report the failure to its caller; upsert_account turns it into the
  // log line checked above.
  EXPECT_FALSE(save_accounts(data, {}).ok());
}

}  // namespace
}  // namespace vantu::accounts
