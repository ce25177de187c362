#pragma once
// The parts of the X11 and AT-SPI reader and of the key posting that tests on a real desktop look at one by one.

#include <optional>
#include <string>

namespace vantu::platform::x11 {

// The focused element's first text selection over the accessibility bus ("" when it selects nothing); none when
// there is no bus, active window, focused element or text to ask, or the applications took too long.
std::optional<std::string> focused_selection();
// The X11 PRIMARY selection as UTF-8 text; none without an owner or an answer in time.
std::optional<std::string> primary_selection();
// Control+V through XTEST: key down, 12 ms, key up, 12 ms; false without the extension or a key for either.
bool post_paste_chord();

}  // namespace vantu::platform::x11
