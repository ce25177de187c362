#pragma once
// The frontmost window on an X display, read the way window managers publish it: the root window's
// _NET_ACTIVE_WINDOW, and on that window its process (_NET_WM_PID), its class (WM_CLASS) and its title
// (_NET_WM_NAME, else WM_NAME). Nothing on X names a window's document. The reader keeps a display connection of
// its own, opened on first use and again after it broke.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/frontmost_window.hpp"

namespace vantu::platform::x11 {

class X11FrontmostWindow final : public FrontmostWindow {
 public:
  // display: none reads $DISPLAY. own_pid: windows of this process are never frontmost for us.
  explicit X11FrontmostWindow(std::optional<std::string> display = std::nullopt, int own_pid = -1);
  ~X11FrontmostWindow() override;

  // X has no access control of this kind.
  bool trusted() override { return true; }
  std::optional<FrontWindow> read() override;

 private:
  struct Connection;
  std::optional<std::string> display_;
  int own_pid_;
  std::mutex mu_;
  std::unique_ptr<Connection> connection_;  // under mu_
};

}  // namespace vantu::platform::x11
