#pragma once
// Plain value types shared by windows, monitors and events. Physical values are device pixels; logical values are
// physical divided by the scale factor of the monitor the window is on.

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

enum class Theme : std::uint8_t { Light, Dark };

}  // namespace vantu::framework
