#pragma once
// Plain value types shared by windows, monitors and events. Physical values are device pixels; logical values are
// physical divided by the scale factor of the monitor the window is on.

#include <array>
#include <cstdint>
#include <string>

namespace vantu::framework {

struct LogicalPosition {
  double x = 0;
  double y = 0;
  friend bool operator==(const LogicalPosition&, const LogicalPosition&) = default;
};

struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const PhysicalPosition&, const PhysicalPosition&) = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PhysicalSize&, const PhysicalSize&) = default;
};

struct LogicalRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalRect&, const LogicalRect&) = default;
};

struct PhysicalRect {
  PhysicalPosition position;
  PhysicalSize size;
  friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

// The close, minimise and zoom buttons that a window drawn without the system's title bar carries over its page,
// inside a container across its top. Frames are in logical points with y growing upwards: the container's frame
// is taken from the window's bottom-left corner, each button's from the container's bottom-left corner (so a
// container spanning the top h points has y = window height - h).
struct WindowButtons {
  LogicalRect container;
  std::array<LogicalRect, 3> buttons;  // close, minimise, zoom
  friend bool operator==(const WindowButtons&, const WindowButtons&) = default;
};

// Where the buttons sit until the application places them: a row 28 points high across the top of a window of
// that size, with 14-point buttons at x 8, 28 and 48 and y 7.
WindowButtons standard_window_buttons(LogicalSize window);

struct Monitor {
  std::string name;  // may be empty when the system gives none
  PhysicalPosition position;
  PhysicalSize size;
  double scale_factor = 1.0;
  // The part not taken by panels and docks; equal to the whole monitor when the system does not say.
  PhysicalPosition work_position;
  PhysicalSize work_size;
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

// A rounded rectangle in logical points from the top-left corner of a window's content.
struct RoundedRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  double radius = 0;  // both corner radii
  friend bool operator==(const RoundedRect&, const RoundedRect&) = default;
};

enum class Theme : std::uint8_t { Light, Dark };

// The user's act that asked for a window to come forward: the X server time of the key press or click (0 when not
// known) and a launcher's startup id or activation token ("" when none). Desktops that guard against focus
// stealing give the keyboard only to a window presented with one of them.
struct UserActivation {
  std::uint32_t time = 0;
  std::string token;
  // A launch handed over just now without a time or token (a desktop keybinding's command): the display's
  // current time stands for the user's act.
  bool launched_now = false;
  friend bool operator==(const UserActivation&, const UserActivation&) = default;
};

}  // namespace vantu::framework
