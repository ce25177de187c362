// The selected text of another application over the accessibility bus, on a private Xvfb display and a private
// session bus with the accessibility bus launched on it: a GTK entry showing "hello world" with "hello" selected.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/accessibility.hpp"
#include "platform/linux/x11_accessibility.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/scoped_env.hpp"

namespace vantu::testing {
namespace {

using namespace std::chrono_literals;

TEST(AccessibilityE2E, TheFocusedEntrysSelectionComesOverTheAccessibilityBus) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  ScopedEnv env{"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "NO_AT_BRIDGE"};
  ScopedEnv::set("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str());
  ScopedEnv::set("AT_SPI_BUS_ADDRESS", nullptr);
  ScopedEnv::set("NO_AT_BRIDGE", nullptr);
  Child launcher = Child::spawn({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"});
  ASSERT_TRUE(launcher.running());
  std::this_thread::sleep_for(500ms);
  Child helper = Child::spawn({VANTU_ATSPI_HELPER});
  ASSERT_TRUE(helper.running());
  // The pointer over the helper's window gives it the keyboard (no window manager: the focus follows the pointer).
  Child::spawn({"xdotool", "mousemove", "--sync", "100", "30"}).wait();

  auto reader = platform::linux_accessibility();
  EXPECT_TRUE(reader->trusted()) << "Xvfb has XTEST";
  EXPECT_TRUE(eventually([] { return platform::x11::focused_selection() == std::optional<std::string>("hello"); }, 20s))
      << "last answer: " << platform::x11::focused_selection().value_or("(none)");
  EXPECT_EQ(reader->selected_text(), std::optional<std::string>("hello"));
}

TEST(AccessibilityE2E, WithoutTheBusThePrimarySelectionAnswers) {
  ScopedEnv env{"DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS"};
  ScopedEnv::set("DBUS_SESSION_BUS_ADDRESS", nullptr);
  ScopedEnv::set("AT_SPI_BUS_ADDRESS", nullptr);
  Child helper = Child::spawn({VANTU_ATSPI_HELPER}, {{"NO_AT_BRIDGE", "1"}});
  ASSERT_TRUE(helper.running());
  EXPECT_TRUE(
      eventually([] { return platform::x11::primary_selection() == std::optional<std::string>("hello"); }, 20s));
  EXPECT_EQ(platform::x11::focused_selection(), std::nullopt);
  EXPECT_EQ(platform::linux_accessibility()->selected_text(), std::optional<std::string>("hello"));
}

}  // namespace
}  // namespace vantu::testing
