// The desktop's file manager: a reveal goes to org.freedesktop.FileManager1 on the bus as a file URI, and to the
// opener with the item's folder when no file manager answers there (none, or one that stays silent past 2 s).
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/file_manager.hpp"
#include "tests/support/bus_object.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/recording_opener.hpp"

namespace vantu::testing {
namespace {

// Drives the desktop file manager client over a private bus, with a fake file manager on one side
// and a recording opener on the other. Each ShowItems call that reaches the fake has its URIs
// copied into a list guarded by a mutex, and the tests compare that list with what the opener was
// asked to open. Whether the fake exists, and whether it replies, decides which of the two
// receives a reveal.
constexpr const char* kXml =
    "<node><interface name='org.freedesktop.FileManager1'>"
    "<method name='ShowItems'><arg type='as' direction='in'/><arg type='s' direction='in'/></method>"
    "</interface></node>";

// A file manager of the test's own; a silent one never answers.
class FakeFileManager {
 public:
  FakeFileManager(const std::string& address, bool silent = false)
      : silent_(silent),
        bus_(address, kXml, "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", &kVtable, this) {}
  ~FakeFileManager() {
    // Stopped before parked_ is walked, because on_call appends to that vector without taking the
    // mutex.
    bus_.stop();
    for (auto* inv : parked_) g_object_unref(inv);
  }
  std::vector<std::string> shown() {
    std::lock_guard lock(mu_);
    return shown_;
  }

 private:
  static void on_call(GDBusConnection*, const char*, const char*, const char*, const char*, GVariant* params,
                      GDBusMethodInvocation* inv, gpointer self_ptr) {
    auto* self = static_cast<FakeFileManager*>(self_ptr);
    if (self->silent_) {
      self->parked_.push_back(static_cast<GDBusMethodInvocation*>(g_object_ref(inv)));
      return;
    }
    GVariantIter* uris = nullptr;
    const char* startup = nullptr;
    // The format covers the whole argument tuple, so startup is filled though nothing reads it.
    // The iterator is allocated here and freed below, while "&s" strings are borrowed from params
    // and need copying to outlive the call.
    g_variant_get(params, "(as&s)", &uris, &startup);
    {
      std::lock_guard lock(self->mu_);
      const char* uri = nullptr;
      while (g_variant_iter_next(uris, "&s", &uri)) self->shown_.emplace_back(uri);
    }
    g_variant_iter_free(uris);
    // Replies only after the URIs are stored, so a caller that has its answer finds them in
    // shown(). The null value stands for an empty result, as ShowItems declares no out arguments.
    g_dbus_method_invocation_return_value(inv, nullptr);
  }
  static constexpr GDBusInterfaceVTable kVtable = {&FakeFileManager::on_call, nullptr, nullptr, {}};

  bool silent_;
  std::mutex mu_;
  std::vector<std::string> shown_;
  std::vector<GDBusMethodInvocation*> parked_;
  BusObject bus_;  // last: it serves calls only once the members above exist
};

TEST(FileManagerTest, ARevealShowsTheFileWhereAFileManagerAnswers) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  auto opener = std::make_shared<RecordingOpener>();
  platform::DesktopFileManager files(opener, bus.address());

  // No file manager on the bus: its folder opens instead.
  ASSERT_TRUE(files.reveal("/tmp/받은 파일/-r report.pdf").ok());
  // Each Hangul syllable is three UTF-8 bytes, so 받 becomes %EB%B0%9B, and the space becomes %20.
  // Only the folder is passed on, without the file name or a trailing slash.
  EXPECT_EQ(opener->opened(), std::vector<std::string>{"file:///tmp/%EB%B0%9B%EC%9D%80%20%ED%8C%8C%EC%9D%BC"});

  FakeFileManager manager(bus.address());
  ASSERT_TRUE(files.reveal("/tmp/받은 파일/-r report.pdf").ok());
  EXPECT_EQ(manager.shown(),
            std::vector<std::string>{"file:///tmp/%EB%B0%9B%EC%9D%80%20%ED%8C%8C%EC%9D%BC/-r%20report.pdf"});
  // Still the one entry from the first reveal: an answered ShowItems must not open the folder as
  // well.
  EXPECT_EQ(opener->opened().size(), 1u);
}

TEST(FileManagerTest, AFileManagerThatStaysSilentIsGivenUpAfterTwoSeconds) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  FakeFileManager silent(bus.address(), true);
  auto opener = std::make_shared<RecordingOpener>();
  platform::DesktopFileManager files(opener, bus.address());
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(files.reveal("/srv/a.txt").ok());
  const auto took = std::chrono::steady_clock::now() - started;
  // Allows 100 ms below the two-second limit. The upper bound leaves room for a slow machine yet
  // still catches a wait that runs on to a much longer bus timeout.
  EXPECT_GE(took, std::chrono::milliseconds(1900));
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(opener->opened(), std::vector<std::string>{"file:///srv"});
}

TEST(FileManagerTest, FoldersOpenThroughTheOpenerWithItsAnswer) {
  auto opener = std::make_shared<RecordingOpener>();
  platform::DesktopFileManager files(opener, "unix:path=/nonexistent/bus");
  ASSERT_TRUE(files.open_folder("/home/u/Downloads/").ok());
  opener->fail_with("xdg-open exited with status 4");
  auto failed = files.open_folder("/home/u");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(), "xdg-open exited with status 4");
  // The trailing slash of the first folder is gone, and the failed open is recorded too. The extra
  // parentheses keep the macro from splitting its arguments at the comma inside the braces.
  EXPECT_EQ(opener->opened(), (std::vector<std::string>{"file:///home/u/Downloads", "file:///home/u"}));
}

}  // namespace
}  // namespace vantu::testing
