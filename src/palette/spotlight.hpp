#pragma once
// The system search index (Spotlight on other platforms; nothing like it here): stand-ins that index nothing.

namespace vantu::framework {
class App;
}

namespace vantu::spotlight {

// Routes opened search items to the deep-link handler.
void install_activity_handler(framework::App& app);
// Removes every item the application added to the index.
void clear_index(framework::App& app);
// At once, then every 900 s while spotlightIndex is on: refreshes the palette's data and the index.
void refresh_task(framework::App& app);

}  // namespace vantu::spotlight
