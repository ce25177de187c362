#pragma once
// Whether the console can load, and the connection page when it cannot (stand-ins until the module lands).

namespace vantu::framework {
class App;
}

namespace vantu::connection {

// Checks a development console once and shows the connection page in `main` when it cannot be reached.
void watch_task(framework::App& app);

}  // namespace vantu::connection
