#pragma once
// Pictures of the screen: the whole display, or a region the user picks. The program runs maim on an X11 desktop
// and asks the desktop's Screenshot portal under Wayland (platform/linux/portal_screenshot.hpp); tests use a fake.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace vantu::platform {

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  // Whether a picture can be taken here at all.
  virtual bool preflight() = 0;
  // Asks the system for what preflight lacks, where the system can be asked.
  virtual void request() = 0;
  // Writes a PNG to `path`: true with the file written, false when the user cancelled (no file). Blocks until the
  // user has picked or cancelled. A failure names the exit status: "screencapture 실패 (exit status: N)".
  virtual Result<bool> capture(const std::filesystem::path& path, bool whole_screen) = 0;
  // What taking pictures this way asks of the user on this desktop, in their words; none when nothing is asked.
  virtual std::optional<std::string> needs() { return std::nullopt; }
};

// No way to take a picture: preflight answers false.
class UnavailableScreenCapture final : public ScreenCapture {
 public:
  bool preflight() override { return false; }
  void request() override {}
  Result<bool> capture(const std::filesystem::path&, bool) override { return Error("no screen capture here"); }
};

// maim on an X11 session: preflight needs DISPLAY, a session that is not Wayland's, and maim on the path.
std::shared_ptr<ScreenCapture> maim_screen_capture();

}  // namespace vantu::platform
