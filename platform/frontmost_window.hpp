#pragma once
// The application the user is working in and its focused window, as the desktop reports them. The program reads
// the X server; tests use a fake.

#include <optional>
#include <string>

namespace vantu::platform {

// What the desktop tells of the frontmost application's focused window, as it tells it (not yet trimmed or cut).
struct FrontWindow {
  std::string app_name;
  std::optional<std::string> title;     // none when the window has no title
  std::optional<std::string> document;  // the window's document (a file URL or any text), when it names one
  friend bool operator==(const FrontWindow&, const FrontWindow&) = default;
};

class FrontmostWindow {
 public:
  virtual ~FrontmostWindow() = default;
  // Whether other applications' windows may be read (without asking the user); when not, only the application's
  // name is known.
  virtual bool trusted() = 0;
  // The frontmost application's focused window; none when there is no frontmost application, no name for it, or it
  // is this program itself. Without trust, only app_name is filled.
  virtual std::optional<FrontWindow> read() = 0;
};

// No desktop to ask: never a frontmost window.
class NoFrontmostWindow final : public FrontmostWindow {
 public:
  bool trusted() override { return false; }
  std::optional<FrontWindow> read() override { return std::nullopt; }
};

}  // namespace vantu::platform
