#pragma once
// What the X server holds for this process's windows, asked over a connection of its own (Xlib's macros stay in
// the source file).

#include <optional>
#include <string>

namespace vantu::testing {

// The width of the largest picture in the _NET_WM_ICON of this process's mapped top-level window titled `title`:
// 0 when it carries none, nothing when no such window is mapped.
std::optional<unsigned long> window_icon_width(const std::string& title);

}  // namespace vantu::testing
