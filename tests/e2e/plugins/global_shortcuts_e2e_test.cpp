/*
 * Sends real key events with xdotool at chords grabbed on an X display and checks which events
 * come back. The fixture opens the shortcuts with the dispatcher of its own main queue, and the
 * handler turns each event into a "press ..." or "release ..." line in events_. The tests run that
 * queue, through wait_events or run_for, before they read events_. The second test opens another
 * client beside the fixture's, to see a taken chord refused and then free again.
 */
#include <gtest/gtest.h>

#include "framework/plugins/global_shortcuts.hpp"
#include "tests/support/main_queue.hpp"
#include "tests/support/private_bus.hpp"

namespace vantu::framework::plugins {
namespace {

using testing::Child;
using testing::MainQueue;

// Waits for xdotool to end, so the keys are sent before the test goes on. The assertion returns
// from this helper only: on failure the test is marked failed but its body continues.
void xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  Child c = Child::spawn(args);
  ASSERT_EQ(c.wait(), 0) << args[1];
}

class GlobalShortcutsE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = X11GlobalShortcuts::open(main_.dispatcher(), [this](const Accelerator& chord, KeyState state) {
      events_.push_back((state == KeyState::Pressed ? "press " : "release ") + chord.text());
    });
    ASSERT_TRUE(s.ok()) << s.error().text();
    shortcuts_ = std::move(*s);
  }
  // n counts from the start of the test, as events_ is not cleared between steps.
  bool wait_events(std::size_t n) {
    return main_.run_until([&] { return events_.size() >= n; }, std::chrono::seconds(3));
  }
  // Declared before shortcuts_ and so destroyed after it: the queue and events_ outlive the object
  // whose handler uses them.
  MainQueue main_;
  std::vector<std::string> events_;
  std::unique_ptr<X11GlobalShortcuts> shortcuts_;
};

TEST_F(GlobalShortcutsE2E, GrabbedChordFiresPressAndReleaseOnce) {
  ASSERT_TRUE(shortcuts_->register_shortcut("Control+Alt+KeyK").ok());
  ASSERT_TRUE(shortcuts_->register_shortcut("Alt+Shift+S").ok());
  xdotool({"keydown", "ctrl+alt+k"});
  ASSERT_TRUE(wait_events(1));
  EXPECT_EQ(events_, std::vector<std::string>{"press Control+Alt+KeyK"});
  // Held past the server's auto-repeat delay: still one press, then one release.
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  xdotool({"keyup", "ctrl+alt+k"});
  ASSERT_TRUE(wait_events(2));
  // wait_events(2) is met at two events, so a stray third needs this extra time to show.
  main_.run_for(std::chrono::milliseconds(150));
  EXPECT_EQ(events_, (std::vector<std::string>{"press Control+Alt+KeyK", "release Control+Alt+KeyK"}));

  // With NumLock on, the chord still fires.
  xdotool({"key", "Num_Lock"});
  xdotool({"key", "alt+shift+s"});
  // The two earlier events plus this press and release. The chord was registered as "S" and is
  // reported as "KeyS".
  ASSERT_TRUE(wait_events(4));
  EXPECT_EQ(events_[2], "press Alt+Shift+KeyS");
  EXPECT_EQ(events_[3], "release Alt+Shift+KeyS");
  xdotool({"key", "Num_Lock"});

  // A chord that is not registered, or no longer, fires nothing.
  ASSERT_TRUE(shortcuts_->unregister_shortcut("Alt+Shift+S").ok());
  xdotool({"key", "alt+shift+s"});
  xdotool({"key", "ctrl+alt+j"});
  main_.run_for(std::chrono::milliseconds(200));
  EXPECT_EQ(events_.size(), 4u);
}

TEST_F(GlobalShortcutsE2E, ChordHeldByAnotherClientIsAnError) {
  ASSERT_TRUE(shortcuts_->register_shortcut("Control+Space").ok());
  // This client's dispatcher drops its work; only the results of its calls matter here.
  auto other = X11GlobalShortcuts::open([](std::function<void()>) {}, [](const Accelerator&, KeyState) {});
  ASSERT_TRUE(other.ok());
  auto missing = (*other)->register_shortcut("Control+F13");  // Xvfb's keymap stops at F12
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "이 키보드에 F13 키가 없어요");
  auto refused = (*other)->register_shortcut("Control+Space");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "다른 프로그램이 이미 쓰고 있어요");
  EXPECT_FALSE((*other)->is_registered(*parse_accelerator("Control+Space")));
  // Our grab is intact, and once we let go the other client may take it.
  xdotool({"key", "ctrl+space"});
  ASSERT_TRUE(wait_events(2));
  ASSERT_TRUE(shortcuts_->unregister_shortcut("Control+Space").ok());
  EXPECT_TRUE((*other)->register_shortcut("Control+Space").ok());
}

}  // namespace
}  // namespace vantu::framework::plugins
