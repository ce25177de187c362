#pragma once
// The text the user selected in another application, saved as a file and handed to the quick launcher; and the
// reading of other applications that saved commands and pasting rely on.

#include <optional>
#include <string>
#include <string_view>

namespace vantu::framework {
class App;
}

namespace vantu::selection {

// Whether other applications may be read (and sent key chords). This desktop has no prompt to raise: `prompt`
// only says whether the caller would have asked.
bool ax_trusted(framework::App& app, bool prompt);
// The frontmost application's selected text; none when nothing can be read. Blocks up to about a second.
std::optional<std::string> selected_text(framework::App& app);

// "text", "empty" or "not-trusted", as the capture logs it.
std::string_view outcome_of(bool trusted, const std::optional<std::string>& text);

// Starts a capture on a thread of its own and returns at once.
void spawn_capture(framework::App& app);
// The capture: the selected text written to data/selections/<ms>/선택한 글.txt and handed to the launcher; a dialog
// when there is nothing to take or nothing may be read.
void capture_thread(framework::App& app);

}  // namespace vantu::selection
