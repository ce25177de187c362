// Which display GTK may open, from the session's variables.
#include "platform/linux/display_backend.hpp"

#include <gtest/gtest.h>

namespace vantu::platform {
namespace {

// Feeds made-up session variables to the backend choice, so the real session plays no part. GTK is
// held to x11 only when the session is Wayland, an X display exists and the user named no backend;
// otherwise the choice stays open. Whether the session is Wayland is asked separately and stays
// true even where the user's backend wins. Each choice must also give a reason.
TEST(DisplayBackendTest, WaylandSessionsRunOnXWaylandUnlessTheUserChose) {
  struct Case {
    const char* name;
    SessionDisplays env;
    std::optional<std::string> only;
    bool wayland;
  };
  const Case cases[] = {
      {"X11 session", {std::nullopt, "x11", std::nullopt, ":0"}, std::nullopt, false},
      {"Wayland session with XWayland", {std::nullopt, "wayland", "wayland-0", ":0"}, "x11", true},
      {"Wayland socket without a session type", {std::nullopt, std::nullopt, "wayland-0", ":1"}, "x11", true},
      {"the user's GDK_BACKEND wins", {"wayland", "wayland", "wayland-0", ":0"}, std::nullopt, true},
      {"an empty GDK_BACKEND counts as unset", {"", "wayland", "wayland-0", ":0"}, "x11", true},
      {"Wayland without XWayland", {std::nullopt, "wayland", "wayland-0", std::nullopt}, std::nullopt, true},
      {"an empty WAYLAND_DISPLAY is no Wayland", {std::nullopt, "tty", "", ":0"}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    const DisplayChoice choice = choose_display_backend(c.env);
    EXPECT_EQ(choice.only, c.only) << c.name;
    EXPECT_FALSE(choice.reason.empty()) << c.name;
    EXPECT_EQ(wayland_session(c.env), c.wayland) << c.name;
  }
}

}  // namespace
}  // namespace vantu::platform
