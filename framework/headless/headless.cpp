#include "framework/headless/headless.hpp"

#include <algorithm>

#include "framework/page_api.hpp"

namespace vantu::framework::headless {

bool PendingCall::done() const {
  std::lock_guard lock(mu_);
  return r_.state != CallResult::State::Pending;
}

CallResult PendingCall::result() const {
  std::lock_guard lock(mu_);
  return r_;
}

bool PendingScheme::done() const {
  std::lock_guard lock(mu_);
  return response_.has_value();
}

std::optional<SchemeResponse> PendingScheme::response() const {
  std::lock_guard lock(mu_);
  return response_;
}

int PendingScheme::answers() const {
  std::lock_guard lock(mu_);
  return answers_;
}

struct HeadlessBackend::Impl {
  std::thread::id main_id = std::this_thread::get_id();
  BackendHost* host = nullptr;

  std::mutex queue_mu;
  std::condition_variable queue_cv;
  std::deque<std::function<void()>> queue;
  bool quit_requested = false;
  std::optional<int> exit_code;
  bool restarted = false;

  mutable std::mutex mu;
  std::map<std::string, WindowRecord, std::less<>> windows;
  std::vector<std::string> order;
  std::vector<std::string> destroyed;
  std::vector<Monitor> monitors;
  std::size_t primary = 0;
  std::optional<Menu> menu;
  std::function<bool(const MessageDialog&)> message_answer;
  std::function<std::optional<std::vector<std::string>>(const FileDialog&)> file_answer;
  std::vector<MessageDialog> message_dialogs;
  std::vector<FileDialog> file_dialogs;
  std::uint64_t next_request = 1;

  double default_scale() const { return monitors.empty() ? 1.0 : monitors[std::min(primary, monitors.size() - 1)].scale_factor; }

  // Runs f on the window record under the lock; an error when there is none.
  template <class F>
  Status with(std::string_view label, F f) {
    std::lock_guard lock(mu);
    auto it = windows.find(label);
    if (it == windows.end()) return Error("no window labelled " + std::string(label));
    f(it->second);
    return {};
  }
};

HeadlessBackend::HeadlessBackend() : impl_(std::make_unique<Impl>()) {
  Monitor m;
  m.name = "headless-0";
  m.size = {1920, 1080};
  m.work_size = {1920, 1080};
  impl_->monitors.push_back(m);
}

HeadlessBackend::~HeadlessBackend() = default;

// ---- main loop ----

std::size_t HeadlessBackend::pump() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(impl_->queue_mu);
      if (impl_->queue.empty()) return ran;
      fn = std::move(impl_->queue.front());
      impl_->queue.pop_front();
    }
    fn();
    ++ran;
  }
}

bool HeadlessBackend::pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    pump();
    if (done()) return true;
    std::unique_lock lock(impl_->queue_mu);
    if (!impl_->queue_cv.wait_until(lock, deadline, [&] { return !impl_->queue.empty(); })) {
      lock.unlock();
      pump();
      return done();
    }
  }
}

std::optional<int> HeadlessBackend::exit_code() const {
  std::lock_guard lock(impl_->queue_mu);
  return impl_->exit_code;
}

bool HeadlessBackend::restarted() const {
  std::lock_guard lock(impl_->queue_mu);
  return impl_->restarted;
}

void HeadlessBackend::attach(BackendHost& host) { impl_->host = &host; }

void HeadlessBackend::detach() { impl_->host = nullptr; }

int HeadlessBackend::run() {
  for (;;) {
    pump();
    std::unique_lock lock(impl_->queue_mu);
    if (impl_->quit_requested) return impl_->exit_code.value_or(0);
    impl_->queue_cv.wait(lock, [&] { return !impl_->queue.empty() || impl_->quit_requested; });
  }
}

void HeadlessBackend::quit(int code) {
  std::lock_guard lock(impl_->queue_mu);
  if (!impl_->exit_code) impl_->exit_code = code;
  impl_->quit_requested = true;
  impl_->queue_cv.notify_all();
}

void HeadlessBackend::restart() {
  {
    std::lock_guard lock(impl_->queue_mu);
    impl_->restarted = true;
  }
  quit(0);
}

void HeadlessBackend::post(std::function<void()> fn) {
  std::lock_guard lock(impl_->queue_mu);
  impl_->queue.push_back(std::move(fn));
  impl_->queue_cv.notify_all();
}

bool HeadlessBackend::is_main_thread() const { return std::this_thread::get_id() == impl_->main_id; }

// ---- windows ----

Status HeadlessBackend::create_window(const WindowRecipe& recipe) {
  const auto& o = recipe.options;
  {
    std::lock_guard lock(impl_->mu);
    if (impl_->windows.contains(o.label)) return Error("a window labelled " + o.label + " exists already");
    WindowRecord r;
    r.recipe = recipe;
    const double scale = impl_->default_scale();
    r.state.scale_factor = scale;
    r.state.title = o.title;
    r.state.url = recipe.url;
    const LogicalSize size = o.size.value_or(LogicalSize{800, 600});
    r.state.inner_size = {static_cast<std::uint32_t>(size.width * scale), static_cast<std::uint32_t>(size.height * scale)};
    r.state.outer_size = r.state.inner_size;
    if (o.position) {
      r.state.outer_position = {static_cast<std::int32_t>(o.position->x * scale),
                                static_cast<std::int32_t>(o.position->y * scale)};
      r.state.inner_position = r.state.outer_position;
    }
    r.state.visible = o.visible;
    r.state.focused = o.visible && o.focused;
    r.state.decorated = o.decorations;
    r.state.maximized = o.maximized;
    r.panel = o.panel.value_or(PanelStyle{});
    r.always_on_top = o.always_on_top;
    impl_->windows.emplace(o.label, std::move(r));
    impl_->order.push_back(o.label);
  }
  // The first page loads once the test pumps, as a real web view loads after it was built.
  post([this, label = o.label, url = recipe.url] {
    if (has_window(label)) load_page(label, url);
  });
  return {};
}

Status HeadlessBackend::destroy_window(std::string_view label) {
  {
    std::lock_guard lock(impl_->mu);
    auto it = impl_->windows.find(label);
    if (it == impl_->windows.end()) return Error("no window labelled " + std::string(label));
    impl_->windows.erase(it);
    std::erase(impl_->order, std::string(label));
    impl_->destroyed.emplace_back(label);
  }
  WindowEvent event = WindowDestroyed{};
  if (impl_->host) impl_->host->on_window_event(label, event);
  return {};
}

Status HeadlessBackend::show(std::string_view label) {
  return impl_->with(label, [](WindowRecord& r) {
    r.state.visible = true;
    r.state.minimized = false;
    ++r.show_count;
  });
}

Status HeadlessBackend::hide(std::string_view label) {
  return impl_->with(label, [](WindowRecord& r) {
    r.state.visible = false;
    r.state.focused = false;
    ++r.hide_count;
  });
}

Status HeadlessBackend::set_focus(std::string_view label) {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->windows.find(label);
  if (it == impl_->windows.end()) return Error("no window labelled " + std::string(label));
  for (auto& [l, r] : impl_->windows) r.state.focused = false;
  it->second.state.focused = true;
  ++it->second.focus_count;
  return {};
}

Status HeadlessBackend::set_minimized(std::string_view label, bool minimized) {
  return impl_->with(label, [&](WindowRecord& r) { r.state.minimized = minimized; });
}

Status HeadlessBackend::set_maximized(std::string_view label, bool maximized) {
  return impl_->with(label, [&](WindowRecord& r) { r.state.maximized = maximized; });
}

Status HeadlessBackend::set_fullscreen(std::string_view label, bool fullscreen) {
  return impl_->with(label, [&](WindowRecord& r) { r.state.fullscreen = fullscreen; });
}

Status HeadlessBackend::start_dragging(std::string_view label) {
  return impl_->with(label, [](WindowRecord& r) { ++r.drag_count; });
}

Status HeadlessBackend::navigate(std::string_view label, const std::string& url) {
  if (!has_window(label)) return Error("no window labelled " + std::string(label));
  post([this, label = std::string(label), url] {
    if (has_window(label)) load_page(label, url);
  });
  return {};
}

Status HeadlessBackend::reload(std::string_view label) {
  std::string url;
  if (auto st = impl_->with(label, [&](WindowRecord& r) {
        ++r.reload_count;
        url = r.state.url;
      });
      !st)
    return st;
  post([this, label = std::string(label), url] {
    if (has_window(label)) load_page(label, url);
  });
  return {};
}

Status HeadlessBackend::eval_script(std::string_view label, const std::string& script) {
  return impl_->with(label, [&](WindowRecord& r) { r.evaluated.push_back(script); });
}

Status HeadlessBackend::deliver_ipc_event(std::string_view label, const std::string& message) {
  return impl_->with(label, [&](WindowRecord& r) { r.ipc_messages.push_back(message); });
}

Status HeadlessBackend::set_title(std::string_view label, const std::string& title) {
  return impl_->with(label, [&](WindowRecord& r) { r.state.title = title; });
}

Status HeadlessBackend::set_size(std::string_view label, LogicalSize size) {
  return impl_->with(label, [&](WindowRecord& r) {
    const double s = r.state.scale_factor;
    r.state.inner_size = {static_cast<std::uint32_t>(size.width * s), static_cast<std::uint32_t>(size.height * s)};
    r.state.outer_size = r.state.inner_size;
  });
}

Status HeadlessBackend::set_position(std::string_view label, LogicalPosition position) {
  return impl_->with(label, [&](WindowRecord& r) {
    const double s = r.state.scale_factor;
    r.state.outer_position = {static_cast<std::int32_t>(position.x * s), static_cast<std::int32_t>(position.y * s)};
    r.state.inner_position = r.state.outer_position;
  });
}

Status HeadlessBackend::set_always_on_top(std::string_view label, bool on) {
  return impl_->with(label, [&](WindowRecord& r) { r.always_on_top = on; });
}

Status HeadlessBackend::set_ignore_cursor_events(std::string_view label, bool on) {
  return impl_->with(label, [&](WindowRecord& r) { r.ignore_cursor_events = on; });
}

Status HeadlessBackend::set_panel_style(std::string_view label, const PanelStyle& style) {
  return impl_->with(label, [&](WindowRecord& r) { r.panel = style; });
}

Status HeadlessBackend::set_zoom(std::string_view label, double factor) {
  if (!(factor > 0)) return Error("zoom factor must be positive");
  return impl_->with(label, [&](WindowRecord& r) { r.state.zoom = factor; });
}

Result<WindowState> HeadlessBackend::window_state(std::string_view label) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->windows.find(label);
  if (it == impl_->windows.end()) return Error("no window labelled " + std::string(label));
  return it->second.state;
}

std::vector<Monitor> HeadlessBackend::monitors() const {
  std::lock_guard lock(impl_->mu);
  return impl_->monitors;
}

std::optional<Monitor> HeadlessBackend::primary_monitor() const {
  std::lock_guard lock(impl_->mu);
  if (impl_->primary >= impl_->monitors.size()) return std::nullopt;
  return impl_->monitors[impl_->primary];
}

void HeadlessBackend::set_app_menu(const std::optional<Menu>& menu) {
  std::lock_guard lock(impl_->mu);
  impl_->menu = menu;
}

void HeadlessBackend::show_message_dialog(const MessageDialog& dialog, MessageDialogCallback done) {
  std::function<bool(const MessageDialog&)> answer;
  {
    std::lock_guard lock(impl_->mu);
    impl_->message_dialogs.push_back(dialog);
    answer = impl_->message_answer;
  }
  const bool result = answer ? answer(dialog) : false;
  post([done = std::move(done), result] {
    if (done) done(result);
  });
}

void HeadlessBackend::show_file_dialog(const FileDialog& dialog, FileDialogCallback done) {
  std::function<std::optional<std::vector<std::string>>(const FileDialog&)> answer;
  {
    std::lock_guard lock(impl_->mu);
    impl_->file_dialogs.push_back(dialog);
    answer = impl_->file_answer;
  }
  auto result = answer ? answer(dialog) : std::nullopt;
  post([done = std::move(done), result = std::move(result)]() mutable {
    if (done) done(std::move(result));
  });
}

// ---- the page ----

namespace {

void record_response(const std::shared_ptr<PendingCall>& call, CallResult& r, const std::string& text) {
  (void)call;
  Json j = Json::parse(text, nullptr, false);
  ++r.answers;
  if (r.answers > 1) return;
  if (j.is_discarded() || !j.is_object()) {
    r.state = CallResult::State::Rejected;
    r.error = "unreadable response: " + text;
    return;
  }
  if (j.value("ok", false)) {
    r.state = CallResult::State::Resolved;
    if (auto b = j.find("bytes"); b != j.end() && b->is_string()) {
      auto bytes = page_api::base64_decode(b->get<std::string>());
      if (bytes) r.bytes = std::move(*bytes);
    } else if (auto v = j.find("value"); v != j.end()) {
      r.value = *v;
    }
  } else {
    r.state = CallResult::State::Rejected;
    if (auto e = j.find("error"); e != j.end() && e->is_string()) r.error = e->get<std::string>();
  }
}

}  // namespace

std::shared_ptr<PendingCall> HeadlessBackend::invoke_raw(std::string_view label, std::string request,
                                                         InvokeOptions options) {
  auto call = std::make_shared<PendingCall>();
  IpcSource source;
  source.label = std::string(label);
  source.top_frame = options.top_frame;
  if (options.url) {
    source.url = *options.url;
  } else {
    std::lock_guard lock(impl_->mu);
    if (auto it = impl_->windows.find(label); it != impl_->windows.end()) source.url = it->second.state.url;
  }
  if (impl_->host)
    impl_->host->on_ipc_request(source, std::move(request), [call](std::string response) {
      std::lock_guard lock(call->mu_);
      record_response(call, call->r_, response);
    });
  return call;
}

std::shared_ptr<PendingCall> HeadlessBackend::invoke(std::string_view label, std::string_view command, Json args,
                                                     InvokeOptions options) {
  page_api::Request r;
  r.id = impl_->next_request++;
  r.command = std::string(command);
  r.payload = std::move(args);
  return invoke_raw(label, page_api::format_request(r), std::move(options));
}

std::shared_ptr<PendingCall> HeadlessBackend::invoke_bytes(std::string_view label, std::string_view command,
                                                           Bytes body, InvokeOptions options) {
  page_api::Request r;
  r.id = impl_->next_request++;
  r.command = std::string(command);
  r.payload = std::move(body);
  return invoke_raw(label, page_api::format_request(r), std::move(options));
}

CallResult HeadlessBackend::call(std::string_view label, std::string_view command, Json args,
                                 InvokeOptions options) {
  auto pending = invoke(label, command, std::move(args), std::move(options));
  pump_until([&] { return pending->done(); });
  return pending->result();
}

void HeadlessBackend::load_page(std::string_view label, const std::string& url) {
  if (!has_window(label)) return;
  if (impl_->host) impl_->host->on_page_load(label, PageLoadEvent{PageLoadEvent::Stage::Started, url});
  (void)impl_->with(label, [&](WindowRecord& r) {
    r.state.url = url;
    r.loaded_urls.push_back(url);
  });
  if (impl_->host && has_window(label))
    impl_->host->on_page_load(label, PageLoadEvent{PageLoadEvent::Stage::Finished, url});
}

bool HeadlessBackend::request_navigation(std::string_view label, const std::string& url) {
  if (!impl_->host || !impl_->host->on_navigation(label, url)) return false;
  load_page(label, url);
  return true;
}

bool HeadlessBackend::request_new_window(std::string_view label, const std::string& url) {
  return impl_->host && impl_->host->on_new_window(label, url);
}

bool HeadlessBackend::request_download(std::string_view label, const std::string& url,
                                       std::string proposed_destination, bool success,
                                       std::string* final_destination) {
  if (!impl_->host) return false;
  DownloadEvent requested{DownloadEvent::Stage::Requested, url, std::move(proposed_destination), false};
  if (!impl_->host->on_download(label, requested)) return false;
  if (final_destination) *final_destination = requested.destination;
  DownloadEvent finished{DownloadEvent::Stage::Finished, url, requested.destination, success};
  impl_->host->on_download(label, finished);
  return true;
}

void HeadlessBackend::change_title(std::string_view label, const std::string& title) {
  (void)impl_->with(label, [&](WindowRecord& r) { r.state.title = title; });
  if (impl_->host) impl_->host->on_title_changed(label, title);
}

void HeadlessBackend::terminate_web_content(std::string_view label) {
  if (impl_->host) impl_->host->on_web_content_terminated(label);
}

std::shared_ptr<PendingScheme> HeadlessBackend::request_scheme(std::string_view scheme, SchemeRequest request) {
  auto pending = std::make_shared<PendingScheme>();
  // Like a real backend, the answer is finished on the main thread.
  SchemeResponder responder([this, pending](SchemeResponse response) {
    post([pending, response = std::move(response)]() mutable {
      std::lock_guard lock(pending->mu_);
      ++pending->answers_;
      if (!pending->response_) pending->response_ = std::move(response);
    });
  });
  if (impl_->host) impl_->host->on_scheme_request(scheme, std::move(request), responder);
  return pending;
}

// ---- the user and the system ----

void HeadlessBackend::user_close(std::string_view label) {
  if (!has_window(label) || !impl_->host) return;
  WindowEvent event = WindowCloseRequested{};
  impl_->host->on_window_event(label, event);
}

void HeadlessBackend::user_move(std::string_view label, PhysicalPosition position) {
  if (!impl_->with(label, [&](WindowRecord& r) {
        r.state.outer_position = position;
        r.state.inner_position = position;
      }))
    return;
  WindowEvent event = WindowMoved{position};
  if (impl_->host) impl_->host->on_window_event(label, event);
}

void HeadlessBackend::user_resize(std::string_view label, PhysicalSize size) {
  if (!impl_->with(label, [&](WindowRecord& r) {
        r.state.inner_size = size;
        r.state.outer_size = size;
      }))
    return;
  WindowEvent event = WindowResized{size};
  if (impl_->host) impl_->host->on_window_event(label, event);
}

void HeadlessBackend::user_focus(std::string_view label, bool focused) {
  if (!impl_->with(label, [&](WindowRecord& r) { r.state.focused = focused; })) return;
  WindowEvent event = WindowFocused{focused};
  if (impl_->host) impl_->host->on_window_event(label, event);
}

void HeadlessBackend::user_minimize(std::string_view label, bool minimized) {
  (void)impl_->with(label, [&](WindowRecord& r) { r.state.minimized = minimized; });
}

void HeadlessBackend::drop_files(std::string_view label, std::vector<std::string> paths, LogicalPosition at) {
  if (!has_window(label) || !impl_->host) return;
  WindowEvent event = WindowDragDrop{WindowDragDrop::Kind::Drop, std::move(paths), at};
  impl_->host->on_window_event(label, event);
}

void HeadlessBackend::change_scale_factor(std::string_view label, double scale) {
  PhysicalSize size;
  if (!impl_->with(label, [&](WindowRecord& r) {
        r.state.scale_factor = scale;
        size = r.state.inner_size;
      }))
    return;
  WindowEvent event = WindowScaleFactorChanged{scale, size};
  if (impl_->host) impl_->host->on_window_event(label, event);
}

void HeadlessBackend::change_theme(std::string_view label, Theme theme) {
  if (!has_window(label) || !impl_->host) return;
  WindowEvent event = WindowThemeChanged{theme};
  impl_->host->on_window_event(label, event);
}

void HeadlessBackend::click_menu(std::string id) {
  if (impl_->host) impl_->host->on_menu_event(MenuEvent{std::move(id)});
}

void HeadlessBackend::reopen() {
  bool visible = false;
  {
    std::lock_guard lock(impl_->mu);
    for (const auto& [l, r] : impl_->windows) visible = visible || r.state.visible;
  }
  if (impl_->host) impl_->host->on_reopen(visible);
}

void HeadlessBackend::system_quit() {
  if (impl_->host) impl_->host->on_exit_requested();
}

void HeadlessBackend::set_monitors(std::vector<Monitor> monitors, std::size_t primary) {
  {
    std::lock_guard lock(impl_->mu);
    impl_->monitors = std::move(monitors);
    impl_->primary = primary;
  }
  if (impl_->host) impl_->host->on_monitors_changed();
}

void HeadlessBackend::answer_message_dialogs(std::function<bool(const MessageDialog&)> answer) {
  std::lock_guard lock(impl_->mu);
  impl_->message_answer = std::move(answer);
}

void HeadlessBackend::answer_file_dialogs(
    std::function<std::optional<std::vector<std::string>>(const FileDialog&)> answer) {
  std::lock_guard lock(impl_->mu);
  impl_->file_answer = std::move(answer);
}

std::vector<MessageDialog> HeadlessBackend::message_dialogs() const {
  std::lock_guard lock(impl_->mu);
  return impl_->message_dialogs;
}

std::vector<FileDialog> HeadlessBackend::file_dialogs() const {
  std::lock_guard lock(impl_->mu);
  return impl_->file_dialogs;
}

// ---- reading back ----

bool HeadlessBackend::has_window(std::string_view label) const {
  std::lock_guard lock(impl_->mu);
  return impl_->windows.contains(label);
}

WindowRecord HeadlessBackend::window(std::string_view label) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->windows.find(label);
  return it == impl_->windows.end() ? WindowRecord{} : it->second;
}

std::vector<std::string> HeadlessBackend::labels() const {
  std::lock_guard lock(impl_->mu);
  return impl_->order;
}

std::vector<std::string> HeadlessBackend::destroyed() const {
  std::lock_guard lock(impl_->mu);
  return impl_->destroyed;
}

std::vector<std::pair<std::string, Json>> HeadlessBackend::emitted(std::string_view label) const {
  std::vector<std::pair<std::string, Json>> out;
  for (const auto& m : window(label).ipc_messages) {
    Json j = Json::parse(m, nullptr, false);
    if (j.is_object() && j.contains("event")) out.emplace_back(j["event"].get<std::string>(), j.value("payload", Json()));
  }
  return out;
}

std::vector<std::string> HeadlessBackend::evaluated(std::string_view label) const { return window(label).evaluated; }

std::optional<Menu> HeadlessBackend::app_menu() const {
  std::lock_guard lock(impl_->mu);
  return impl_->menu;
}

}  // namespace vantu::framework::headless
