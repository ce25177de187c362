#pragma once
// The application menu: the menu bar of six submenus (application, File, Edit, View, Window, Help) whose items the
// menu-event handler carries out by id, and File › 최근 작업, which follows the tray's recent tasks.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/local_time.hpp"
#include "framework/dialog.hpp"
#include "framework/events.hpp"
#include "framework/menu.hpp"
#include "src/app/settings.hpp"
#include "src/capture/versions.hpp"
#include "src/console/updater.hpp"
#include "src/desktop/tray.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::menu {

// The console's zoom factor.
struct Zoom {
  std::mutex mu;
  double factor = 1.0;
};

// The menu bar; the framework installs it.
Result<framework::Menu> build_app_menu(framework::App& app);

// Rewrites File › 최근 작업 in `bar`: its entries removed one by one, then one "recent:<i>" item per task, or the
// disabled "file-recent-empty" / "없음" when there is none. `step` is asked before each removal ("remove") and
// each append ("append"); its refusal stops the rewrite where it got and is answered. Nothing happens when the bar
// has no File › 최근 작업.
Status rewrite_recent(framework::Menu& bar, const std::vector<tray::RecentTask>& tasks,
                      const std::function<Status(std::string_view step)>& step = {});

// File › 최근 작업 of the application's menu bar follows `tasks`; a failure is logged at debug ("file › recent: {}")
// and leaves what was done. The menu work runs on the main thread (handed there and awaited from elsewhere).
void recent_submenu(framework::App& app, const std::vector<tray::RecentTask>& tasks);

// A click on an item of the application, tray or gadget menu. Runs on the main thread and never waits: dialogs
// go to the main thread, their answers and the long actions to threads of their own.
void handle_menu_event(framework::App& app, const framework::MenuEvent& event);

// The index of "recent:<rest>": decimal digits with one optional leading "+"; none for anything else or a value
// past size_t.
std::optional<std::size_t> parse_recent_index(std::string_view rest);

// ---- zoom of `main` ----
enum class ZoomStep { In, Out, Reset };
inline constexpr double kZoomMin = 0.5;
inline constexpr double kZoomMax = 3.0;
// One step from `factor`, kept within the bounds and rounded to one decimal (halves away from zero).
double next_zoom(double factor, ZoomStep step);
// Steps the stored factor and applies it to `main`; without `main` nothing changes. Main thread.
void zoom(framework::App& app, ZoomStep step);
void zoom_in(framework::App& app);
void zoom_out(framework::App& app);
void zoom_reset(framework::App& app);

// ---- Help and File items ----
// The keyboard-shortcut list for these settings (no final line break).
std::string shortcuts_text(const state::Settings& settings);
// Shows it titled "키보드 단축키" without waiting for the answer.
void show_shortcuts(framework::App& app);

// The newest version an agent's edit left (copies a restore kept are passed over); the list is newest first.
std::optional<versions::Version> last_edited(const std::vector<versions::Version>& newest_first);
// The question asked before restoring it: titled "vantu — 고치기 전 버전", "되돌리기" / "취소".
framework::MessageDialog restore_question(const versions::Version& version, const TimeZone& zone);
// Asks about the last edited file and restores it on "되돌리기", or says there is none. Never waits.
void restore_last_file(framework::App& app);

// The newest log file with its default application, else the log folder. Blocks on the opener.
void open_log_viewer(framework::App& app);
// The configuration folder in the file manager. Blocks on the opener.
void open_config_dir(framework::App& app);

// ---- the long actions of the menu ----
// A dialog titled "vantu" with one button, handed to the main thread; a failure to show is ignored.
void show_message(framework::App& app, framework::MessageKind kind, std::string message);

// What the long actions call; tests put fakes here.
struct TaskOps {
  bool app_update_enabled;
  std::function<Result<std::optional<std::string>>(framework::App&)> check_and_download;
  std::function<Status(framework::App&)> apply_and_restart;
  std::function<Result<updater::UpdateCheck>(framework::App&)> check_console_update;
  std::function<Result<updater::Installed>(framework::App&, const updater::Manifest&)> install_console_bundle;
  std::function<Result<std::optional<std::filesystem::path>>(framework::App&)> export_diagnostics;
};
// The real operations.
TaskOps default_task_ops();

// Each blocks until its last dialog is handed over (a question is answered on a thread of its own): run them on
// the blocking pool.
void check_app_update(framework::App& app, const TaskOps& ops);
void check_console_update(framework::App& app, const TaskOps& ops);
void export_diagnostics(framework::App& app, const TaskOps& ops);
void logout(framework::App& app);

}  // namespace vantu::menu
