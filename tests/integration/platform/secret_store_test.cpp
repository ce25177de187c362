// The Secret Service keychain against a keyring daemon of the test's own on a private session bus.
#include "platform/linux/secret_store.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include "tests/support/private_bus.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::platform {
namespace {

using namespace std::chrono_literals;
using testing::Child;

constexpr std::string_view kService = "io.vantu.desktop";

// One keyring for the whole program: the bus connection is made once per process.
class SecretStoreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new testing::TempDir("vantu-keyring");
    bus_ = new testing::PrivateBus();
    ASSERT_TRUE(bus_->ok());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_->address().c_str(), 1);
    const auto runtime = home_->path() / "run";
    std::filesystem::create_directories(runtime);
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    // The password on standard input unlocks the login keyring, creating it the first time.
    testing::write_file(home_->path() / "password", "test password\n");
    keyring_ = new Child(Child::spawn({"gnome-keyring-daemon", "--unlock", "--components=secrets", "--foreground"},
                                      {{"HOME", home_->path().string()},
                                       {"XDG_DATA_HOME", (home_->path() / "data").string()},
                                       {"XDG_RUNTIME_DIR", runtime.string()}},
                                      {}, {}, home_->path() / "password"));
    ASSERT_TRUE(keyring_->running());
    SecretServiceStore probe(1s);
    ASSERT_TRUE(testing::eventually([&] { return probe.get(kService, "probe").ok(); }, 10s))
        << "the keyring daemon did not answer";
  }
  void SetUp() override { ASSERT_TRUE(keyring_ != nullptr && keyring_->running()) << "no keyring daemon"; }

  static void TearDownTestSuite() {
    delete keyring_;
    delete bus_;
    delete home_;
  }

  // The login collection locked, as after a session lock; nothing on this bus can prompt to unlock it.
  static void lock_keyring() {
    Child locker = Child::spawn({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                                 "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
                                 "['/org/freedesktop/secrets/aliases/default']"});
    ASSERT_EQ(locker.wait(), 0);
  }

  static testing::TempDir* home_;
  static testing::PrivateBus* bus_;
  static Child* keyring_;
};

testing::TempDir* SecretStoreTest::home_ = nullptr;
testing::PrivateBus* SecretStoreTest::bus_ = nullptr;
Child* SecretStoreTest::keyring_ = nullptr;

TEST_F(SecretStoreTest, SetGetOverwriteAndDelete) {
  SecretServiceStore store;
  const std::string account = "refresh-token:dev";
  auto missing = store.get(kService, account);
  ASSERT_TRUE(missing) << missing.error().text();
  EXPECT_EQ(*missing, std::nullopt);

  ASSERT_TRUE(store.set(kService, account, "first").ok());
  EXPECT_EQ(store.get(kService, account).value_or(std::nullopt), "first");
  ASSERT_TRUE(store.set(kService, account, "second").ok());
  EXPECT_EQ(store.get(kService, account).value_or(std::nullopt), "second") << "one item per account";

  // Items are told apart by both attributes.
  ASSERT_TRUE(store.set(kService, "refresh-token:dev@u1", "parked").ok());
  ASSERT_TRUE(store.set("other.service", account, "theirs").ok());
  EXPECT_EQ(store.get(kService, account).value_or(std::nullopt), "second");

  ASSERT_TRUE(store.remove(kService, account).ok());
  EXPECT_EQ(store.get(kService, account).value_or("error"), std::nullopt);
  EXPECT_TRUE(store.remove(kService, account).ok()) << "removing what is not there is no error";
  EXPECT_EQ(store.get(kService, "refresh-token:dev@u1").value_or(std::nullopt), "parked");
  EXPECT_EQ(store.get("other.service", account).value_or(std::nullopt), "theirs");
}

// Last in this file: it leaves the keyring locked (ctest runs each case in a process of its own).
TEST_F(SecretStoreTest, ALockedKeyringAnswersWithinTheTimeOut) {
  SecretServiceStore store(1500ms);
  ASSERT_TRUE(store.set(kService, "refresh-token:locked", "kept").ok());
  lock_keyring();
  const auto start = std::chrono::steady_clock::now();
  auto got = store.get(kService, "refresh-token:locked");
  auto set = store.set(kService, "refresh-token:locked", "new");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, 4s);
  // Nothing on this bus can show the unlock prompt: the item is not found, and nothing can be stored.
  EXPECT_FALSE(got && *got == "kept") << "a locked item is not read";
  EXPECT_FALSE(set.ok());

  // A keyring that stops answering altogether (stuck behind a prompt nobody sees): each call still ends.
  const pid_t keyring = keyring_->pid();
  ASSERT_GT(keyring, 0) << "never signal a process group";
  ::kill(keyring, SIGSTOP);
  const auto stalled = std::chrono::steady_clock::now();
  auto none = store.get(kService, "refresh-token:locked");
  const auto waited = std::chrono::steady_clock::now() - stalled;
  ::kill(keyring, SIGCONT);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text(), "키체인이 응답하지 않아요 (1500 ms)");
  EXPECT_GE(waited, 1500ms);
  EXPECT_LT(waited, 3s);
}

}  // namespace
}  // namespace vantu::platform
