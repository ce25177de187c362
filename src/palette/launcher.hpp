#pragma once
// The quick launcher as other modules open it (launcher module; stand-ins until it lands).

#include <string>
#include <vector>

#include "src/capture/files.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::launcher {

// Shows the launcher with the frontmost window's context.
void show_launcher(framework::App& app);
// Hands the files to the launcher (when there are any), then shows it.
void open_launcher(framework::App& app, const std::vector<files::DroppedFile>& files);
// Shows the launcher with its input filled with the text.
void fill_launcher(framework::App& app, const std::string& text);

}  // namespace vantu::launcher
