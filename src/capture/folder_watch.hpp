#pragma once
// Watching the downloads folder (capture module; stand-in until it lands).

namespace vantu::framework {
class App;
}

namespace vantu::folder_watch {

// Starts the downloads-folder watcher for the life of the process (stand-in: watches nothing).
void watch_downloads(framework::App& app);

}  // namespace vantu::folder_watch
