#pragma once
// The windows on the screen as the call island's banner watch needs them: where each is, whose it is, whether it
// is a notification banner, and how it is drawn.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vantu::platform {

struct OnScreenWindow {
  double x = 0, y = 0, width = 0, height = 0;  // points
  std::optional<std::uint32_t> pid;            // the owning process, when the window says
  bool notification = false;                   // typed as a notification
  std::optional<double> layer;                 // 0 for ordinary windows
  std::optional<double> alpha;                 // 1 when the window sets no opacity
};

class OnScreenWindows {
 public:
  virtual ~OnScreenWindows() = default;
  // The viewable windows, top-level and override-redirect ones alike; empty when the display cannot be read.
  virtual std::vector<OnScreenWindow> list() = 0;
  // Whether the process owns the desktop's notification service; answers are kept per process.
  virtual bool is_banner_owner(std::uint32_t pid) = 0;
};

// The X11 display's windows (a connection of its own); a list that stays empty without a display.
std::shared_ptr<OnScreenWindows> linux_on_screen_windows();

}  // namespace vantu::platform
