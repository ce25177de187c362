#pragma once
// The application handle. Built by the Builder over a Backend; every layer reaches windows, managed state, the
// runtime, events and the application's lifecycle through it. The handle lives as long as the process in the
// program (tests drop it at their end).

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "framework/dialog.hpp"
#include "framework/events.hpp"
#include "framework/invoke.hpp"
#include "framework/menu.hpp"
#include "framework/state.hpp"
#include "framework/types.hpp"
#include "framework/window.hpp"

namespace vantu::framework {

class Backend;
class Plugin;
class Runtime;
struct Context;

namespace detail {
class Core;
}

using RunEventHandler = std::function<void(App&, RunEvent&)>;

class App {
 public:
  virtual ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Managed state by type (first registration wins; a missing type is fatal and names the type).
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return states().manage(std::move(value));
  }
  template <class T>
  T& state() const {
    return states().get<T>();
  }
  template <class T>
  std::shared_ptr<T> try_state() const {
    return states().try_get<T>();
  }

  // Runtime: a task on the asynchronous pool, work that may block for long on the blocking pool, and work
  // for the main thread (inline when already on it; the sync form waits for the result).
  virtual void spawn(std::function<void()> task);
  virtual void spawn_blocking(std::function<void()> task);
  // A thread of its own, for work that may wait on the user for long (a screen selection, a dialog's answer);
  // shutdown waits for it.
  virtual void spawn_thread(std::function<void()> task);
  virtual void run_on_main(std::function<void()> fn);
  virtual void run_on_main_sync(std::function<void()> fn);
  virtual bool is_main_thread() const;
  // True once shutdown began: threads that wait on the main thread give up.
  bool stopping() const;

  // Sends a named event with a JSON payload to the pages of one window label; only pages that listen to that name
  // hear it. Nothing happens when no such window exists.
  virtual void emit_to(std::string_view label, std::string_view event, const Json& payload);
  // The same to every window.
  void emit(std::string_view event, const Json& payload);

  // Runs task on the async pool after delay (on the runtime's clock, which tests drive).
  Scheduler::TaskId after(std::chrono::nanoseconds delay, std::function<void()> task);
  bool cancel_timer(Scheduler::TaskId id);
  const Clock& clock() const;
  Runtime& runtime() const;

  // ---- windows ----
  Result<WindowPtr> create_window(WindowOptions options);
  WindowPtr get_window(std::string_view label) const;  // nullptr when there is none
  std::vector<WindowPtr> windows() const;              // in creation order
  std::vector<Monitor> available_monitors() const;
  std::optional<Monitor> primary_monitor() const;
  // The pointer's position in device pixels; an error when it cannot be read.
  Result<PhysicalPosition> cursor_position() const;
  // Whether the pointer's primary button is down (a window drag the desktop runs may still be going on).
  bool primary_button_held() const;
  // The first monitor whose frame holds the point; none when no monitor does.
  std::optional<Monitor> monitor_from_point(PhysicalPosition point) const;
  // Calls listener on the main thread whenever the monitors or their arrangement change, for the life of the
  // application.
  void on_monitors_changed(std::function<void(App&)> listener);
  // Calls listener each time a page of the window labelled `label` starts listening to `event`, for the life of the
  // application: what was emitted to it before then was heard by nobody.
  void on_page_listens(std::string label, std::string event, std::function<void(App&)> listener);

  // Hands the time or token of the user's act that asked for a window (a shortcut's key press, a click on a menu
  // or a notification, a second launch) to the backend, so the next window presented takes the keyboard. Any
  // thread; applied on the main thread in order with the work that follows it there.
  void note_user_activation(UserActivation activation);

  // ---- pages ----
  // Pages of our own origins get the page API and the bridge: every scheme's "<scheme>://localhost" and, while
  // the application says one is in force, the origin of a development address (a page served by a development
  // server). Takes effect for the pages loaded after it. An address without an origin is refused and leaves none.
  Status set_development_origin(std::optional<std::string> url);
  // Our own origins as the backend has them ("scheme://host[:port]").
  std::vector<std::string> page_origins() const;

  // ---- menus and dialogs ----
  void set_menu(std::optional<Menu> menu);
  // Hands a click on a menu the framework does not render itself (a tray or status-item menu) to the
  // application's menu-event handlers, on the main thread.
  void handle_menu_event(MenuEvent event);
  std::optional<Menu> menu() const;
  // Answers on the main thread.
  void message_dialog(MessageDialog dialog, MessageDialogCallback done);
  void choice_dialog(ChoiceDialog dialog, ChoiceDialogCallback done);
  void file_dialog(FileDialog dialog, FileDialogCallback done);

  // ---- lifecycle ----
  // Runs the main loop until the application exits and answers the exit code; its first work is the start
  // (plugins' set-up in order, the menu, the set-up hook, RunReady). A failed start is fatal: it ends the loop
  // with kFatalExitCode after "Failed to setup app: " and the error on standard error. Call on the main thread,
  // once.
  int run(RunEventHandler handler = {});
  // The status of a process ended by a fatal start-up failure.
  static constexpr int kFatalExitCode = 101;
  // The first half of run() without entering the loop, for tests that pump a headless loop themselves.
  Status start(RunEventHandler handler = {});
  // Ends the application with the code; run-event handlers cannot prevent it.
  void exit(int code);
  // Asks to end without a code; a run-event handler may prevent it.
  void request_exit();
  // Ends this process and starts the program afresh.
  void restart();
  bool exiting() const;

  // ---- what it was built with ----
  const Context& context() const;
  const std::vector<std::string>& args() const;
  Plugin* plugin(std::string_view name) const;
  template <class P>
  P* plugin() const {
    for (auto* p : plugins())
      if (auto* q = dynamic_cast<P*>(p)) return q;
    return nullptr;
  }
  std::vector<Plugin*> plugins() const;
  // The platform layer, for plugins that need what the framework does not wrap.
  Backend& backend() const;

 protected:
  // For test doubles that override the runtime calls; such an App has managed state and nothing else.
  App();
  virtual StateRegistry& states() const;

 private:
  friend class Builder;
  friend class detail::Core;
  explicit App(std::shared_ptr<detail::Core> core);
  detail::Core& core() const;

  std::shared_ptr<detail::Core> core_;
  mutable StateRegistry own_states_;
};

}  // namespace vantu::framework
