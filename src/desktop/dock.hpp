#pragma once
// The application's dock entry follows the console's tasks: a badge with the tasks waiting for the user, a progress
// bar while the console reports progress, and a quick list (new task, capture, up to five recent tasks, settings).
// It is reached through platform::Dock, a managed record; the quick list's entries live on the main thread.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/dock.hpp"
#include "src/desktop/tray.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::dock {

namespace entry {
struct NewTask {
  friend bool operator==(const NewTask&, const NewTask&) = default;
};
struct Capture {
  friend bool operator==(const Capture&, const Capture&) = default;
};
struct Task {
  std::string label;
  std::string path;
  friend bool operator==(const Task&, const Task&) = default;
};
struct Settings {
  friend bool operator==(const Settings&, const Settings&) = default;
};
}  // namespace entry
using DockEntry = std::variant<entry::NewTask, entry::Capture, entry::Task, entry::Settings>;

// The dock's own state: the entries of the quick list shown now (main thread only) and what the progress bar was
// last given (never, none, or a value).
struct DockState {
  std::vector<DockEntry> entries;
  std::mutex progress_mu;
  std::optional<std::optional<std::uint8_t>> progress;
};

// New task, capture, the first five tasks (labelled by tray::task_label), settings.
std::vector<DockEntry> menu_entries(const std::vector<tray::RecentTask>& tasks);

// The quick list of the entries: tags are positions, separators only between the fixed entries and the tasks.
std::vector<platform::QuickListItem> quick_list(const std::vector<DockEntry>& entries);

// The badge: the count, none at 0. Nothing without the window `main`; failures logged at debug ("badge: {}").
void set_badge(framework::App& app, std::uint32_t count);

// The progress bar at min(value, 100) percent, or none. Skipped when it is what the bar was last given; a value
// is remembered only once it was handed on, so one sent while `main` was missing shows once it exists.
void set_progress(framework::App& app, std::optional<std::uint8_t> progress);

// Builds the entries here and hands them to the main thread, where the quick list and its entries are replaced
// together. Any thread.
void refresh_menu(framework::App& app, const std::vector<tray::RecentTask>& tasks);
// Main thread only.
void set_menu_items(framework::App& app, std::vector<DockEntry> entries);

// A choice from the quick list: the entry at that tag, if any, is carried out. Main thread.
void perform(framework::App& app, int tag);

// The first quick list (no tasks). Main thread: elsewhere it warns and installs nothing.
void install_menu(framework::App& app);

}  // namespace vantu::dock
