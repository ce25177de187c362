#pragma once
// Copying the text of a screen region: the user picks a region, its text is read, put on the clipboard in reading
// order, and a notification says what was copied. The picture is deleted afterwards.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text_recognizer.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::ocr {

// Lines in reading order: blank boxes dropped; by centre height, highest first (stable); a box joins the last line
// when its centre is strictly less than half the smaller height from some member's; each line by x; the trimmed
// texts joined by " " within a line and "\n" between lines.
std::string reading_order(std::vector<platform::TextBox> boxes);
// The characters that are not white space.
std::size_t visible_chars(std::string_view text);
// The notification's body: runs of white space as one space, at most 80 characters.
std::string body_of(std::string_view text);

// Starts the capture on a thread of its own and returns at once.
void spawn_capture_text(framework::App& app);
void capture_text(framework::App& app);
// A notification with a title and an optional body.
void notify(framework::App& app, std::string title, std::optional<std::string> body);

}  // namespace vantu::ocr
