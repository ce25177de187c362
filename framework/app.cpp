/*
 * Forwards the application handle's calls to a shared core, which holds the runtime, windows,
 * plugins and backend. An App built without a core still works in part: its state lives in its own
 * registry, tasks run inline, and lookups of windows and plugins come back empty. Calls with no
 * such fallback go through core(), which aborts the process. Backend queries hop to the main
 * thread and wait for their answer, while dialogs, menu clicks and user activations are handed
 * over with run_on_main and answer nothing to the caller.
 */
#include "framework/app.hpp"

#include <cstdio>

#include "base/log.hpp"
#include "framework/core.hpp"
#include "framework/plugin.hpp"
#include "framework/runtime.hpp"

namespace vantu::framework {

App::App() = default;

App::App(std::shared_ptr<detail::Core> core) : core_(std::move(core)) {}

// The core is shared, so dropping this reference need not destroy it; shutdown is therefore asked
// for explicitly.
App::~App() {
  if (core_) core_->shutdown();
}

detail::Core& App::core() const {
  if (!core_) {
    std::fprintf(stderr, "application handle used without a framework core\n");
    std::abort();
  }
  return *core_;
}

StateRegistry& App::states() const { return core_ ? core_->states() : own_states_; }

// Without a core the task has finished before this returns, so a caller holding a lock that the
// task also takes would deadlock there. The other task calls below share this.
void App::spawn(std::function<void()> task) {
  if (!core_) return task();
  core_->runtime().spawn(std::move(task));
}

void App::spawn_blocking(std::function<void()> task) {
  if (!core_) return task();
  core_->runtime().spawn_blocking(std::move(task));
}

void App::spawn_thread(std::function<void()> task) {
  if (!core_) return task();
  core_->spawn_thread(std::move(task));
}

void App::run_on_main(std::function<void()> fn) {
  if (!core_) return fn();
  core_->run_on_main(std::move(fn));
}

void App::run_on_main_sync(std::function<void()> fn) {
  if (!core_) return fn();
  core_->run_on_main_sync(std::move(fn));
}

bool App::is_main_thread() const { return core_ ? core_->is_main_thread() : true; }

bool App::stopping() const { return core_ && core_->stopping(); }

void App::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  if (core_) core_->emit_to(label, event, payload);
}

// Goes through the virtual emit_to once per window, so an override of emit_to also sees
// broadcasts. Without a core the window list is empty and nothing is sent.
void App::emit(std::string_view event, const Json& payload) {
  for (const auto& w : windows()) emit_to(w->label(), event, payload);
}

// Unlike spawn there is no inline fallback: without a core this aborts, as do the timer and clock
// calls below.
Scheduler::TaskId App::after(std::chrono::nanoseconds delay, std::function<void()> task) {
  return core().runtime().after(delay, std::move(task));
}

bool App::cancel_timer(Scheduler::TaskId id) { return core().runtime().cancel(id); }

const Clock& App::clock() const { return core().runtime().clock(); }

Runtime& App::runtime() const { return core().runtime(); }

Result<WindowPtr> App::create_window(WindowOptions options) { return core().create_window(std::move(options)); }

WindowPtr App::get_window(std::string_view label) const { return core_ ? core_->window(label) : nullptr; }

std::vector<WindowPtr> App::windows() const { return core_ ? core_->windows() : std::vector<WindowPtr>{}; }

// A failed query gives an empty list, so callers cannot tell it from having no monitors.
std::vector<Monitor> App::available_monitors() const {
  auto out = core().on_main<std::vector<Monitor>>(
      [this]() -> Result<std::vector<Monitor>> { return core().backend().monitors(); });
  return out ? *out : std::vector<Monitor>{};
}

// Two layers are flattened here: a failed call and a successful answer of no primary monitor both
// become nullopt.
std::optional<Monitor> App::primary_monitor() const {
  auto out = core().on_main<std::optional<Monitor>>(
      [this]() -> Result<std::optional<Monitor>> { return core().backend().primary_monitor(); });
  return out ? *out : std::nullopt;
}

Result<PhysicalPosition> App::cursor_position() const {
  return core().on_main<PhysicalPosition>([this] { return core().backend().cursor_position(); });
}

bool App::primary_button_held() const {
  return core()
      .on_main<bool>([this]() -> Result<bool> { return core().backend().primary_button_held(); })
      .value_or(false);
}

std::optional<Monitor> App::monitor_from_point(PhysicalPosition point) const {
  for (const Monitor& m : available_monitors()) {
    // Widened to 64 bits before subtracting, so distant coordinates cannot overflow. The right and
    // bottom edges are exclusive: with a monitor at x 1920 and width 1920, point 3839 gives dx
    // 1919 and is inside, while 3840 gives 1920 and falls to a neighbour.
    const std::int64_t dx = std::int64_t{point.x} - m.position.x;
    const std::int64_t dy = std::int64_t{point.y} - m.position.y;
    if (dx >= 0 && dy >= 0 && dx < std::int64_t{m.size.width} && dy < std::int64_t{m.size.height}) return m;
  }
  return std::nullopt;
}

void App::on_monitors_changed(std::function<void(App&)> listener) { core().add_monitor_listener(std::move(listener)); }

void App::on_page_listens(std::string label, std::string event, std::function<void(App&)> listener) {
  core().add_listen_watch(std::move(label), std::move(event), std::move(listener));
}

Status App::set_development_origin(std::optional<std::string> url) { return core().set_development_origin(url); }

std::vector<std::string> App::page_origins() const { return core().page_origins(); }

void App::set_menu(std::optional<Menu> menu) { core().set_menu(std::move(menu)); }

std::optional<Menu> App::menu() const { return core().menu(); }

void App::handle_menu_event(MenuEvent event) {
  run_on_main([this, event = std::move(event)] { core().on_menu_event(event); });
}

void App::message_dialog(MessageDialog dialog, MessageDialogCallback done) {
  // The closure owns the dialog and callback because it may run after this call has returned;
  // mutable lets it move the callback on to the backend. It also captures this, so the App must
  // outlive the queued work.
  run_on_main([this, dialog = std::move(dialog), done = std::move(done)]() mutable {
    core().backend().show_message_dialog(dialog, std::move(done));
  });
}

void App::choice_dialog(ChoiceDialog dialog, ChoiceDialogCallback done) {
  run_on_main([this, dialog = std::move(dialog), done = std::move(done)]() mutable {
    core().backend().show_choice_dialog(dialog, std::move(done));
  });
}

void App::file_dialog(FileDialog dialog, FileDialogCallback done) {
  run_on_main([this, dialog = std::move(dialog), done = std::move(done)]() mutable {
    core().backend().show_file_dialog(dialog, std::move(done));
  });
}

Status App::start(RunEventHandler handler) { return core().start(std::move(handler)); }

int App::run(RunEventHandler handler) {
  // Set-up runs as the loop's first work, so it may already hand work to the main thread and wait for it.
  core().backend().post([this, handler = std::move(handler)]() mutable {
    if (auto st = start(std::move(handler)); !st) {
      log::error("vantu_desktop::framework", "Failed to setup app", {{"error", st.error().text()}});
      std::fprintf(stderr, "Failed to setup app: %s\n", st.error().text().c_str());
      core().backend().quit(kFatalExitCode);
    }
  });
  // Returns the code given to quit(), so a failed start above comes back as kFatalExitCode.
  return core().backend().run();
}

void App::exit(int code) { core().exit(code); }

void App::request_exit() { core().request_exit(); }

void App::restart() { core().restart(); }

bool App::exiting() const { return core_ && core_->exiting(); }

const Context& App::context() const { return core().context(); }

const std::vector<std::string>& App::args() const { return core().args(); }

// The first plugin with a matching name wins; without a core the list is empty and the answer is
// nullptr.
Plugin* App::plugin(std::string_view name) const {
  for (auto* p : plugins())
    if (p->name() == name) return p;
  return nullptr;
}

// The pointers are borrowed: the core keeps ownership, so they must not be deleted or kept beyond
// it.
std::vector<Plugin*> App::plugins() const {
  std::vector<Plugin*> out;
  if (core_)
    for (const auto& p : core_->plugins()) out.push_back(p.get());
  return out;
}

Backend& App::backend() const { return core().backend(); }

void App::note_user_activation(UserActivation activation) {
  run_on_main([this, activation = std::move(activation)] { core().backend().note_user_activation(activation); });
}

}  // namespace vantu::framework
