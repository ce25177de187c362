#pragma once
// The application menu: the menu bar of six submenus (application, File, Edit, View, Window, Help) whose items the
// menu-event handler carries out by id, and File › 최근 작업, which follows the tray's recent tasks.

#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "framework/events.hpp"
#include "framework/menu.hpp"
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

// A click on an item of the application, tray or gadget menu (stand-in).
void handle_menu_event(framework::App& app, const framework::MenuEvent& event);

}  // namespace vantu::menu
