#pragma once
// Screen captures handed to the quick launcher: the whole screen, or a region the user picks, saved under the data
// folder's "captures" and attached in the launcher.

#include <filesystem>
#include <optional>

#include "base/error.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::capture {

// Starts a capture on a thread of its own and returns at once.
void spawn_capture(framework::App& app, bool whole_screen);
// Without a way to take pictures, the guide; else the picture, attached in the launcher. A cancel or a failure is
// only logged.
void capture_thread(framework::App& app, bool whole_screen);
// Takes the picture into data/captures/vantu-capture-<ms>.png: its path, none when the user cancelled, or the
// error.
Result<std::optional<std::filesystem::path>> screenshot(framework::App& app, bool whole_screen);

namespace permission {
// Asks for what is missing and tells the user, in a dialog that nobody waits for, why no picture can be taken.
void guide(framework::App& app);
// Whether this program runs from an installed prefix (not from a build tree).
bool in_app_bundle();
}  // namespace permission

}  // namespace vantu::capture
