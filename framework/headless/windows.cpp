// The headless backend's windows: what the core asks of them, kept as records; menus, monitors and dialogs.
#include <utility>

#include "framework/headless/impl.hpp"

namespace vantu::framework::headless {

// ---- windows ----

Status HeadlessBackend::create_window(const WindowRecipe& recipe) {
  // Builds the whole record under one lock and queues the first page load after it. A window
  // created visible has no first frame yet; that follows from load_page.
  const auto& o = recipe.options;
  {
    std::lock_guard lock(impl_->mu);
    // The label is the key for all later calls. Checking and inserting under the same lock keeps
    // two windows from getting one label.
    if (impl_->windows.contains(o.label)) return Error("a window labelled " + o.label + " exists already");
    WindowRecord r;
    r.recipe = recipe;
    // default_scale reads the monitors without locking, so it has to be called with mu held. It
    // gives 1.0 without monitors and limits the index: primary 5 with two monitors uses the
    // second.
    const double scale = impl_->default_scale();
    r.state.scale_factor = scale;
    r.state.title = o.title;
    if (!o.load_later) r.state.url = recipe.url;
    // Options are in logical units and the state in physical pixels. At scale 1.5 the default 800
    // by 600 becomes 1200 by 900; fractions are cut off, so 333 at 1.25 gives 416.
    const LogicalSize size = o.size.value_or(LogicalSize{800, 600});
    r.state.inner_size = {static_cast<std::uint32_t>(size.width * scale),
                          static_cast<std::uint32_t>(size.height * scale)};
    r.state.outer_size = r.state.inner_size;
    if (o.position) {
      r.state.outer_position = {static_cast<std::int32_t>(o.position->x * scale),
                                static_cast<std::int32_t>(o.position->y * scale)};
      r.state.inner_position = r.state.outer_position;
    }
    r.state.visible = o.visible;
    // A window that starts hidden cannot start focused, whatever the options ask for.
    r.state.focused = o.visible && o.focused;
    // Custom window buttons take the place of the system's decorations, so asking for both gives
    // an undecorated window.
    r.state.decorated = o.decorations && !o.window_buttons;
    if (o.window_buttons) r.state.window_buttons = standard_window_buttons(size);
    r.state.maximized = o.maximized;
    r.panel = o.panel.value_or(PanelStyle{});
    r.always_on_top = o.always_on_top;
    impl_->windows.emplace(o.label, std::move(r));
    // The map sorts by label, so the order of creation is kept separately. destroy_window has to
    // remove the label from both.
    impl_->order.push_back(o.label);
  }
  // The first page loads once the test pumps, as a real web view loads after it was built.
  if (o.load_later) return {};
  // The window may be destroyed before the queue runs, hence the second look. The label and URL
  // are copied because the recipe may be gone by then.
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
    // Keeps the label on record after the window itself is forgotten. A label that is created and
    // destroyed twice appears twice.
    impl_->destroyed.emplace_back(label);
  }
  // Sent once the record is gone and the lock released, so in the handler the window no longer
  // exists and its label can be used again.
  WindowEvent event = WindowDestroyed{};
  if (impl_->host) impl_->host->on_window_event(label, event);
  return {};
}

Status HeadlessBackend::show(std::string_view label) {
  auto st = impl_->with(label, [](WindowRecord& r) {
    r.state.visible = true;
    // Showing also restores a minimised window. This bypasses change_state, so no state change is
    // reported for it.
    r.state.minimized = false;
    ++r.show_count;
  });
  // A window paints after it is shown, not inside the call that shows it.
  if (st) post([impl = impl_.get(), label = std::string(label)] { impl->report_first_frame(label); });
  return st;
}

// Called from both sides, after a page load and after a show, because either may come last.
// Whichever call finds the window visible with a page loaded reports the frame; the others return
// early.
void HeadlessBackend::Impl::report_first_frame(std::string_view label) {
  {
    std::lock_guard lock(mu);
    auto it = windows.find(label);
    if (it == windows.end()) return;
    WindowRecord& r = it->second;
    if (r.first_frame || !r.state.visible || r.loaded_urls.empty()) return;
    // Set under the lock and before the event goes out, so a handler that shows or reloads the
    // window does not cause a second report.
    r.first_frame = true;
  }
  WindowEvent event = WindowFirstFrame{};
  if (host) host->on_window_event(label, event);
}

Status HeadlessBackend::hide(std::string_view label) {
  return impl_->with(label, [](WindowRecord& r) {
    r.state.visible = false;
    // A hidden window cannot keep the focus, and showing it again does not give it back.
    r.state.focused = false;
    // Keys held for the page are dropped, so they do not turn up when the window is next shown.
    // Holding itself stays on if it was on.
    r.held_keys.clear();
    ++r.hide_count;
  });
}

Status HeadlessBackend::set_focus(std::string_view label) {
  bool shown = false;
  {
    std::lock_guard lock(impl_->mu);
    auto it = impl_->windows.find(label);
    if (it == impl_->windows.end()) return Error("no window labelled " + std::string(label));
    if (!impl_->focus_later) {
      // Clearing the flag everywhere first leaves this window as the single focused one.
      for (auto& [l, r] : impl_->windows) r.state.focused = false;
      it->second.state.focused = true;
    }
    ++it->second.focus_count;
    // The window records the activation it was presented with, then the token is cleared because
    // it is good for one use. The time stays, so a second set_focus without new user input carries
    // the same time and an empty token.
    it->second.presented_with = impl_->activation;
    impl_->activation.token.clear();
    // As a desktop presents a window: a hidden one is shown first.
    if (!it->second.state.visible) {
      it->second.state.visible = true;
      it->second.state.minimized = false;
      // Counted as a show, so show_count covers windows shown by either method.
      ++it->second.show_count;
      shown = true;
    }
  }
  if (shown) post([impl = impl_.get(), label = std::string(label)] { impl->report_first_frame(label); });
  return {};
}

void HeadlessBackend::note_user_activation(const UserActivation& activation) {
  std::lock_guard lock(impl_->mu);
  // The time never moves backwards: a note of 50 after one of 80 leaves 80. An empty token does
  // not wipe out one still waiting to be used.
  impl_->activation.time = std::max(impl_->activation.time, activation.time);
  if (!activation.token.empty()) impl_->activation.token = activation.token;
}

Status HeadlessBackend::set_minimized(std::string_view label, bool minimized) {
  // change_state compares the flags before and after, so setting a value the window already has
  // succeeds without an event.
  return impl_->change_state(label, [&](WindowRecord& r) { r.state.minimized = minimized; });
}

Status HeadlessBackend::set_maximized(std::string_view label, bool maximized) {
  return impl_->change_state(label, [&](WindowRecord& r) { r.state.maximized = maximized; });
}

Status HeadlessBackend::set_fullscreen(std::string_view label, bool fullscreen) {
  return impl_->change_state(label, [&](WindowRecord& r) { r.state.fullscreen = fullscreen; });
}

Status HeadlessBackend::start_dragging(std::string_view label) {
  // Dragging is just counted; the window's position changes through user_move or set_position.
  return impl_->with(label, [](WindowRecord& r) { ++r.drag_count; });
}

Status HeadlessBackend::navigate(std::string_view label, const std::string& url) {
  // The label is checked now so the caller gets the error at once, while the load waits in the
  // queue and the window state keeps the old URL until then. The host is not asked for permission,
  // unlike in request_navigation.
  if (!has_window(label)) return Error("no window labelled " + std::string(label));
  post([this, label = std::string(label), url] {
    if (has_window(label)) load_page(label, url);
  });
  return {};
}

Status HeadlessBackend::reload(std::string_view label) {
  std::string url;
  if (auto st = impl_->with(label,
                            [&](WindowRecord& r) {
                              ++r.reload_count;
                              // The URL is taken at the time of the call. If a navigation is
                              // already queued, it loads first, and this then loads the page that
                              // was current when reload was called.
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
  // The script is recorded and not run, so the page side has to be played by the test.
  return impl_->with(label, [&](WindowRecord& r) { r.evaluated.push_back(script); });
}

Status HeadlessBackend::deliver_ipc_event(std::string_view label, const std::string& message) {
  return impl_->with(label, [&](WindowRecord& r) {
    r.ipc_messages.push_back(message);
    // Grows in step with ipc_messages: entry i tells whether the window was visible when message i
    // arrived.
    r.ipc_while_visible.push_back(r.state.visible);
  });
}

Status HeadlessBackend::set_title(std::string_view label, const std::string& title) {
  return impl_->with(label, [&](WindowRecord& r) { r.state.title = title; });
}

Status HeadlessBackend::set_size(std::string_view label, LogicalSize size) {
  return impl_->with(label, [&](WindowRecord& r) {
    // Uses the window's own scale, not that of the primary monitor: 400 by 300 at scale 2 is
    // stored as 800 by 600. No resize event follows, unlike with user_resize.
    const double s = r.state.scale_factor;
    r.state.inner_size = {static_cast<std::uint32_t>(size.width * s), static_cast<std::uint32_t>(size.height * s)};
    r.state.outer_size = r.state.inner_size;
  });
}

Status HeadlessBackend::set_position(std::string_view label, LogicalPosition position) {
  return impl_->with(label, [&](WindowRecord& r) {
    const double s = r.state.scale_factor;
    // The cast cuts towards zero, so -10.5 at scale 1 becomes -10.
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

Status HeadlessBackend::set_shape(std::string_view label, const std::vector<RoundedRect>& shape) {
  return impl_->with(label, [&](WindowRecord& r) { r.shape = shape; });
}

Status HeadlessBackend::set_zoom(std::string_view label, double factor) {
  // Written as a negated comparison so that NaN is refused along with zero and negative factors.
  if (!(factor > 0)) return Error("zoom factor must be positive");
  return impl_->with(label, [&](WindowRecord& r) { r.state.zoom = factor; });
}

Status HeadlessBackend::hold_keys(std::string_view label, bool hold) {
  return impl_->with(label, [&](WindowRecord& r) {
    r.holding_keys = hold;
    if (hold) return;
    // Releasing passes the held keys on in the order typed. With holding on, typing a and b, then
    // releasing and typing c, gives the page a, b, c. The exchange empties the held list so the
    // next hold starts afresh.
    for (auto& key : std::exchange(r.held_keys, {})) r.page_keys.push_back(std::move(key));
  });
}

Status HeadlessBackend::exclude_from_window_menu(std::string_view label) {
  // Sets one flag within the panel style. A later set_panel_style replaces the whole style, this
  // flag included.
  return impl_->with(label, [](WindowRecord& r) { r.panel.skip_taskbar_and_pager = true; });
}

Status HeadlessBackend::enable_swipe_navigation(std::string_view label) {
  return impl_->with(label, [](WindowRecord& r) { r.swipe_navigation = true; });
}

Status HeadlessBackend::set_window_buttons(std::string_view label, const WindowButtons& buttons) {
  bool had = false;
  auto st = impl_->with(label, [&](WindowRecord& r) {
    // Buttons can be changed but not added here: a window created without them keeps none. The
    // flag carries that finding out of the lambda, which cannot return an error itself.
    had = r.state.window_buttons.has_value();
    if (had) r.state.window_buttons = buttons;
  });
  if (!st) return st;
  if (!had) return Error("window " + std::string(label) + " has no window buttons");
  return {};
}

Result<WindowState> HeadlessBackend::window_state(std::string_view label) const {
  std::lock_guard lock(impl_->mu);
  auto it = impl_->windows.find(label);
  if (it == impl_->windows.end()) return Error("no window labelled " + std::string(label));
  // A copy taken under the lock; it does not follow later changes to the window.
  return it->second.state;
}

std::vector<Monitor> HeadlessBackend::monitors() const {
  std::lock_guard lock(impl_->mu);
  return impl_->monitors;
}

std::optional<Monitor> HeadlessBackend::primary_monitor() const {
  std::lock_guard lock(impl_->mu);
  // An index past the list gives no monitor, while default_scale falls back to the last one in the
  // same case.
  if (impl_->primary >= impl_->monitors.size()) return std::nullopt;
  return impl_->monitors[impl_->primary];
}

Result<PhysicalPosition> HeadlessBackend::cursor_position() const {
  std::lock_guard lock(impl_->mu);
  if (!impl_->cursor) return Error("no pointer position");
  return *impl_->cursor;
}

bool HeadlessBackend::primary_button_held() const {
  std::lock_guard lock(impl_->mu);
  return impl_->primary_button;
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
    // Copied out so that it runs without the lock and can itself call backend methods that take
    // it.
    answer = impl_->message_answer;
  }
  // The answer is worked out at once, but the callback runs from the queue, so the caller returns
  // before it hears the result. Without an answer function the result is false.
  const bool result = answer ? answer(dialog) : false;
  post([done = std::move(done), result] {
    if (done) done(result);
  });
}

void HeadlessBackend::show_choice_dialog(const ChoiceDialog& dialog, ChoiceDialogCallback done) {
  std::function<std::optional<std::size_t>(const ChoiceDialog&)> answer;
  {
    std::lock_guard lock(impl_->mu);
    impl_->choice_dialogs.push_back(dialog);
    answer = impl_->choice_answer;
  }
  std::optional<std::size_t> result = answer ? answer(dialog) : std::nullopt;
  // Protects the callback from an index without a button: with three buttons 0 to 2 pass, and 3
  // becomes no choice.
  if (result && *result >= dialog.buttons.size()) result.reset();
  post([done = std::move(done), result] {
    if (done) done(result);
  });
}

void HeadlessBackend::show_file_dialog(const FileDialog& dialog, FileDialogCallback done) {
  std::function<std::optional<std::vector<std::string>>(const FileDialog&)> answer;
  {
    std::lock_guard lock(impl_->mu);
    impl_->file_dialogs.push_back(dialog);
    if (impl_->hold_file_dialogs) {
      // The dialog is already recorded at this point, so tests see it while it is open. Its
      // callback waits here until hold_file_dialogs is turned off, and the answer function is not
      // asked.
      impl_->held_file_dialogs.push_back(std::move(done));
      return;
    }
    answer = impl_->file_answer;
  }
  auto result = answer ? answer(dialog) : std::nullopt;
  // Mutable so that the paths can be moved out of the capture into the callback. Without an answer
  // function the dialog ends with no paths, as if cancelled.
  post([done = std::move(done), result = std::move(result)]() mutable {
    if (done) done(std::move(result));
  });
}

}  // namespace vantu::framework::headless
