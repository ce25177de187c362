/*
 * Drives an application from plugin set-up to exit and moves work between threads. Lifecycle steps
 * become run events, which go to the plugins first and then to the program's run handler. Calls to
 * the backend are mostly posted to the main thread with a weak pointer to the core, so a task that
 * arrives late does nothing. mu_ guards the menu, the development origin and the monitor
 * listeners, and code that calls out releases it first.
 */
#include "framework/core.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <exception>
#include <future>
#include <thread>

#include "base/log.hpp"
#include "framework/plugin.hpp"

namespace vantu::framework::detail {

// runtime_ takes its options from the member parts_, which is declared earlier and so already
// filled; the parameter has been moved from by then.
Core::Core(Builder&& parts, Context context, std::shared_ptr<Backend> backend)
    : parts_(std::move(parts)), context_(std::move(context)), backend_(std::move(backend)), runtime_(parts_.runtime_) {}

Core::~Core() {
  shutdown();
  backend_->detach();
}

void Core::shutdown() {
  // Set before waiting: a thread blocked in run_on_main_sync polls this flag. If the main thread
  // waits here, it cannot run the task that thread needs, and without the flag both would wait
  // forever.
  stopping_.store(true);
  runtime_.shutdown();
  std::unique_lock lock(threads_mu_);
  threads_done_.wait(lock, [this] { return threads_running_ == 0; });
}

void Core::spawn_thread(std::function<void()> task) {
  {
    // The check and the count share one lock. Either shutdown sees the new thread in the count and
    // waits for it, or the task is dropped here.
    std::lock_guard lock(threads_mu_);
    // Past this point shutdown may already have stopped waiting.
    if (stopping_.load()) {
      log::debug(kCoreTarget, "thread task dropped at shutdown");
      return;
    }
    ++threads_running_;
  }
  // The detached thread may use the plain this pointer because shutdown waits for the count to
  // reach zero. guarded() lets no exception out, so the count is still lowered after a failing
  // task.
  std::thread([this, task = std::move(task)] {
    guarded("thread task", task);
    // Notified under the lock: the waiter in shutdown cannot return, and free this core, before it is released.
    std::lock_guard lock(threads_mu_);
    --threads_running_;
    threads_done_.notify_all();
  }).detach();
}

// ---- threads ----

void Core::run_on_main(std::function<void()> fn) {
  // On the main thread fn runs before this returns, ahead of tasks already posted. Callers must
  // therefore not hold a lock that fn takes.
  if (is_main_thread()) {
    guarded("main-thread task", fn);
    return;
  }
  backend_->post([fn = std::move(fn)] { guarded("main-thread task", fn); });
}

void Core::run_on_main_sync(std::function<void()> fn) {
  if (is_main_thread()) {
    guarded("main-thread task", fn);
    return;
  }
  // The caller's frame may be gone if it stops waiting, so the posted task checks that someone still waits.
  struct Shared {
    std::mutex mu;
    bool abandoned = false;
    std::function<void()> fn;
    std::promise<void> done;
  };
  auto shared = std::make_shared<Shared>();
  shared->fn = std::move(fn);
  auto future = shared->done.get_future();
  backend_->post([shared] {
    // Held for the whole run of the task, so the waiter cannot give up halfway while fn still uses
    // references into its frame.
    std::lock_guard lock(shared->mu);
    if (shared->abandoned) return;
    guarded("main-thread task", shared->fn);
    shared->done.set_value();
  });
  // Waiting in 50 ms slices lets the caller notice a shutdown even when the posted task never gets
  // its turn.
  while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (stopping_.load()) {
      std::lock_guard lock(shared->mu);
      // Taking the lock may have meant waiting for a running task to end. In that case the work is
      // done and must not be reported as dropped.
      if (future.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return;
      shared->abandoned = true;
      log::debug(kCoreTarget, "main-thread task dropped at shutdown");
      return;
    }
  }
}

Status Core::on_main_status(const std::function<Status()>& f) {
  if (is_main_thread()) return f();
  std::optional<Status> out;
  // Capturing out and f by reference works because run_on_main_sync returns only once the task has
  // run or can no longer start.
  run_on_main_sync([&] { out.emplace(f()); });
  if (!out) return Error("the application is shutting down");
  return *out;
}

// ---- page origins ----

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// "scheme://host[:port]" of an absolute URL as a page sees its own origin: lower case, without the default port of
// http and https.
std::optional<std::string> origin_of(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::nullopt;
  const std::string scheme = lower(url.substr(0, sep));
  if (!std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
      }))
    return std::nullopt;
  std::string_view rest = url.substr(sep + 3);
  std::string authority = lower(rest.substr(0, rest.find_first_of("/?#")));
  // An origin carries no user name, so an authority with "@" is refused, as is the empty one of a
  // URL with three slashes.
  if (authority.empty() || authority.find_first_of("@ \t") != std::string::npos) return std::nullopt;
  if ((scheme == "http" && authority.ends_with(":80")) || (scheme == "https" && authority.ends_with(":443")))
    authority.erase(authority.rfind(':'));
  // An authority of just ":80" under http is empty by now, and ":8080" has a port but no host;
  // neither is an origin.
  if (authority.empty() || authority.front() == ':') return std::nullopt;
  return scheme + "://" + authority;
}

}  // namespace

std::vector<std::string> Core::page_origins() const {
  std::vector<std::string> out;
  for (const auto& scheme : scheme_names()) out.push_back(lower(scheme) + "://localhost");
  std::lock_guard lock(mu_);
  if (development_origin_ && std::find(out.begin(), out.end(), *development_origin_) == out.end())
    out.push_back(*development_origin_);
  return out;
}

Status Core::set_development_origin(const std::optional<std::string>& url) {
  std::optional<std::string> origin;
  Status status;
  if (url) {
    origin = origin_of(*url);
    if (!origin) status = Error("not an address with an origin: " + *url);
  }
  {
    std::lock_guard lock(mu_);
    // An unchanged origin needs no publishing. A bad address compares as no origin, so it clears
    // an earlier one, and its error is returned on both paths.
    if (development_origin_ == origin) return status;
    development_origin_ = std::move(origin);
  }
  // Called after the lock is released: on the main thread the task runs at once, and
  // page_origins() locks mu_ again.
  publish_page_origins();
  return status;
}

void Core::publish_page_origins() {
  // The list is read when the task runs, not when it is posted, so after several quick changes the
  // last task still hands over the current origins.
  run_on_main([self = weak_from_this()] {
    if (auto core = self.lock()) core->backend_->set_page_origins(core->page_origins());
  });
}

// ---- menus ----

void Core::set_menu(std::optional<Menu> menu) {
  {
    std::lock_guard lock(mu_);
    // Stored before the backend hears of it, so menu() gives the new menu at once on any thread.
    menu_ = menu;
  }
  run_on_main([self = weak_from_this(), menu = std::move(menu)] {
    if (auto core = self.lock()) core->backend_->set_app_menu(menu);
  });
}

std::optional<Menu> Core::menu() const {
  std::lock_guard lock(mu_);
  return menu_;
}

// ---- lifecycle ----

Status Core::start(RunEventHandler handler) {
  if (!is_main_thread()) return Error("the application must start on the main thread");
  // The flag is not reset on failure, so a start that fails later cannot be tried again.
  if (started_.exchange(true)) return Error("the application has already started");
  // Set before the plugins, so that an exit asked for during set-up already reaches the program's
  // handler.
  run_handler_ = std::move(handler);

  // Set-up follows the order of registration and stops at the first failure. A plugin without
  // configuration gets a default-constructed Json.
  for (const auto& p : parts_.plugins_) {
    auto it = context_.plugin_config.find(p->name());
    const Json config = it == context_.plugin_config.end() ? Json() : it->second;
    Status st;
    try {
      st = p->setup(*app_, config);
    } catch (const std::exception& e) {
      st = Error(e.what());
    }
    if (!st) return Error("plugin " + std::string(p->name()) + " failed to set up", st.error());
    // A plugin may end the start, as a second instance does after handing over to the first.
    if (exiting_.load()) return {};
  }

  if (parts_.menu_builder_) {
    Result<Menu> menu = Error("the menu builder failed");
    try {
      menu = parts_.menu_builder_(*app_);
    } catch (const std::exception& e) {
      menu = Error(e.what());
    }
    if (!menu) return Error("failed to build the menu", menu.error());
    set_menu(std::move(*menu));
  }

  if (parts_.setup_) {
    Status st;
    try {
      st = parts_.setup_(*app_);
    } catch (const std::exception& e) {
      st = Error(e.what());
    }
    if (!st) return st;
  }
  // An exit during set-up has already sent RunExit, so RunReady must not follow it. The start
  // still counts as successful.
  if (exiting_.load()) return {};

  RunEvent ready = RunReady{};
  emit_run_event(ready);
  return {};
}

void Core::emit_run_event(RunEvent& event) {
  // One event object passes through all handlers in turn, so a change made by one is seen by the
  // next and by the caller. A throwing plugin does not stop the others.
  for (const auto& p : parts_.plugins_) guarded(p->name(), [&] { p->on_run_event(*app_, event); });
  if (run_handler_) guarded("run-event handler", [&] { run_handler_(*app_, event); });
}

// The exit that handlers can stop: it goes on only if prevented is still false after they have all
// seen the event.
void Core::request_exit() {
  run_on_main([self = weak_from_this()] {
    auto core = self.lock();
    if (!core || core->exiting_.load()) return;
    RunEvent event = RunExitRequested{};
    core->emit_run_event(event);
    if (std::get<RunExitRequested>(event).prevented) {
      log::debug(kCoreTarget, "exit request prevented");
      return;
    }
    core->final_exit(0, false);
  });
}

// Handlers are told of the exit and its code, but prevented is not read, so they cannot stop it.
// restart() works the same way.
void Core::exit(int code) {
  run_on_main([self = weak_from_this(), code] {
    auto core = self.lock();
    if (!core || core->exiting_.load()) return;
    RunEvent event = RunExitRequested{code};
    core->emit_run_event(event);
    core->final_exit(code, false);
  });
}

void Core::restart() {
  run_on_main([self = weak_from_this()] {
    auto core = self.lock();
    if (!core || core->exiting_.load()) return;
    RunEvent event = RunExitRequested{0};
    core->emit_run_event(event);
    core->final_exit(0, true);
  });
}

void Core::final_exit(int code, bool restart) {
  // Lets one exit through. If a handler of the exit request itself exits with code 3, the outer
  // call finds the flag set and returns, so RunExit is sent once and code 3 stands.
  if (exiting_.exchange(true)) return;
  RunEvent event = RunExit{code};
  emit_run_event(event);
  if (restart) backend_->restart();
  else backend_->quit(code);
}

void Core::on_menu_event(const MenuEvent& event) {
  for (const auto& handler : parts_.menu_event_handlers_) guarded("menu-event handler", [&] { handler(*app_, event); });
}

// Uses exit() rather than request_exit(), so handlers cannot prevent an exit that the backend asks
// for.
void Core::on_exit_requested() { exit(0); }

void Core::add_monitor_listener(std::function<void(App&)> listener) {
  std::lock_guard lock(mu_);
  monitor_listeners_.push_back(std::move(listener));
}

void Core::add_listen_watch(std::string label, std::string event, std::function<void(App&)> listener) {
  // A watch fires for page listeners registered after it was added, not for those already there,
  // and it stays in place after firing.
  std::lock_guard lock(watch_mu_);
  listen_watches_.push_back({std::move(label), std::move(event), std::move(listener)});
}

void Core::on_monitors_changed() {
  std::vector<std::function<void(App&)>> listeners;
  {
    // Copied so that listeners run without the lock; one that calls menu() or adds another
    // listener would otherwise deadlock. A listener added meanwhile is first called at the next
    // change.
    std::lock_guard lock(mu_);
    listeners = monitor_listeners_;
  }
  for (const auto& listener : listeners) guarded("monitor listener", [&] { listener(*app_); });
}

void Core::on_reopen(bool has_visible_windows) {
  RunEvent event = RunReopen{has_visible_windows};
  emit_run_event(event);
}

}  // namespace vantu::framework::detail
