#pragma once
// Settings the user made in the desktop's own preferences that the application follows.

#include <optional>
#include <string>

namespace vantu::platform {

// What a double click on a window's title bar does, as the desktop names it ("toggle-maximize", "minimize",
// "none", ...); none when the desktop keeps no such setting.
std::optional<std::string> titlebar_double_click_action();

}  // namespace vantu::platform
