#pragma once
// The status-bar tray, the hub of the console's task state: every feed the console sends rebuilds the tray's
// menu, title and tooltip, then updates the dock entry, the credit alert, the work island, the window titles and
// File › 최근 작업, is stored, and lets the task-done sound compare the recent tasks.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "framework/menu.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::tray {

// A task the console reported recently.
struct RecentTask {
  std::string title;
  std::string path;  // its console path, which identifies it
  bool running = false;
  friend bool operator==(const RecentTask&, const RecentTask&) = default;
};

// The account's credit balance.
struct Credits {
  double balance = 0;
  std::optional<double> used_today;
  friend bool operator==(const Credits&, const Credits&) = default;
};

// What the console reports of its tasks.
struct TrayFeed {
  std::uint32_t running = 0;
  std::uint32_t awaiting = 0;
  std::vector<RecentTask> recent;                       // in the console's order
  std::optional<std::uint8_t> progress = std::nullopt;  // percent; none when nothing is in progress
  std::optional<Credits> credits = std::nullopt;
  friend bool operator==(const TrayFeed&, const TrayFeed&) = default;
};

// The `feed` argument: unknown keys skipped, a key twice fails; counts in their ranges (null is an error),
// "progress" and "credits" may be null, a recent task needs "title" and "path", credits need "balance".
Result<TrayFeed> feed_from_json(json::Node node);

// The last feed applied, its recent tasks already cut to five. Starts empty.
struct Tray {
  std::mutex mu;
  TrayFeed feed;
};

inline constexpr std::size_t kMaxRecent = 5;

std::vector<RecentTask> recent_tasks(Tray& tray);

// The console path of the stored recent task at that index, or none past the end.
std::optional<std::string> recent_task_path(Tray& tray, std::size_t index);
std::optional<std::string> recent_task_path(framework::App& app, std::size_t index);

// The label of a task in every menu: white space collapsed, "제목 없음" when nothing is left, at most 40
// characters and "…", "● " in front of a running one.
std::string task_label(const RecentTask& task);

struct OutboxCounts {
  std::size_t queued = 0;                 // due now or without a time
  std::size_t scheduled = 0;              // due later
  std::optional<std::uint64_t> next_due;  // the earliest later due time
};

// The outbox's items counted at `now` (seconds since the Unix epoch).
OutboxCounts outbox_counts(framework::App& app);

// The title beside the icon ("● 2 · 답 1", "● 2", "답 1"); none when nothing runs or waits.
std::optional<std::string> title_text(const TrayFeed& feed);
// "vantu — 실행 중 2 · …", or "vantu" when there is nothing to say.
std::string tooltip_text(const TrayFeed& feed, const OutboxCounts& counts);

// The submenu "최근 작업": "recent:<i>" items labelled by task_label.
framework::MenuItem recent_submenu(const std::vector<RecentTask>& tasks);
// The tray's menu for the feed and the outbox counts; no key equivalents.
Result<framework::Menu> build_menu(framework::App& app, const TrayFeed& feed, const OutboxCounts& counts);

// Applies a feed on the main thread (handed there and awaited from elsewhere). Without the tray icon it is a
// success that changes nothing; a failure to set the menu, title or tooltip is returned and nothing further is
// changed or stored.
Status apply_feed(framework::App& app, TrayFeed feed);

// Applies the stored feed again, on the main thread, so that the menu reads the outbox afresh; failures are only
// logged. Any thread.
void refresh(framework::App& app);

// The embedded icon image (PNG, 36 x 36 RGBA, drawn as a template).
std::span<const std::uint8_t> icon_png();
// The same mark as a symbolic SVG that panels draw in their own colour.
std::string_view symbolic_svg();

// Builds the menu and the icon (id "vantu", tooltip "vantu", the menu also on a left click). The outbox is not read
// here: the delivery task's first look refreshes the tray when something waits. A failure to build either ends
// start-up; a desktop without a tray host is no failure.
Status create_tray(framework::App& app);

// Whether the application's tray icon is shown by a tray host now (none: it exists unseen).
bool icon_shown(framework::App& app);

}  // namespace vantu::tray
