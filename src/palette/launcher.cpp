#include "src/palette/launcher.hpp"

#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "framework/app.hpp"
#include "platform/pasteboard.hpp"
#include "src/capture/capture.hpp"
#include "src/console/console_action.hpp"
#include "src/console/windows.hpp"
#include "src/palette/context.hpp"
#include "src/palette/palette_panel.hpp"
#include "src/palette/saved.hpp"

namespace vantu::launcher {
namespace {

constexpr std::string_view kTarget = "vantu_desktop::launcher";
constexpr std::string_view kBadPath = "열 수 없는 경로예요";

// When the launcher was last shown, on the application's monotonic clock: the blur guard measures from it.
std::mutex g_shown_mu;
std::optional<MonoTime> g_last_shown;

std::optional<framework::Monitor> pointer_monitor(framework::App& app) {
  if (auto pointer = app.cursor_position())
    if (auto monitor = app.monitor_from_point(*pointer)) return monitor;
  return app.primary_monitor();
}

// Whether the launcher's page has loaded, and what was sent to it before: a page that has not loaded hears
// nothing, and files handed over just after start-up would be lost.
struct LauncherPage {
  std::mutex mu;
  bool ready = false;
  std::vector<std::pair<std::string, json::Value>> waiting;
};

Status emit(framework::App& app, std::string_view event, const json::Value& payload) {
  auto window = app.get_window(kLabel);
  if (!window) return Error("no launcher window");
  if (auto page = app.try_state<LauncherPage>()) {
    std::lock_guard lock(page->mu);
    if (!page->ready) {
      page->waiting.emplace_back(std::string(event), payload);
      return {};
    }
  }
  return window->emit(event, payload);
}

// A console path: not empty, one leading "/".
bool valid_path(std::string_view path) { return path.starts_with('/') && !path.starts_with("//"); }

Status run_command(framework::App& app, const std::string& id) {
  using namespace windows::action;
  if (id == "new-task") {
    windows::send_console_action(app, NewTask{});
  } else if (id == "settings") {
    windows::send_console_action(app, Settings{});
  } else if (id == "search") {
    windows::send_console_action(app, Search{});
  } else if (id == "this-computer") {
    windows::send_console_action(app, Navigate{"/me/settings?tab=computer"});
  } else if (id == "capture") {
    // The capture shortcut's mode: the user picks the region.
    capture::spawn_capture(app, false);
  } else if (id.starts_with("saved:")) {
    return saved::run_saved_command(app, std::string_view(id).substr(6));
  } else {
    return Error("모르는 명령이에요: " + id);
  }
  return {};
}

}  // namespace

framework::LogicalPosition place_on(const framework::Monitor& monitor) {
  const double s = monitor.scale_factor > 0 ? monitor.scale_factor : 1.0;
  return {monitor.position.x / s + (monitor.size.width / s - kWidth) * 0.5,
          monitor.position.y / s + (monitor.size.height / s) * 0.25};
}

void show_launcher(framework::App& app) {
  auto window = app.get_window(kLabel);
  if (!window) return;
  // The launcher hands its text to the console: before there is one, set-up comes first.
  if (!app.get_window(windows::kMainLabel)) {
    windows::show_main_window(app);
    return;
  }
  if (!window->is_visible().value_or(false)) {
    if (auto monitor = pointer_monitor(app)) (void)window->set_position(place_on(*monitor));
    // Read while the launcher is still hidden, so the window the user was in is still in front.
    auto context = palette::frontmost_context(app);
    json::Value label = context ? json::Value(palette::context_label(*context)) : json::Value(nullptr);
    context::store(app.state<context::Contexts>(), context::Panel::Launcher, std::move(context));
    (void)emit(app, "launcher://context", json::Value{{"label", std::move(label)}});
  }
  {
    std::lock_guard lock(g_shown_mu);
    g_last_shown = app.clock().mono();
  }
  // Presenting shows it: shown first, it would be mapped as a window that does not take the keyboard, which
  // desktops answer with an attention request instead of the focus.
  (void)window->set_focus();
}

void track_page(framework::App& app) { app.manage(std::make_shared<LauncherPage>()); }

void page_ready(framework::App& app) {
  auto page = app.try_state<LauncherPage>();
  auto window = app.get_window(kLabel);
  if (!page || !window) return;
  // Sent under the lock, so that nothing sent meanwhile overtakes them.
  std::lock_guard lock(page->mu);
  page->ready = true;
  for (const auto& [event, payload] : std::exchange(page->waiting, {})) (void)window->emit(event, payload);
}

void open_launcher(framework::App& app, const std::vector<files::DroppedFile>& files) {
  if (!files.empty()) {
    if (auto sent = emit_dropped_files(app, files); !sent) log::warn(kTarget, "launcher files: " + sent.error().text());
  }
  show_launcher(app);
}

void fill_launcher(framework::App& app, const std::string& text) {
  // Sent before the window shows: the page keeps the text across the show.
  if (auto sent = emit(app, "launcher://fill", json::Value(text)); !sent)
    log::warn(kTarget, "launcher fill: " + sent.error().text());
  show_launcher(app);
}

void hide_launcher(framework::App& app) {
  if (auto window = app.get_window(kLabel)) (void)window->hide();
}

void blur_guard(framework::Window& window) {
  std::optional<MonoTime> shown;
  {
    std::lock_guard lock(g_shown_mu);
    shown = g_last_shown;
  }
  // Hidden on purpose (a submit, Escape): the focus left with it, and focusing would show it again.
  if (!window.is_visible().value_or(false)) return;
  if (shown && window.app().clock().mono() - *shown < kBlurGrace) {
    (void)window.set_focus();
  } else {
    (void)window.hide();
  }
}

void send_dropped_files(framework::App& app, const std::vector<std::string>& paths) {
  auto files = files::register_paths(app.state<files::DroppedFiles>(), paths);
  if (files.empty()) return;
  // The launcher is in front already: only its page hears of them.
  if (auto sent = emit_dropped_files(app, files); !sent) log::warn(kTarget, "launcher files: " + sent.error().text());
}

Status emit_voice_state(framework::App& app, const std::string& state) {
  return emit(app, "launcher://voice", json::Value(state));
}

Status emit_dropped_files(framework::App& app, const std::vector<files::DroppedFile>& files) {
  json::Value list = json::Value::array();
  for (const auto& file : files) list.push_back(files::to_json(file));
  return emit(app, "launcher://files", list);
}

Status emit_voice_error(framework::App& app, const std::string& kind) {
  return emit(app, "launcher://voice-error", json::Value{{"kind", kind}});
}

Status run(framework::App& app, const Run& run) {
  switch (run.kind) {
    case Run::Kind::Open:
      if (!valid_path(run.value)) return Error(std::string(kBadPath));
      hide_launcher(app);
      windows::send_console_action(app, windows::action::Navigate{run.value});
      return {};
    case Run::Kind::Command: hide_launcher(app); return run_command(app, run.value);
    case Run::Kind::CopyLink: {
      if (!valid_path(run.value)) return Error(std::string(kBadPath));
      // A deep link of this application: "/spaces/7" gives "vantu://spaces/7".
      const std::string link = "vantu://" + run.value.substr(1);
      auto pasteboard = app.try_state<platform::Pasteboard>();
      if (!pasteboard) return Error("클립보드에 쓰지 못했어요: no clipboard");
      if (auto written = pasteboard->write_text(link); !written)
        return Error("클립보드에 쓰지 못했어요: " + written.error().text());
      return {};
    }
  }
  return {};
}

}  // namespace vantu::launcher
