#pragma once
// Settings the user made in the desktop's own preferences that the application follows.

#include <optional>
#include <string>

namespace vantu::platform {

// What a double click on a window's title bar does, as the desktop names it ("toggle-maximize", "minimize",
// "none", ...); none when the desktop keeps no such setting.
std::optional<std::string> titlebar_double_click_action();

// The desktop asks for less motion (its animations are switched off).
bool reduce_motion();

// A string key of a GSettings schema; none when the schema or the key is not installed, or the value is no string.
std::optional<std::string> desktop_string_setting(const char* schema_id, const char* key);

}  // namespace vantu::platform
