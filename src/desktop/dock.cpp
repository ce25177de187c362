/*
 * Keeps the dock entry's quick list, badge and progress bar in step with the application.
 * install_menu comes first: it manages the DockState without which set_progress, set_menu_items
 * and perform do nothing. Later lists go from refresh_menu, on the caller's thread, to
 * set_menu_items on the main thread, which replaces the entries the dock's tags point into. A
 * choice comes back to perform as such a tag and is turned into a console action or a capture.
 */
#include "src/desktop/dock.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "base/log.hpp"
#include "framework/app.hpp"
#include "src/capture/capture.hpp"
#include "src/console/windows.hpp"

namespace vantu::dock {
namespace {

constexpr std::string_view kTarget = "vantu_desktop::dock";

// The last branch takes whatever is not named above it, so a new kind of entry needs its own
// branch here and in perform, or it passes for the settings.
std::string label_of(const DockEntry& e) {
  return std::visit(
      [](const auto& x) -> std::string {
        using E = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<E, entry::NewTask>) return "새 작업";
        else if constexpr (std::is_same_v<E, entry::Capture>) return "화면 캡처해 맡기기";
        else if constexpr (std::is_same_v<E, entry::Task>) return x.label;
        else return "설정…";
      },
      e);
}

bool is_task(const DockEntry& e) { return std::holds_alternative<entry::Task>(e); }

// Null when no platform::Dock is managed, which each caller checks. The pointer owns nothing.
platform::Dock* dock_of(framework::App& app) {
  auto dock = app.try_state<platform::Dock>();
  return dock.get();
}

}  // namespace

// The order decides the tags. With two tasks: new task 0, capture 1, the tasks 2 and 3, settings
// 4.
std::vector<DockEntry> menu_entries(const std::vector<tray::RecentTask>& tasks) {
  std::vector<DockEntry> out = {entry::NewTask{}, entry::Capture{}};
  for (std::size_t i = 0; i < tasks.size() && i < tray::kMaxRecent; ++i)
    out.emplace_back(entry::Task{tray::task_label(tasks[i]), tasks[i].path});
  out.emplace_back(entry::Settings{});
  return out;
}

std::vector<platform::QuickListItem> quick_list(const std::vector<DockEntry>& entries) {
  std::vector<platform::QuickListItem> out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out.push_back({label_of(entries[i]), static_cast<int>(i), false});
    // A separator goes where a task meets a fixed entry. Two tasks give 0, 1, line, 2, 3, line, 4;
    // without tasks no line appears. Tags count entries and not rows, so the lines do not shift
    // them.
    if (i + 1 < entries.size() && is_task(entries[i]) != is_task(entries[i + 1])) out.push_back({"", -1, true});
  }
  return out;
}

// Unlike the progress, the badge is not compared with the last one: each call that finds the
// window and the dock is handed on.
void set_badge(framework::App& app, std::uint32_t count) {
  if (!app.get_window(windows::kMainLabel)) return;
  auto* dock = dock_of(app);
  if (dock == nullptr) return;
  if (auto st = dock->set_badge(count == 0 ? std::nullopt : std::optional<std::uint32_t>(count)); !st)
    log::debug(kTarget, "badge: " + st.error().text());
}

void set_progress(framework::App& app, std::optional<std::uint8_t> progress) {
  auto state = app.try_state<DockState>();
  auto* dock = dock_of(app);
  if (!state || dock == nullptr) return;
  // Held across the call to the dock too, so that with two threads the remembered value is the one
  // sent last.
  std::lock_guard lock(state->progress_mu);
  // Compared as a value given before (an outer none means never), not as two optionals.
  if (state->progress.has_value() && *state->progress == progress) return;
  // Remembered only once handed on: a value that arrived without `main` must show when it is sent again.
  if (!app.get_window(windows::kMainLabel)) return;
  std::optional<double> fraction;
  // 42 becomes 0.42, and 150 becomes 1.0.
  if (progress) fraction = std::min<int>(*progress, 100) / 100.0;
  // A failure returns before the value is remembered, so sending the same value again tries again.
  if (auto st = dock->set_progress(fraction); !st) {
    log::debug(kTarget, "dock progress: " + st.error().text());
    return;
  }
  // Fills the outer optional even when `progress` is none, so a second none in a row is skipped as
  // well.
  state->progress.emplace(progress);
}

void refresh_menu(framework::App& app, const std::vector<tray::RecentTask>& tasks) {
  // The entries are built before the hand-over because `tasks` is only borrowed and may be gone
  // when the closure runs.
  app.run_on_main([&app, entries = menu_entries(tasks)]() mutable { set_menu_items(app, std::move(entries)); });
}

void set_menu_items(framework::App& app, std::vector<DockEntry> entries) {
  auto state = app.try_state<DockState>();
  auto* dock = dock_of(app);
  if (!state || dock == nullptr) return;
  // The list and what the dock shows are replaced together, so a tag always means the entry it was shown for.
  if (auto st = dock->set_quick_list(quick_list(entries)); !st) log::debug(kTarget, "dock menu: " + st.error().text());
  state->entries = std::move(entries);
}

void perform(framework::App& app, int tag) {
  auto state = app.try_state<DockState>();
  // Separators carry the tag -1 and fall out here, as does a tag past the end of a list that has
  // since become shorter.
  if (!state || tag < 0 || static_cast<std::size_t>(tag) >= state->entries.size()) return;
  // A copy, so the entry stays valid even if the action leads to the list being replaced.
  const DockEntry chosen = state->entries[static_cast<std::size_t>(tag)];
  std::visit(
      [&app](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, entry::NewTask>) windows::send_console_action(app, windows::action::NewTask{});
        else if constexpr (std::is_same_v<E, entry::Capture>) capture::spawn_capture(app, false);
        else if constexpr (std::is_same_v<E, entry::Task>)
          windows::send_console_action(app, windows::action::Navigate{e.path});
        else windows::send_console_action(app, windows::action::Settings{});
      },
      chosen);
}

void install_menu(framework::App& app) {
  // Managed before the thread check, so the progress bar works even when the menu is not
  // installed.
  app.manage(std::make_shared<DockState>());
  if (!app.is_main_thread()) {
    log::warn(kTarget, "dock menu: not on main thread");
    return;
  }
  auto* dock = dock_of(app);
  std::vector<DockEntry> entries = menu_entries({});
  const bool added = dock != nullptr && dock->set_quick_list(quick_list(entries)).ok();
  app.state<DockState>().entries = std::move(entries);
  log::info(kTarget, "dock menu installed", {{"added", added}});
}

}  // namespace vantu::dock
