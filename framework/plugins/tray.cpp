/*
 * Turns a tray host's click point into an approximate icon frame by finding the first monitor that
 * contains it.
 */
#include "framework/plugins/tray.hpp"

namespace vantu::framework::plugins {

std::optional<PhysicalRect> frame_from_click_point(PhysicalPosition point, const std::vector<Monitor>& monitors) {
  if (point.x == 0 && point.y == 0) return std::nullopt;
  for (const Monitor& m : monitors) {
    // In 64 bits, position plus an unsigned size cannot overflow; the right and bottom edges are
    // exclusive.
    const std::int64_t left = m.position.x;
    const std::int64_t top = m.position.y;
    if (point.x >= left && point.x < left + std::int64_t(m.size.width) && point.y >= top &&
        point.y < top + std::int64_t(m.size.height))
      return PhysicalRect{{point.x, m.work_position.y}, {0, 0}};
  }
  return std::nullopt;
}

}  // namespace vantu::framework::plugins
