#pragma once
// The call island as the window-event handler needs it. The live call itself comes with the call module.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace vantu::framework {
class App;
}

namespace vantu::call {

// The live call and the call island. Starts with no call.
struct Calls {
  std::mutex mu;
  // Set while the user drags the island (between the page's drag start and the drag's end).
  std::atomic<bool> dragging{false};
  // Counts the island's moves during a drag; only the newest move's timer ends the drag.
  std::atomic<std::uint64_t> drag_generation{0};
  // The palette has taken the island's place (it hid the island while it is open).
  std::atomic<bool> palette_open{false};
};

// The drag has ended when no move came for this long.
inline constexpr std::chrono::milliseconds kDragSettle{300};

// After kDragSettle on the application's scheduler, calls finish_drag when `generation` is still current.
void schedule_drag_end(framework::App& app, std::uint64_t generation);
// Clears `dragging` and, when it was set, stores the island's place (call module; stand-in).
void finish_drag(framework::App& app);
// Shows the island for the live call, or hides it (call module; stand-in).
void show_island(framework::App& app);
// The console page went away: a live call that is not over ends as lost (call module; stand-in).
void mark_lost(framework::App& app);

}  // namespace vantu::call
