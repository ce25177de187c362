#pragma once
// The status-bar tray as start-up builds it: the icon "vantu" with its menu. The menu's contents (the feed
// of running tasks, the outbox counts) come with the tray module; until then the menu is built from nothing.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "framework/menu.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::tray {

// A task the console reported recently (tray module).
struct RecentTask {
  std::string title;
  std::string path;  // its console path, which identifies it
  bool running = false;
};

// The account's credit balance as the console reports it with the tray feed.
struct Credits {
  double balance = 0;
  std::optional<double> used_today;
};

// What the console reports of its tasks (as far as the work island and the task-done sound read it).
struct TrayFeed {
  std::uint32_t running = 0;
  std::uint32_t awaiting = 0;
  std::vector<RecentTask> recent;  // newest first
};

// The last feed of the status-bar menu. Starts with no feed received.
struct Tray {
  std::mutex mu;
  std::vector<RecentTask> recent;
};

std::vector<RecentTask> recent_tasks(Tray& tray);

// The console path of the recent task at that index, or none (tray module; stand-in: none).
std::optional<std::string> recent_task_path(framework::App& app, std::size_t index);

struct OutboxCounts {
  std::size_t queued = 0;
  std::size_t scheduled = 0;
  std::optional<std::uint64_t> next_due;
};

// The outbox's queued and scheduled items (outbox module; stand-in: none).
OutboxCounts outbox_counts(framework::App& app);
// The status-bar menu from the feed (none at start) and the outbox counts (tray module; stand-in: empty).
Result<framework::Menu> build_menu(framework::App& app, const OutboxCounts& counts);

// The embedded icon image (PNG, 36 x 36 RGBA, drawn as a template).
std::span<const std::uint8_t> icon_png();

// Builds the menu and the icon (id "vantu", tooltip "vantu", the menu also on a left click). A failure to
// build either ends start-up; a desktop without a tray host is no failure.
Status create_tray(framework::App& app);

// Applies the last feed again, so that the menu reads the outbox counts afresh; never fails (tray module;
// stand-in: nothing).
void refresh(framework::App& app);

// Whether the application's tray icon is shown by a tray host now (none: it exists unseen).
bool icon_shown(framework::App& app);

}  // namespace vantu::tray
