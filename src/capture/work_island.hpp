#pragma once
// The work island (capture module; a stand-in until it lands).

#include <optional>
#include <string>

namespace vantu::framework {
class App;
}

namespace vantu::work_island {

// Queues a main-thread re-rendering of the work island from its stored state (stand-in).
void schedule_render(framework::App& app);

// The console path of the task the island shows, read under the island's lock (stand-in: none).
std::optional<std::string> task_path(framework::App& app);

}  // namespace vantu::work_island
