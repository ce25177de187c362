#pragma once
// The desktop's accent colour: GSettings org.gnome.desktop.interface accent-color where the desktop has that key,
// else the GTK theme's selected background colour.

#include <optional>

#include "platform/system_info.hpp"

namespace vantu::platform {

// Main thread, with GTK running; none without a display or a colour.
std::optional<Colour> desktop_accent_colour();

}  // namespace vantu::platform
