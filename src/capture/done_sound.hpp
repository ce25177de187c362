#pragma once
// The task-done sound: the chosen sound, played when a task the user was watching in the console has finished.

#include <optional>
#include <string_view>
#include <vector>

#include "src/desktop/tray.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::done_sound {

// The name as the sound table (platform::kThemeSounds) spells it, for a value equal to it after trimming and ignoring
// ASCII case; none otherwise.
std::optional<std::string_view> sound_name(std::string_view value);

// Plays the sound the value names, if it names one; returns at once. A player that cannot start is logged at debug.
void play(framework::App& app, std::string_view value);

// How many of the previously running tasks appear later in the new list as no longer running (matched by path;
// running duplicates are passed over, tasks that dropped out do not count).
std::size_t finished_count(const std::vector<tray::RecentTask>& previous, const std::vector<tray::RecentTask>& next);

// Plays `doneSound` once when a task has finished, only while the main window is visible and focused.
void on_tray_feed(framework::App& app, const std::vector<tray::RecentTask>& previous,
                  const std::vector<tray::RecentTask>& next);

}  // namespace vantu::done_sound
