#pragma once
// The work island (capture module; a stand-in until it lands).

namespace vantu::framework {
class App;
}

namespace vantu::work_island {

// Queues a main-thread re-rendering of the work island from its stored state (stand-in).
void schedule_render(framework::App& app);

}  // namespace vantu::work_island
