#pragma once
// Keys as Qt numbers them (key | modifier bits), the form in which KDE's global shortcut service exchanges chords,
// to and from the application's chord text ("Control+Alt+KeyV", "Super+Space", "F5").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantu::qt_keys {

// The chord text of a Qt key code; none for keys the application has no name for.
std::optional<std::string> text(std::int32_t code);
// The Qt key code of a key code ("KeyV", "Space", "F5") with modifiers (bits: 1 Shift, 2 Control, 4 Alt,
// 8 Super); none for a key Qt's table does not have.
std::optional<std::int32_t> code(std::uint8_t modifiers, std::string_view key_code);

}  // namespace vantu::qt_keys
