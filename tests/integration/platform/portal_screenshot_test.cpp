// The Screenshot portal client against a portal of the test's own on a private bus: the request object's answer
// comes as a signal after the call, the picture the portal saved is moved to where vantu keeps it, a cancel is no
// error, and a portal that leaves the bus mid-request ends the wait.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/portal_screenshot.hpp"
#include "tests/support/bus_object.hpp"
#include "tests/support/private_bus.hpp"

namespace vantu::testing {
namespace {

namespace fs = std::filesystem;

// Runs the screenshot and colour clients against a fake portal that follows the request pattern:
// the method call returns a handle at once, and the result arrives later as a Response signal on
// that handle. A test sets a Script before it calls the client, and on_call copies it, records the
// request and then answers or stays silent. The script, the request log and the saved path are
// shared between the handler and the test, so they are accessed under one mutex. Pictures pass
// through a temporary folder, where the tests check which files remain.
constexpr const char* kXml =
    "<node><interface name='org.freedesktop.portal.Screenshot'>"
    "<method name='Screenshot'><arg type='s' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='o' direction='out'/></method>"
    "<method name='PickColor'><arg type='s' direction='in'/><arg type='a{sv}' direction='in'/>"
    "<arg type='o' direction='out'/></method>"
    "<property name='version' type='u' access='read'/>"
    "</interface></node>";

// What the desktop does with the next request: its response code, and for a picture whether it saves one.
struct Script {
  // Sent as the first value of the Response signal: 0 carries a result, 1 is the user's cancel,
  // and 2 is another ending that the client must report as a failure.
  guint32 response = 0;
  bool silent = false;  // never answers (the user is still picking)
  // Returned as the "color" result when PickColor ends with response 0.
  double r = 0, g = 0, b = 0;
};

class FakePortal {
 public:
  FakePortal(const std::string& address, fs::path folder, guint32 version)
      : folder_(std::move(folder)),
        version_(version),
        bus_(address, kXml, "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Desktop", &kVtable, this) {}
  ~FakePortal() { bus_.stop(); }

  void script(Script s) {
    std::lock_guard lock(mu_);
    script_ = s;
  }
  std::vector<std::string> asked() {
    std::lock_guard lock(mu_);
    return asked_;
  }
  fs::path saved() {
    std::lock_guard lock(mu_);
    return saved_;
  }
  void stop() { bus_.stop(); }
  BusObject& bus() { return bus_; }

 private:
  static void on_call(GDBusConnection* c, const char* sender, const char*, const char*, const char* method,
                      GVariant* params, GDBusMethodInvocation* inv, gpointer self_ptr) {
    auto* self = static_cast<FakePortal*>(self_ptr);
    GVariant* options = nullptr;
    // The null skips the first string argument, and "@a{sv}" hands over a reference to the options
    // that is dropped further down.
    g_variant_get(params, "(&s@a{sv})", nullptr, &options);
    const char* token = "t";
    g_variant_lookup(options, "handle_token", "&s", &token);
    gboolean interactive = FALSE;
    g_variant_lookup(options, "interactive", "b", &interactive);
    // Bus names such as ":1.42" hold characters an object path does not allow, so the colon is
    // skipped and dots become underscores. With token "abc" the handle ends in "request/1_42/abc",
    // a path the client can work out and subscribe to before it calls.
    std::string unique = sender + 1;
    for (char& ch : unique)
      if (ch == '.') ch = '_';
    const std::string handle = "/org/freedesktop/portal/desktop/request/" + unique + "/" + token;
    // Copied so that the lock is not held while the file is written and the signal is sent.
    Script s;
    {
      std::lock_guard lock(self->mu_);
      s = self->script_;
      // Logs "Screenshot interactive", "Screenshot whole" or plain "PickColor", the strings the
      // tests compare against.
      self->asked_.push_back(std::string(method) +
                             (std::string(method) == "Screenshot" ? (interactive ? " interactive" : " whole") : ""));
    }
    // The token is borrowed from the options, so they are released only after the handle has been
    // built.
    g_variant_unref(options);
    // The handle is returned before any signal, and a silent script stops right after it: the
    // client then holds a valid request that gets no Response.
    g_dbus_method_invocation_return_value(inv, g_variant_new("(o)", handle.c_str()));
    if (s.silent) return;
    GVariantBuilder results;
    g_variant_builder_init(&results, G_VARIANT_TYPE("a{sv}"));
    if (s.response == 0 && std::string(method) == "Screenshot") {
      // Written before the signal goes out, so the file already exists when the client learns its
      // URI.
      const fs::path file = self->folder_ / "Screenshot.png";
      std::ofstream(file) << "png bytes";
      {
        std::lock_guard lock(self->mu_);
        self->saved_ = file;
      }
      char* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
      g_variant_builder_add(&results, "{sv}", "uri", g_variant_new_string(uri));
      g_free(uri);
    } else if (s.response == 0) {
      g_variant_builder_add(&results, "{sv}", "color", g_variant_new("(ddd)", s.r, s.g, s.b));
    }
    // Addressed to the calling connection alone. Building the value consumes the results builder,
    // which stays empty for any response other than 0.
    g_dbus_connection_emit_signal(c, sender, handle.c_str(), "org.freedesktop.portal.Request", "Response",
                                  g_variant_new("(ua{sv})", s.response, &results), nullptr);
  }
  static GVariant* on_get(GDBusConnection*, const char*, const char*, const char*, const char*, GError**,
                          gpointer self_ptr) {
    // The property name is not looked at, since version is the only property the interface
    // declares.
    return g_variant_new_uint32(static_cast<FakePortal*>(self_ptr)->version_);
  }
  static constexpr GDBusInterfaceVTable kVtable = {&FakePortal::on_call, &FakePortal::on_get, nullptr, {}};

  fs::path folder_;
  guint32 version_;
  std::mutex mu_;
  Script script_;
  std::vector<std::string> asked_;
  fs::path saved_;
  BusObject bus_;  // last: it serves calls only once the members above exist
};

struct Folder {
  // The process id keeps test programs running at the same time apart. Tests within one process
  // share the path, so each removes the folder when it ends.
  fs::path path = fs::temp_directory_path() / ("vantu-portal-" + std::to_string(::getpid()));
  Folder() { fs::create_directories(path); }
  ~Folder() { fs::remove_all(path); }
};

TEST(PortalScreenshotTest, PicturesAreMovedCancelsAreNoErrorsAndOtherEndsAreFailures) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  Folder dir;
  // Created before the portal exists and used again afterwards, so preflight must look at the bus
  // as it is at each call.
  auto capture = platform::portal_screen_capture(bus.address());
  EXPECT_FALSE(capture->preflight()) << "no portal on the bus yet";

  FakePortal portal(bus.address(), dir.path, 2);
  ASSERT_TRUE(capture->preflight());
  ASSERT_TRUE(capture->needs().has_value());
  struct Case {
    const char* name;
    bool whole_screen;
    guint32 response;
    std::optional<bool> taken;  // none: a failure
    std::string asked;
  };
  // The three outcomes of capture: true for a picture taken, false for a cancel, and no value
  // where an error is expected.
  const Case cases[] = {
      {"whole screen", true, 0, true, "Screenshot whole"},
      {"a region in the desktop's own selection", false, 0, true, "Screenshot interactive"},
      {"cancelled in the desktop's interface", false, 1, false, "Screenshot interactive"},
      {"ended otherwise", false, 2, std::nullopt, "Screenshot interactive"},
  };
  int n = 0;
  for (const auto& c : cases) {
    portal.script({c.response});
    // A fresh name for each case, so a picture from an earlier one cannot satisfy the check that
    // the target exists.
    const fs::path target = dir.path / ("capture-" + std::to_string(n++) + ".png");
    auto taken = capture->capture(target, c.whole_screen);
    EXPECT_EQ(portal.asked().back(), c.asked) << c.name;
    if (!c.taken) {
      ASSERT_FALSE(taken.ok()) << c.name;
      // The code 2 can be fixed in the text because only the last case expects a failure.
      EXPECT_EQ(taken.error().text(), "screencapture 실패 (portal response: 2)") << c.name;
      continue;
    }
    ASSERT_TRUE(taken.ok()) << c.name << ": " << taken.error().text();
    EXPECT_EQ(*taken, *c.taken) << c.name;
    EXPECT_EQ(fs::exists(target), *c.taken) << c.name;
    if (*c.taken) {
      EXPECT_FALSE(fs::exists(portal.saved())) << c.name << ": the portal's copy is left behind";
    }
  }
}

TEST(PortalScreenshotTest, ColoursComeFromPickColorAndNeedItsSecondVersion) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  Folder dir;
  auto sampler = platform::portal_color_sampler(bus.address());
  EXPECT_FALSE(sampler->available());
  {
    FakePortal old(bus.address(), dir.path, 1);
    EXPECT_FALSE(sampler->available()) << "PickColor came with version 2";
  }
  FakePortal portal(bus.address(), dir.path, 2);
  ASSERT_TRUE(sampler->available());
  portal.script({0, false, 0.2, 0.5, 1.0});
  EXPECT_EQ(sampler->sample(), (platform::SampledColor{0.2, 0.5, 1.0, true}));
  portal.script({1});
  EXPECT_EQ(sampler->sample(), std::nullopt);
  // Two samples make exactly two requests, the cancelled one included; the check of available()
  // adds none.
  EXPECT_EQ(portal.asked(), (std::vector<std::string>{"PickColor", "PickColor"}));
}

TEST(PortalScreenshotTest, APortalThatLeavesTheBusMidRequestEndsTheWait) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  Folder dir;
  auto portal = std::make_unique<FakePortal>(bus.address(), dir.path, 2);
  // Response 0 is never sent, because silent ends the handler first. Only the portal's departure
  // can end this wait.
  portal->script({0, true});
  auto capture = platform::portal_screen_capture(bus.address());
  std::atomic<bool> done{false};
  std::optional<Result<bool>> taken;
  std::thread picking([&] {
    taken = capture->capture(dir.path / "never.png", false);
    done = true;
  });
  // Waits until the request has been logged, so the portal leaves during the request and not
  // before it.
  ASSERT_TRUE(eventually([&] { return !portal->asked().empty(); }));
  portal.reset();
  EXPECT_TRUE(eventually([&] { return done.load(); }, std::chrono::seconds(10)));
  // After the join, taken can be read without a lock; until then the test thread looks only at the
  // atomic flag.
  picking.join();
  ASSERT_TRUE(taken.has_value());
  // A vanished portal counts as a failure, unlike a cancel, which would be ok with the value
  // false.
  EXPECT_FALSE(taken->ok());
}

}  // namespace
}  // namespace vantu::testing
