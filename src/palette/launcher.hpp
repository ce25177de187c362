#pragma once
// The quick launcher as other modules open it (launcher module; stand-ins until it lands).

#include <string>
#include <vector>

#include "base/error.hpp"
#include "src/capture/files.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::launcher {

// Shows the launcher with the frontmost window's context.
void show_launcher(framework::App& app);
// Hands the files to the launcher (when there are any), then shows it.
void open_launcher(framework::App& app, const std::vector<files::DroppedFile>& files);
// Shows the launcher with its input filled with the text, for the user to finish.
void fill_launcher(framework::App& app, const std::string& text);
// Hides the launcher.
void hide_launcher(framework::App& app);
// Tells the launcher's page that voice input starts ("start") or ends ("stop"): "launcher://voice".
Status emit_voice_state(framework::App& app, const std::string& state);
// Tells the launcher's page why voice input ended: "launcher://voice-error" {"kind"}.
Status emit_voice_error(framework::App& app, const std::string& kind);

}  // namespace vantu::launcher
