#pragma once
// Internal: the state behind an App and its windows, and the core's side of the backend seam.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/log.hpp"
#include "framework/app.hpp"
#include "framework/backend.hpp"
#include "framework/builder.hpp"
#include "framework/context.hpp"
#include "framework/runtime.hpp"

namespace vantu::framework::detail {

inline constexpr std::string_view kCoreTarget = "vantu_desktop::framework";

// Whether `url` has the origin ("scheme://host[:port]") of a window's first page `start`: where windows without a
// navigation policy of their own may go.
bool same_origin_as_start(const std::string& start, const std::string& url);

// Runs an application's handler; whatever it throws is logged and goes no further.
template <class F>
void guarded(std::string_view what, F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    log::error(kCoreTarget, "handler failed", {{"where", what}, {"error", e.what()}});
  } catch (...) {
    log::error(kCoreTarget, "handler failed", {{"where", what}, {"error", "unknown exception"}});
  }
}

class Core final : public BackendHost, public std::enable_shared_from_this<Core> {
 public:
  Core(Builder&& parts, Context context, std::shared_ptr<Backend> backend);
  ~Core() override;

  App& app() const { return *app_; }
  void set_app(App* app) { app_ = app; }
  Backend& backend() const { return *backend_; }
  Runtime& runtime() { return runtime_; }
  StateRegistry& states() { return states_; }
  const Context& context() const { return context_; }
  const std::vector<std::string>& args() const { return parts_.args_; }
  const std::vector<std::shared_ptr<Plugin>>& plugins() const { return parts_.plugins_; }

  // ---- threads ----
  bool is_main_thread() const { return backend_->is_main_thread(); }
  bool stopping() const { return stopping_.load(); }
  void run_on_main(std::function<void()> fn);
  void run_on_main_sync(std::function<void()> fn);
  // A thread of its own for work that waits on the user; shutdown waits for every one of them.
  void spawn_thread(std::function<void()> task);
  // Runs f on the main thread and answers its result; an error when the application is shutting down.
  template <class R>
  Result<R> on_main(const std::function<Result<R>()>& f) {
    if (is_main_thread()) return f();
    std::optional<Result<R>> out;
    run_on_main_sync([&] { out.emplace(f()); });
    if (!out) return Error("the application is shutting down");
    return std::move(*out);
  }
  Status on_main_status(const std::function<Status()>& f);

  // ---- windows ----
  Result<WindowPtr> create_window(WindowOptions options);
  WindowPtr window(std::string_view label) const;
  std::vector<WindowPtr> windows() const;
  Status close_window(const std::string& label);
  // Runs f on the main thread while the window exists (and, when given, is still the window of that handle).
  Status window_call(const std::string& label, const std::function<Status(Backend&)>& f,
                     const Window* handle = nullptr);
  Result<WindowState> window_state(const std::string& label, const Window* handle = nullptr);
  // The URL of a load_later window whose first load has not started, which counts as started from now on;
  // nothing otherwise.
  std::optional<std::string> take_deferred_load(const std::string& label);

  // ---- events ----
  void emit_to(std::string_view label, std::string_view event, const Json& payload);
  // A page's handler id for an event name of its window; nothing is kept for a window that does not exist.
  void add_listener(const std::string& label, const std::string& event, std::uint64_t id);
  void remove_listener(const std::string& label, const std::string& event, std::uint64_t id);

  // ---- page origins ----
  // Our own origins: each scheme's "<scheme>://localhost" and the development origin while one is in force.
  std::vector<std::string> page_origins() const;
  // The origin of the development address (a URL); none takes it away. An address without an origin is refused
  // and leaves no development origin.
  Status set_development_origin(const std::optional<std::string>& url);
  // Hands page_origins() to the backend, on the main thread.
  void publish_page_origins();

  // ---- menus ----
  void set_menu(std::optional<Menu> menu);
  std::optional<Menu> menu() const;

  // ---- lifecycle ----
  Status start(RunEventHandler handler);
  void exit(int code);
  void request_exit();
  void restart();
  bool exiting() const { return exiting_.load(); }
  void shutdown();

  // ---- BackendHost ----
  std::vector<std::string> scheme_names() const override;
  void on_ipc_request(const IpcSource& source, std::string request, std::function<void(std::string)> reply) override;
  void on_scheme_request(std::string_view scheme, SchemeRequest request, SchemeResponder responder) override;
  void on_window_event(std::string_view label, WindowEvent& event) override;
  void on_page_load(std::string_view label, const PageLoadEvent& event) override;
  bool on_navigation(std::string_view label, const std::string& url) override;
  bool on_new_window(std::string_view label, const std::string& url) override;
  bool on_download(std::string_view label, DownloadEvent& event) override;
  void on_title_changed(std::string_view label, const std::string& title) override;
  void on_media_request(std::string_view label, const MediaRequest& request, MediaDecision decide) override;
  void on_web_content_terminated(std::string_view label) override;
  void on_menu_event(const MenuEvent& event) override;
  void on_exit_requested() override;
  void on_reopen(bool has_visible_windows) override;
  void on_monitors_changed() override;

  void add_monitor_listener(std::function<void(App&)> listener);
  void add_listen_watch(std::string label, std::string event, std::function<void(App&)> listener);

 private:
  struct WindowEntry {
    WindowPtr handle;
    WindowOptions options;
    bool load_deferred = false;  // built with load_later and not loaded yet
  };

  void dispatch(Invocation& call);
  void emit_run_event(RunEvent& event);
  void final_exit(int code, bool restart);
  void forget_window(const std::string& label);
  const WindowOptions* options_of(std::string_view label) const;  // main thread only

  Builder parts_;
  Context context_;
  std::shared_ptr<Backend> backend_;
  Runtime runtime_;
  StateRegistry states_;
  App* app_ = nullptr;

  mutable std::mutex mu_;
  std::map<std::string, WindowEntry, std::less<>> windows_;
  std::vector<std::string> order_;
  // label -> event name -> page handler ids
  std::map<std::string, std::map<std::string, std::set<std::uint64_t>, std::less<>>, std::less<>> listeners_;
  std::optional<Menu> menu_;
  std::optional<std::string> development_origin_;
  std::vector<std::function<void(App&)>> monitor_listeners_;  // under mu_
  struct ListenWatch {
    std::string label;
    std::string event;
    std::function<void(App&)> listener;
  };
  // Its own lock: watches are added from setup steps that may run while mu_ is held.
  mutable std::mutex watch_mu_;
  std::vector<ListenWatch> listen_watches_;  // under watch_mu_

  RunEventHandler run_handler_;
  std::atomic<bool> started_{false};
  std::atomic<bool> exiting_{false};
  std::atomic<bool> stopping_{false};
  std::mutex threads_mu_;
  std::condition_variable threads_done_;
  int threads_running_ = 0;  // under threads_mu_
};

}  // namespace vantu::framework::detail
