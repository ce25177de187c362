// The headless backend playing the user and the system: closing, moving, resizing and focusing windows, dropped
// files, scale and theme changes, menu clicks, reopening, quitting, monitors and dialog answers.
#include "framework/headless/impl.hpp"

namespace vantu::framework::headless {

// ---- the user and the system ----

void HeadlessBackend::user_close(std::string_view label) {
  // Closing is just a request: the window and its record stay until destroy_window is called for
  // it.
  if (!has_window(label) || !impl_->host) return;
  WindowEvent event = WindowCloseRequested{};
  impl_->host->on_window_event(label, event);
}

void HeadlessBackend::user_move(std::string_view label, PhysicalPosition position) {
  // The record is changed before the host hears of it, so a handler reading the state sees the new
  // position. An unknown label ends here without an event. Headless windows have no frame, so
  // inner and outer positions are equal.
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
        // As with the position, the inner and outer sizes are kept equal, and the event goes out
        // after the lock is released.
        r.state.inner_size = size;
        r.state.outer_size = size;
      }))
    return;
  WindowEvent event = WindowResized{size};
  if (impl_->host) impl_->host->on_window_event(label, event);
}

void HeadlessBackend::user_focus(std::string_view label, bool focused) {
  // Changes this window's flag alone. Unlike set_focus it does not clear the others, so a test
  // that moves focus has to unfocus the old window itself.
  if (!impl_->with(label, [&](WindowRecord& r) { r.state.focused = focused; })) return;
  WindowEvent event = WindowFocused{focused};
  if (impl_->host) impl_->host->on_window_event(label, event);
}

void HeadlessBackend::focus_later(bool later) {
  std::lock_guard lock(impl_->mu);
  // While this is on, set_focus still counts the request, uses up the activation token and shows a
  // hidden window, but leaves the focused flags alone. A test can then grant the focus with
  // user_focus.
  impl_->focus_later = later;
}

void HeadlessBackend::user_key(std::string_view label, std::string key) {
  (void)impl_->with(label,
                    [&](WindowRecord& r) { (r.holding_keys ? r.held_keys : r.page_keys).push_back(std::move(key)); });
}

void HeadlessBackend::user_minimize(std::string_view label, bool minimized) {
  (void)impl_->change_state(label, [&](WindowRecord& r) { r.state.minimized = minimized; });
}

void HeadlessBackend::drop_files(std::string_view label, std::vector<std::string> paths, LogicalPosition at) {
  // Checked up front because a drop leaves nothing on the window record, so there is no update
  // that could find the label missing.
  if (!has_window(label) || !impl_->host) return;
  WindowEvent event = WindowDragDrop{WindowDragDrop::Kind::Drop, std::move(paths), at};
  impl_->host->on_window_event(label, event);
}

void HeadlessBackend::change_scale_factor(std::string_view label, double scale) {
  PhysicalSize size;
  // The size in physical pixels stays the same: a window of 800 by 600 that goes from scale 1 to 2
  // reports scale 2 with 800 by 600.
  if (!impl_->with(label, [&](WindowRecord& r) {
        r.state.scale_factor = scale;
        size = r.state.inner_size;
      }))
    return;
  WindowEvent event = WindowScaleFactorChanged{scale, size};
  if (impl_->host) impl_->host->on_window_event(label, event);
}

void HeadlessBackend::change_theme(std::string_view label, Theme theme) {
  // The theme is reported but not stored, so the window state does not show it.
  if (!has_window(label) || !impl_->host) return;
  WindowEvent event = WindowThemeChanged{theme};
  impl_->host->on_window_event(label, event);
}

void HeadlessBackend::click_menu(std::string id) {
  if (impl_->host) impl_->host->on_menu_event(MenuEvent{std::move(id)});
}

void HeadlessBackend::reopen() {
  // True if at least one window is visible, whether or not it is minimised; false when there are
  // no windows.
  bool visible = false;
  {
    std::lock_guard lock(impl_->mu);
    for (const auto& [l, r] : impl_->windows) visible = visible || r.state.visible;
  }
  if (impl_->host) impl_->host->on_reopen(visible);
}

void HeadlessBackend::system_quit() {
  // Just passes the request on. The host decides what follows, and nothing is queued or ended
  // here.
  if (impl_->host) impl_->host->on_exit_requested();
}

void HeadlessBackend::set_monitors(std::vector<Monitor> monitors, std::size_t primary) {
  {
    std::lock_guard lock(impl_->mu);
    // The list and the index change under one lock, so a reader cannot pair the new list with the
    // old index. Existing windows keep their scale factor; windows created later take theirs from
    // the new primary monitor.
    impl_->monitors = std::move(monitors);
    impl_->primary = primary;
  }
  if (impl_->host) impl_->host->on_monitors_changed();
}

void HeadlessBackend::set_cursor_position(std::optional<PhysicalPosition> position) {
  std::lock_guard lock(impl_->mu);
  // An empty value makes cursor_position return an error, as when the pointer's place is unknown.
  impl_->cursor = position;
}

void HeadlessBackend::hold_primary_button(bool held) {
  std::lock_guard lock(impl_->mu);
  impl_->primary_button = held;
}

void HeadlessBackend::answer_message_dialogs(std::function<bool(const MessageDialog&)> answer) {
  std::lock_guard lock(impl_->mu);
  // Looked up when a dialog is shown, so it applies to later dialogs and not to those already
  // answered. With an empty function message dialogs are answered false.
  impl_->message_answer = std::move(answer);
}

void HeadlessBackend::answer_choice_dialogs(std::function<std::optional<std::size_t>(const ChoiceDialog&)> answer) {
  std::lock_guard lock(impl_->mu);
  // The function returns a button index; an index past the dialog's buttons is turned into no
  // choice.
  impl_->choice_answer = std::move(answer);
}

void HeadlessBackend::answer_file_dialogs(
    std::function<std::optional<std::vector<std::string>>(const FileDialog&)> answer) {
  std::lock_guard lock(impl_->mu);
  // Not consulted for dialogs that arrive while they are being held.
  impl_->file_answer = std::move(answer);
}

std::vector<MessageDialog> HeadlessBackend::message_dialogs() const {
  std::lock_guard lock(impl_->mu);
  return impl_->message_dialogs;
}

std::vector<ChoiceDialog> HeadlessBackend::choice_dialogs() const {
  std::lock_guard lock(impl_->mu);
  return impl_->choice_dialogs;
}

void HeadlessBackend::hold_file_dialogs(bool hold) {
  std::vector<FileDialogCallback> held;
  {
    std::lock_guard lock(impl_->mu);
    impl_->hold_file_dialogs = hold;
    // The held callbacks are taken out under the lock and posted after it, so the list is already
    // empty when they run and releasing twice does not answer a dialog twice.
    if (!hold) held.swap(impl_->held_file_dialogs);
  }
  for (auto& done : held)
    post([done = std::move(done)] {
      // Released dialogs end as if the user cancelled them: they get no paths, even when an answer
      // function is set.
      if (done) done(std::nullopt);
    });
}

std::size_t HeadlessBackend::held_file_dialogs() const {
  std::lock_guard lock(impl_->mu);
  return impl_->held_file_dialogs.size();
}

std::vector<FileDialog> HeadlessBackend::file_dialogs() const {
  std::lock_guard lock(impl_->mu);
  return impl_->file_dialogs;
}

}  // namespace vantu::framework::headless
