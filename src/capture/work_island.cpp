/*
 * Turns each tray feed into a small stored state and shows or hides a panel from it. Feeds may
 * arrive on different threads, so the state sits behind a mutex and the window work is queued to
 * the main thread. Rendering reads the latest stored state rather than the feed that queued it. A
 * page that finishes loading fetches the state again, which covers a script sent before the page
 * was ready.
 */
#include "src/capture/work_island.hpp"

#include "base/log.hpp"
#include "base/text.hpp"
#include "framework/app.hpp"
#include "src/app/state.hpp"
#include "src/capture/island.hpp"

namespace vantu::work_island {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::work_island";

WorkIsland& record(framework::App& app) { return app.state<WorkIsland>(); }

// Whether the user is looking at the console; a query that fails counts as no.
bool main_in_front(framework::App& app) {
  auto main = app.get_window("main");
  if (!main) return false;
  auto state = main->state();
  return state && state->visible && state->focused;
}

Result<framework::WindowPtr> create_window(framework::App& app) {
  island::Options options;
  options.label = std::string(kLabel);
  options.path = "/__vantu/work";
  options.width = kWidth;
  options.height = kHeight;
  options.kind = panels::PanelKind::Call;
  options.url_context = "island url";
  options.window_context = "island window";
  // Hands the state to a page that was still loading when render sent its script.
  options.on_page_load = eval_state_script;
  auto window = island::create(app, options);
  if (window) call::style_panel(**window);
  return window;
}

}  // namespace

WorkIslandState state_of(const tray::TrayFeed& feed) {
  WorkIslandState state;
  state.running = feed.running;
  state.awaiting = feed.awaiting;
  const tray::RecentTask* task = nullptr;
  for (const auto& t : feed.recent) {
    if (t.running) {
      task = &t;
      break;
    }
  }
  // A running task wins over an earlier idle one: with A idle and B running, B is chosen; with
  // both idle, A is.
  if (task == nullptr && !feed.recent.empty()) task = &feed.recent.front();
  if (task != nullptr) {
    // A blank title is left absent, while the path is still taken, so the task can be opened
    // without one.
    if (auto title = text::trim(task->title); !title.empty()) state.title = std::string(title);
    state.path = task->path;
  }
  return state;
}

void update(framework::App& app, const tray::TrayFeed& feed) {
  WorkIslandState state = state_of(feed);
  {
    WorkIsland& island = record(app);
    // Held only for the assignment and released before the render is queued, since render locks
    // the same non-recursive mutex through current().
    std::lock_guard lock(island.mu);
    island.state = std::move(state);
  }
  schedule_render(app);
}

void schedule_render(framework::App& app) {
  app.run_on_main([&app] { render(app); });
}

void render(framework::App& app) {
  const std::optional<WorkIslandState> state = current(app);
  const bool something = state && (state->running != 0 || state->awaiting != 0);
  const bool enabled = state::settings_snapshot(app.state<state::AppState>()).work_island;
  const bool show = enabled && something && !main_in_front(app);

  auto window = app.get_window(kLabel);
  if (!show) {
    // The window is hidden, not destroyed, so the next show reuses it. With no window there is
    // nothing to do.
    if (window) {
      (void)window->eval(std::string(kHideScript));
      call::panel_hide(*window);
    }
    return;
  }
  if (!window) {
    // Created on the first show. A failure is only logged, and the next render tries again.
    auto made = create_window(app);
    if (!made) {
      log::warn(kTarget, "work island: " + made.error().text());
      return;
    }
    window = std::move(*made);
  }
  island::place_top_centre(app, *window, kWidth);
  (void)window->eval(state_script(*state));
  call::panel_show(*window);
}

std::optional<WorkIslandState> current(framework::App& app) {
  WorkIsland& island = record(app);
  std::lock_guard lock(island.mu);
  return island.state;
}

std::optional<std::string> task_path(framework::App& app) {
  auto state = current(app);
  return state ? state->path : std::nullopt;
}

std::string state_script(const WorkIslandState& state) {
  std::string json;
  try {
    framework::Json j = framework::Json::object();
    j["running"] = state.running;
    j["awaiting"] = state.awaiting;
    j["title"] = state.title ? framework::Json(*state.title) : framework::Json(nullptr);
    json = j.dump();
  } catch (const std::exception&) {
    // The page then gets the same call as kHideScript makes, instead of an exception leaving
    // render.
    json = "null";  // a title that is not UTF-8
  }
  return "window.__island && window.__island.set(" + json + ")";
}

void eval_state_script(framework::Window& window, const framework::PageLoadEvent& event) {
  if (event.stage != framework::PageLoadEvent::Stage::Finished) return;
  if (auto state = current(window.app())) (void)window.eval(state_script(*state));
}

}  // namespace vantu::work_island
