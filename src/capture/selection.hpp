#pragma once
// The text selected in the application the user is working in (selection module; stand-ins until it lands).

#include <optional>
#include <string>

namespace vantu::framework {
class App;
}

namespace vantu::selection {

// Whether other applications' text may be read; `prompt` asks the user when it may not (stand-in: it may).
bool ax_trusted(bool prompt);
// The frontmost application's selected text; none when nothing is selected or it cannot be read (stand-in: none).
std::optional<std::string> selected_text(framework::App& app);
// Reads the selection on a thread of its own and returns at once, for the quick launcher (stand-in).
void spawn_capture(framework::App& app);

}  // namespace vantu::selection
