#pragma once
// The work island: a small dark pill at the top centre of the screen that counts the agents' running tasks and
// the tasks waiting for an answer, with one task's title, while the user is away from the console. A click on it
// opens that task in the console.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "src/desktop/tray.hpp"

namespace vantu::framework {
class App;
class Window;
struct PageLoadEvent;
}  // namespace vantu::framework

namespace vantu::work_island {

// What the island shows.
struct WorkIslandState {
  std::optional<std::string> title;  // trimmed; absent when empty or without a task
  std::optional<std::string> path;   // the task's console path; absent without a task
  std::uint32_t running = 0;
  std::uint32_t awaiting = 0;
  friend bool operator==(const WorkIslandState&, const WorkIslandState&) = default;
};

// The island's record: no state until the first feed.
struct WorkIsland {
  std::mutex mu;
  std::optional<WorkIslandState> state;
};

inline constexpr std::string_view kLabel = "work-island";
inline constexpr double kWidth = 340;
inline constexpr double kHeight = 64;

// The state a feed gives: the first running task, else the first task, else none; the counts always.
WorkIslandState state_of(const tray::TrayFeed& feed);

// Stores the feed's state and queues a render. Any thread.
void update(framework::App& app, const tray::TrayFeed& feed);
// Queues a render on the main thread.
void schedule_render(framework::App& app);
// Main thread: shows the island with the stored state when `workIsland` is on, there is something to count and the
// main window is not both visible and focused; otherwise hides it at once.
void render(framework::App& app);

// The stored state, read under the island's lock; none before the first feed.
std::optional<WorkIslandState> current(framework::App& app);
// The console path of the task the island shows, read under the island's lock.
std::optional<std::string> task_path(framework::App& app);

// The script that hands the state to the page.
std::string state_script(const WorkIslandState& state);
// The script that folds the island away.
inline constexpr std::string_view kHideScript = "window.__island && window.__island.set(null)";

// The window's page-load hook: a finished load gets the stored state, if any.
void eval_state_script(framework::Window& window, const framework::PageLoadEvent& event);

}  // namespace vantu::work_island
