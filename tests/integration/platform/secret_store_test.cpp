// The Secret Service keychain against a keyring daemon of the test's own on a private session bus.
#include "platform/linux/secret_store.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <future>
#include <mutex>
#include <thread>

#include "tests/support/bus_object.hpp"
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
  EXPECT_EQ(none.error().text(), "키 모음이 응답하지 않아요 (1500 ms)");
  EXPECT_GE(waited, 1500ms);
  EXPECT_LT(waited, 3s);
}

// ---- the keyring's own prompt, against a Secret Service of the test's own ---------------------------------------

// Answers what a write needs (a plain session, CreateItem on the default collection) and asks for a prompt on every
// write, which the "person" answers after a delay, dismisses, or leaves open until the caller dismisses it.
class PromptingSecretService {
 public:
  enum class Person { AnswersAfter, Dismisses, NeverAnswers };

  PromptingSecretService(const std::string& address, Person person, std::chrono::milliseconds delay)
      : person_(person),
        delay_(delay),
        // The name may still be held by the previous case's service, which is leaving.
        bus_(address, kXml, {{"/org/freedesktop/secrets", "/org/freedesktop/secrets/aliases/default", kPrompt}},
             "org.freedesktop.secrets", &kVtable, this, 5s) {}

  // Whether it owns the Secret Service's name on the bus.
  bool owner() const { return bus_.owner(); }
  bool prompted() {
    std::lock_guard lock(mu_);
    return prompted_;
  }
  bool dismissed_by_caller() {
    std::lock_guard lock(mu_);
    return dismissed_by_caller_;
  }
  std::string stored() {
    std::lock_guard lock(mu_);
    return stored_;
  }

 private:
  static constexpr const char* kPrompt = "/org/freedesktop/secrets/prompt/p1";
  static constexpr const char* kXml = R"(<node>
    <interface name='org.freedesktop.Secret.Service'>
      <method name='OpenSession'>
        <arg type='s' direction='in'/><arg type='v' direction='in'/>
        <arg type='v' direction='out'/><arg type='o' direction='out'/>
      </method>
    </interface>
    <interface name='org.freedesktop.Secret.Collection'>
      <method name='CreateItem'>
        <arg type='a{sv}' direction='in'/><arg type='(oayays)' direction='in'/><arg type='b' direction='in'/>
        <arg type='o' direction='out'/><arg type='o' direction='out'/>
      </method>
    </interface>
    <interface name='org.freedesktop.Secret.Prompt'>
      <method name='Prompt'><arg type='s' direction='in'/></method>
      <method name='Dismiss'/>
      <signal name='Completed'><arg type='b'/><arg type='v'/></signal>
    </interface>
  </node>)";

  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* params,
                      GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<PromptingSecretService*>(data);
    const std::string name = method;
    if (name == "OpenSession") {
      const gchar* algorithm = nullptr;
      g_variant_get_child(params, 0, "&s", &algorithm);
      if (std::string_view(algorithm) != "plain")
        return g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.NotSupported",
                                                          "plain only");
      return g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(vo)", g_variant_new_string(""), "/org/freedesktop/secrets/session/s1"));
    }
    if (name == "CreateItem") {
      GVariant* secret = g_variant_get_child_value(params, 1);
      GVariant* value = g_variant_get_child_value(secret, 2);
      gsize length = 0;
      const auto* bytes = static_cast<const char*>(g_variant_get_fixed_array(value, &length, 1));
      {
        std::lock_guard lock(self->mu_);
        self->pending_ = std::string(bytes, length);
      }
      g_variant_unref(value);
      g_variant_unref(secret);
      return g_dbus_method_invocation_return_value(invocation, g_variant_new("(oo)", "/", kPrompt));
    }
    if (name == "Prompt") {
      {
        std::lock_guard lock(self->mu_);
        self->prompted_ = true;
      }
      g_dbus_method_invocation_return_value(invocation, nullptr);
      if (self->person_ == Person::NeverAnswers) return;
      GSource* later = g_timeout_source_new(static_cast<guint>(self->delay_.count()));
      g_source_set_callback(
          later,
          +[](gpointer d) -> gboolean {
            auto* service = static_cast<PromptingSecretService*>(d);
            service->complete(service->person_ == Person::Dismisses);
            return G_SOURCE_REMOVE;
          },
          self, nullptr);
      g_source_attach(later, self->bus_.context());
      g_source_unref(later);
      return;
    }
    if (name == "Dismiss") {
      {
        std::lock_guard lock(self->mu_);
        self->dismissed_by_caller_ = true;
      }
      g_dbus_method_invocation_return_value(invocation, nullptr);
      return self->complete(true);
    }
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
  }

  static inline const GDBusInterfaceVTable kVtable = {&PromptingSecretService::on_call, nullptr, nullptr, {}};

  void complete(bool dismissed) {
    if (!dismissed) {
      std::lock_guard lock(mu_);
      stored_ = pending_;
    }
    GVariant* result =
        dismissed ? g_variant_new_string("") : g_variant_new_object_path("/org/freedesktop/secrets/collection/login/1");
    g_dbus_connection_emit_signal(bus_.connection(), nullptr, kPrompt, "org.freedesktop.Secret.Prompt", "Completed",
                                  g_variant_new("(bv)", dismissed, result), nullptr);
  }

  const Person person_;
  const std::chrono::milliseconds delay_;
  std::mutex mu_;
  bool prompted_ = false;
  bool dismissed_by_caller_ = false;
  std::string pending_;
  std::string stored_;
  testing::BusObject bus_;  // last: it serves calls only once the members above exist
};

class KeyringPromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus_.ok());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", bus_.address().c_str(), 1);
  }
  testing::PrivateBus bus_;
};

// The person takes longer than the keychain's own limit to choose the new keyring's password: the write waits.
TEST_F(KeyringPromptTest, AWriteWaitsForThePersonPastTheLimit) {
  PromptingSecretService service(bus_.address(), PromptingSecretService::Person::AnswersAfter, 8s);
  ASSERT_TRUE(service.owner());
  SecretServiceStore store;
  const auto start = std::chrono::steady_clock::now();
  auto stored = store.set(kService, "refresh-token:dev", "the token");
  ASSERT_TRUE(stored.ok()) << stored.error().text();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 8s);
  EXPECT_EQ(service.stored(), "the token");
}

// The person closes the prompt; the caller cancels (the sign-in's cancel, or the program quitting) while it is open.
TEST_F(KeyringPromptTest, ADismissedOrCancelledPromptEndsTheWriteWithItsOwnText) {
  enum class End { PersonDismisses, CallerCancels, ProgramQuits };
  struct Case {
    End end;
    std::string_view text;
  };
  for (const Case& c : {Case{End::PersonDismisses, CredentialStore::kPromptDismissed},
                        Case{End::CallerCancels, CredentialStore::kWaitCancelled},
                        Case{End::ProgramQuits, CredentialStore::kWaitCancelled}}) {
    SCOPED_TRACE(static_cast<int>(c.end));
    PromptingSecretService service(bus_.address(),
                                   c.end == End::PersonDismisses ? PromptingSecretService::Person::Dismisses
                                                                 : PromptingSecretService::Person::NeverAnswers,
                                   500ms);
    ASSERT_TRUE(service.owner());
    SecretServiceStore store(2s);
    CancelSignal cancel;
    auto write = std::async(std::launch::async, [&] { return store.set(kService, "refresh-token:dev", "t", &cancel); });
    ASSERT_TRUE(testing::eventually([&] { return service.prompted(); }, 10s));
    if (c.end == End::CallerCancels) cancel.fire();
    if (c.end == End::ProgramQuits) store.end_waits();
    // Well past the limit in the dismissed case: the prompt was open, so only the answer ends the wait.
    ASSERT_EQ(write.wait_for(10s), std::future_status::ready);
    auto done = write.get();
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().text(), c.text);
    EXPECT_TRUE(service.stored().empty());
    if (c.end != End::PersonDismisses) {
      EXPECT_TRUE(testing::eventually([&] { return service.dismissed_by_caller(); }, 5s))
          << "the prompt is taken down, not left on the screen";
    }
  }
}

}  // namespace
}  // namespace vantu::platform
