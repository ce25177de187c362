#include "framework/core.hpp"

#include <chrono>
#include <exception>
#include <future>

#include "base/log.hpp"
#include "framework/page_api.hpp"
#include "framework/plugin.hpp"

namespace vantu::framework::detail {
namespace {

constexpr std::string_view kTarget = "vantu_desktop::framework";

template <class F>
void guarded(std::string_view what, F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    log::error(kTarget, "handler failed", {{"where", what}, {"error", e.what()}});
  } catch (...) {
    log::error(kTarget, "handler failed", {{"where", what}, {"error", "unknown exception"}});
  }
}

// Answers one page request. The page hears exactly one response: the first answer wins (Responder), and a
// responder dropped without an answer rejects, so a lost call never leaves the page waiting.
class BridgeResponder final : public Responder {
 public:
  BridgeResponder(std::weak_ptr<Core> core, std::uint64_t id, std::string command,
                  std::function<void(std::string)> reply)
      : core_(std::move(core)), id_(id), command_(std::move(command)), reply_(std::move(reply)) {}
  ~BridgeResponder() override {
    if (!answered()) reject("Command " + command_ + " was dropped without an answer");
  }

 protected:
  void deliver_json(Json value) override { send(page_api::response_value(id_, value)); }
  void deliver_bytes(Bytes bytes) override { send(page_api::response_bytes(id_, bytes)); }
  void deliver_error(std::string message) override { send(page_api::response_error(id_, message)); }

 private:
  void send(std::string text) {
    auto core = core_.lock();
    if (!core) return;
    core->run_on_main([reply = std::move(reply_), text = std::move(text)] { reply(text); });
  }

  std::weak_ptr<Core> core_;
  std::uint64_t id_;
  std::string command_;
  std::function<void(std::string)> reply_;
};

// Reads a framework command's JSON object; an error text in the dispatcher's style otherwise.
Result<const Json*> object_args(const Invocation& call) {
  const auto* json = std::get_if<Json>(&call.payload);
  if (json == nullptr)
    return Error("invalid args for command " + call.command + ": expected a JSON object but the IPC call used a bytes payload");
  if (!json->is_object()) return Error("invalid args for command " + call.command + ": expected a JSON object");
  return json;
}

Result<std::string> string_arg(const Invocation& call, const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return Error("invalid args `" + std::string(key) + "` for command `" + call.command + "`: expected a non-empty string");
  return it->get<std::string>();
}

Result<std::uint64_t> id_arg(const Invocation& call, const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number_unsigned())
    return Error("invalid args `" + std::string(key) + "` for command `" + call.command + "`: expected an unsigned integer");
  return it->get<std::uint64_t>();
}

Result<double> size_arg(const Invocation& call, const Json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number() || !(it->get<double>() > 0) || it->get<double>() > 1e6)
    return Error("invalid args `" + std::string(key) + "` for command `" + call.command + "`: expected a positive number");
  return it->get<double>();
}

void answer(Invocation& call, const Status& status) {
  if (status)
    call.responder->resolve(nullptr);
  else
    call.responder->reject(status.error().text());
}

}  // namespace

Core::Core(Builder&& parts, Context context, std::shared_ptr<Backend> backend)
    : parts_(std::move(parts)),
      context_(std::move(context)),
      backend_(std::move(backend)),
      runtime_(parts_.runtime_) {}

Core::~Core() {
  shutdown();
  backend_->detach();
}

void Core::shutdown() {
  stopping_.store(true);
  runtime_.shutdown();
}

// ---- threads ----

void Core::run_on_main(std::function<void()> fn) {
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
    std::lock_guard lock(shared->mu);
    if (shared->abandoned) return;
    guarded("main-thread task", shared->fn);
    shared->done.set_value();
  });
  while (future.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    if (stopping_.load()) {
      std::lock_guard lock(shared->mu);
      if (future.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return;
      shared->abandoned = true;
      log::debug(kTarget, "main-thread task dropped at shutdown");
      return;
    }
  }
}

Status Core::on_main_status(const std::function<Status()>& f) {
  if (is_main_thread()) return f();
  std::optional<Status> out;
  run_on_main_sync([&] { out.emplace(f()); });
  if (!out) return Error("the application is shutting down");
  return *out;
}

// ---- windows ----

Result<WindowPtr> Core::create_window(WindowOptions options) {
  return on_main<WindowPtr>([&]() -> Result<WindowPtr> {
    const std::string label = options.label;
    if (label.empty()) return Error("a window needs a label");
    if (exiting_.load()) return Error("cannot create window " + label + ": the application is exiting");

    WindowRecipe recipe;
    recipe.url = options.url.resolve();
    if (context_.inject_page_api) {
      recipe.scripts.push_back(page_api::bootstrap_script(label));
      const auto& scripts = context_.page_scripts.empty() ? page_api::global_scripts() : context_.page_scripts;
      recipe.scripts.insert(recipe.scripts.end(), scripts.begin(), scripts.end());
    }
    recipe.scripts.insert(recipe.scripts.end(), options.initialization_scripts.begin(),
                        options.initialization_scripts.end());
    recipe.transparent_webview = options.transparent && context_.transparent_webviews;
    recipe.icon_name = context_.identifier;

    auto handle = std::make_shared<Window>(weak_from_this(), label);
    {
      std::lock_guard lock(mu_);
      if (windows_.contains(label)) return Error("a window labelled " + label + " already exists");
      windows_.emplace(label, WindowEntry{handle, options});
      order_.push_back(label);
    }
    recipe.options = std::move(options);
    if (auto st = backend_->create_window(recipe); !st) {
      forget_window(label);
      return Error("cannot create window " + label, st.error());
    }
    for (const auto& p : parts_.plugins_) guarded(p->name(), [&] { p->on_window_created(*handle); });
    return handle;
  });
}

WindowPtr Core::window(std::string_view label) const {
  std::lock_guard lock(mu_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.handle;
}

std::vector<WindowPtr> Core::windows() const {
  std::lock_guard lock(mu_);
  std::vector<WindowPtr> out;
  for (const auto& label : order_) out.push_back(windows_.find(label)->second.handle);
  return out;
}

void Core::forget_window(const std::string& label) {
  std::lock_guard lock(mu_);
  windows_.erase(label);
  std::erase(order_, label);
  listeners_.erase(label);
}

Status Core::window_call(const std::string& label, const std::function<Status(Backend&)>& f,
                         const Window* handle) {
  return on_main_status([&]() -> Status {
    auto current = window(label);
    if (!current || (handle && current.get() != handle)) return Error("window " + label + " does not exist");
    return f(*backend_);
  });
}

Result<WindowState> Core::window_state(const std::string& label, const Window* handle) {
  return on_main<WindowState>([&]() -> Result<WindowState> {
    auto current = window(label);
    if (!current || (handle && current.get() != handle)) return Error("window " + label + " does not exist");
    return backend_->window_state(label);
  });
}

Status Core::close_window(const std::string& label) {
  return on_main_status([&]() -> Status {
    if (!window(label)) return Error("window " + label + " does not exist");
    WindowEvent event = WindowCloseRequested{};
    on_window_event(label, event);
    return {};
  });
}

// ---- events ----

void Core::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  std::string message = page_api::event_message(event, payload);
  run_on_main([self = weak_from_this(), label = std::string(label), event = std::string(event),
               message = std::move(message)] {
    auto core = self.lock();
    if (!core) return;
    {
      std::lock_guard lock(core->mu_);
      auto w = core->listeners_.find(label);
      if (w == core->listeners_.end()) return;
      auto e = w->second.find(event);
      if (e == w->second.end() || e->second.empty()) return;
    }
    if (auto st = core->backend_->deliver_ipc_event(label, message); !st)
      log::debug(kTarget, "event not delivered", {{"label", label}, {"event", event}, {"error", st.error().text()}});
  });
}

// ---- menus ----

void Core::set_menu(std::optional<Menu> menu) {
  {
    std::lock_guard lock(mu_);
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
  if (started_.exchange(true)) return Error("the application has already started");
  run_handler_ = std::move(handler);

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
  if (exiting_.load()) return {};

  RunEvent ready = RunReady{};
  emit_run_event(ready);
  return {};
}

void Core::emit_run_event(RunEvent& event) {
  for (const auto& p : parts_.plugins_) guarded(p->name(), [&] { p->on_run_event(*app_, event); });
  if (run_handler_) guarded("run-event handler", [&] { run_handler_(*app_, event); });
}

void Core::request_exit() {
  run_on_main([self = weak_from_this()] {
    auto core = self.lock();
    if (!core || core->exiting_.load()) return;
    RunEvent event = RunExitRequested{};
    core->emit_run_event(event);
    if (std::get<RunExitRequested>(event).prevented) {
      log::debug(kTarget, "exit request prevented");
      return;
    }
    core->final_exit(0, false);
  });
}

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
  if (exiting_.exchange(true)) return;
  RunEvent event = RunExit{code};
  emit_run_event(event);
  if (restart)
    backend_->restart();
  else
    backend_->quit(code);
}

// ---- BackendHost ----

std::vector<std::string> Core::scheme_names() const {
  std::vector<std::string> out{std::string(kAppScheme)};
  for (const auto& [name, handler] : parts_.schemes_) out.push_back(name);
  return out;
}

void Core::on_ipc_request(const IpcSource& source, std::string request, std::function<void(std::string)> reply) {
  auto parsed = page_api::parse_request(request);
  if (!parsed) {
    log::warn(kTarget, "malformed page request", {{"label", source.label}, {"error", parsed.error().text()}});
    reply(page_api::response_error(0, parsed.error().text()));
    return;
  }
  Invocation call;
  call.command = std::move(parsed->command);
  call.payload = std::move(parsed->payload);
  call.window_label = source.label;
  call.page_url = source.url;
  call.top_frame = source.top_frame;
  call.responder = std::make_shared<BridgeResponder>(weak_from_this(), parsed->id, call.command, std::move(reply));
  call.app = app_;
  call.window = window(source.label);
  dispatch(call);
}

void Core::dispatch(Invocation& call) {
  // Kept apart from the call, which a handler may move from.
  const ResponderPtr responder = call.responder;
  const std::string name = call.command;
  try {
    if (!call.top_frame) {
      log::debug(kTarget, "call from a sub-frame refused", {{"command", name}, {"label", call.window_label}});
      responder->reject("Command " + name + " not allowed from a sub-frame");
      return;
    }
    const bool allowed =
        context_.capability_check && context_.capability_check(call.window_label, call.page_url, name);
    if (!allowed) {
      log::debug(kTarget, "call refused", {{"command", name}, {"label", call.window_label}});
      responder->reject("Command " + name + " not allowed by ACL");
      return;
    }
    bool handled = false;
    if (name.starts_with("plugin:")) {
      std::string_view rest = std::string_view(name).substr(7);
      auto bar = rest.find('|');
      if (bar != std::string_view::npos && bar > 0 && bar + 1 < rest.size()) {
        std::string_view ns = rest.substr(0, bar);
        std::string_view command = rest.substr(bar + 1);
        handled = framework_command(ns, command, call);
        if (!handled) {
          for (const auto& p : parts_.plugins_) {
            if (p->name() == ns) {
              handled = p->on_command(*app_, command, call);
              break;
            }
          }
        }
      }
    } else if (parts_.invoke_handler_) {
      handled = parts_.invoke_handler_(call);
    }
    if (!handled) responder->reject("Command " + name + " not found");
  } catch (const std::exception& e) {
    log::error(kTarget, "command failed", {{"command", name}, {"error", e.what()}});
    responder->reject("Command " + name + " failed: " + e.what());
  } catch (...) {
    log::error(kTarget, "command failed", {{"command", name}, {"error", "unknown exception"}});
    responder->reject("Command " + name + " failed");
  }
}

bool Core::framework_command(std::string_view ns, std::string_view name, Invocation& call) {
  const std::string& label = call.window_label;
  // Every framework command this function takes is answered here; a refusal is still an answer.
  const auto refuse = [&](const Error& e) {
    call.responder->reject(e.text());
    return true;
  };
  if (ns == "event") {
    if (name != "listen" && name != "unlisten") return false;
    auto args = object_args(call);
    if (!args) return refuse(args.error());
    auto event = string_arg(call, **args, "event");
    if (!event) return refuse(event.error());
    auto id = id_arg(call, **args, name == "listen" ? "handler" : "eventId");
    if (!id) return refuse(id.error());
    {
      std::lock_guard lock(mu_);
      if (!windows_.contains(label)) {
        // A page without a window of ours has nobody to hear it.
      } else if (name == "listen") {
        listeners_[label][*event].insert(*id);
      } else if (auto w = listeners_.find(label); w != listeners_.end()) {
        if (auto e = w->second.find(*event); e != w->second.end()) {
          e->second.erase(*id);
          if (e->second.empty()) w->second.erase(e);
        }
      }
    }
    if (name == "listen")
      call.responder->resolve(*id);
    else
      call.responder->resolve(nullptr);
    return true;
  }
  if (ns == "app") {
    const std::string* value = name == "version"      ? &context_.version
                               : name == "name"       ? &context_.product_name
                               : name == "identifier" ? &context_.identifier
                                                      : nullptr;
    if (value == nullptr) return false;
    call.responder->resolve(*value);
    return true;
  }
  if (ns == "window") {
    if (name == "start_dragging") {
      answer(call, window_call(label, [&](Backend& b) { return b.start_dragging(label); }));
      return true;
    }
    if (name == "toggle_maximize" || name == "internal_toggle_maximize") {
      answer(call, window_call(label, [&](Backend& b) -> Status {
               auto state = b.window_state(label);
               if (!state) return state.error();
               return b.set_maximized(label, !state->maximized);
             }));
      return true;
    }
    if (name == "set_size") {
      auto args = object_args(call);
      if (!args) return refuse(args.error());
      auto w = size_arg(call, **args, "width");
      if (!w) return refuse(w.error());
      auto h = size_arg(call, **args, "height");
      if (!h) return refuse(h.error());
      answer(call, window_call(label, [&](Backend& b) { return b.set_size(label, LogicalSize{*w, *h}); }));
      return true;
    }
    return false;
  }
  return false;
}

void Core::on_scheme_request(std::string_view scheme, SchemeRequest request, SchemeResponder responder) {
  if (scheme == kAppScheme) {
    std::optional<SchemeResponse> response;
    if (context_.app_assets) {
      try {
        response = context_.app_assets(request);
      } catch (const std::exception& e) {
        log::error(kTarget, "app asset failed", {{"url", request.url}, {"error", e.what()}});
        response = SchemeResponse::text(500, "text/plain", "internal error");
      }
    }
    responder.respond(response ? std::move(*response) : SchemeResponse::text(404, "text/plain", "not found"));
    return;
  }
  for (const auto& [name, handler] : parts_.schemes_) {
    if (name != scheme) continue;
    try {
      handler(*app_, std::move(request), responder);
    } catch (const std::exception& e) {
      log::error(kTarget, "scheme handler failed", {{"scheme", name}, {"error", e.what()}});
      responder.respond(SchemeResponse::text(500, "text/plain", "internal error"));
    }
    return;
  }
  responder.respond(SchemeResponse::text(404, "text/plain", "not found"));
}

void Core::on_window_event(std::string_view label_view, WindowEvent& event) {
  const std::string label(label_view);
  WindowPtr win = window(label);
  if (!win) return;
  const bool destroyed = std::holds_alternative<WindowDestroyed>(event);
  if (destroyed) forget_window(label);

  for (const auto& handler : parts_.window_event_handlers_)
    guarded("window-event handler", [&] { handler(*win, event); });
  for (const auto& p : parts_.plugins_) guarded(p->name(), [&] { p->on_window_event(*win, event); });

  if (auto* close = std::get_if<WindowCloseRequested>(&event)) {
    if (!close->prevented) {
      if (auto st = backend_->destroy_window(label); !st)
        log::warn(kTarget, "window not destroyed", {{"label", label}, {"error", st.error().text()}});
    }
  } else if (destroyed) {
    bool none_left;
    {
      std::lock_guard lock(mu_);
      none_left = windows_.empty();
    }
    if (none_left && started_.load() && !exiting_.load()) request_exit();
  } else if (auto* drop = std::get_if<WindowDragDrop>(&event)) {
    static constexpr const char* kinds[] = {"enter", "over", "drop", "leave"};
    Json payload = {{"type", kinds[static_cast<int>(drop->kind)]},
                    {"paths", drop->paths},
                    {"position", {{"x", drop->position.x}, {"y", drop->position.y}}}};
    emit_to(label, page_api::kDragDropEvent, payload);
  }
}

void Core::on_page_load(std::string_view label, const PageLoadEvent& event) {
  WindowPtr win = window(label);
  if (!win) return;
  PageLoadCallback cb;
  {
    std::lock_guard lock(mu_);
    if (event.stage == PageLoadEvent::Stage::Started) listeners_.erase(std::string(label));
    if (auto it = windows_.find(label); it != windows_.end()) cb = it->second.options.on_page_load;
  }
  if (cb) guarded("page-load callback", [&] { cb(*win, event); });
  for (const auto& p : parts_.plugins_) guarded(p->name(), [&] { p->on_page_load(*win, event); });
}

bool Core::on_navigation(std::string_view label, const std::string& url) {
  WindowPtr win = window(label);
  if (!win) return false;
  NavigationCallback cb;
  {
    std::lock_guard lock(mu_);
    if (auto it = windows_.find(label); it != windows_.end()) cb = it->second.options.on_navigation;
  }
  if (!cb) return true;
  bool allow = false;
  guarded("navigation callback", [&] { allow = cb(*win, url); });
  return allow;
}

bool Core::on_new_window(std::string_view label, const std::string& url) {
  WindowPtr win = window(label);
  if (!win) return false;
  NewWindowCallback cb;
  {
    std::lock_guard lock(mu_);
    if (auto it = windows_.find(label); it != windows_.end()) cb = it->second.options.on_new_window;
  }
  // Pages never open windows of their own unless the window's owner says so.
  if (!cb) return false;
  bool allow = false;
  guarded("new-window callback", [&] { allow = cb(*win, url); });
  return allow;
}

bool Core::on_download(std::string_view label, DownloadEvent& event) {
  WindowPtr win = window(label);
  if (!win) return false;
  DownloadCallback cb;
  {
    std::lock_guard lock(mu_);
    if (auto it = windows_.find(label); it != windows_.end()) cb = it->second.options.on_download;
  }
  // Without a download policy a page writes no files.
  if (!cb) return false;
  bool allow = false;
  guarded("download callback", [&] { allow = cb(*win, event); });
  return allow;
}

void Core::on_title_changed(std::string_view label, const std::string& title) {
  WindowPtr win = window(label);
  if (!win) return;
  TitleChangedCallback cb;
  {
    std::lock_guard lock(mu_);
    if (auto it = windows_.find(label); it != windows_.end()) cb = it->second.options.on_title_changed;
  }
  if (cb) guarded("title callback", [&] { cb(*win, title); });
}

void Core::on_web_content_terminated(std::string_view label) {
  WindowPtr win = window(label);
  if (!win) return;
  if (parts_.web_content_terminated_) {
    guarded("web-content handler", [&] { parts_.web_content_terminated_(*win); });
    return;
  }
  if (auto st = backend_->reload(label); !st)
    log::warn(kTarget, "reload failed", {{"label", std::string(label)}, {"error", st.error().text()}});
}

void Core::on_menu_event(const MenuEvent& event) {
  for (const auto& handler : parts_.menu_event_handlers_)
    guarded("menu-event handler", [&] { handler(*app_, event); });
}

void Core::on_exit_requested() { exit(0); }

void Core::add_monitor_listener(std::function<void(App&)> listener) {
  std::lock_guard lock(mu_);
  monitor_listeners_.push_back(std::move(listener));
}

void Core::on_monitors_changed() {
  std::vector<std::function<void(App&)>> listeners;
  {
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
