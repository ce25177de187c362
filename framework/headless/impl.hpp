#pragma once
// Internal: the state behind a HeadlessBackend, shared by its source files.

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/headless/headless.hpp"

namespace vantu::framework::headless {

struct HeadlessBackend::Impl {
  std::thread::id main_id = std::this_thread::get_id();
  BackendHost* host = nullptr;

  std::mutex queue_mu;
  std::condition_variable queue_cv;
  std::deque<std::function<void()>> queue;
  std::deque<std::function<void()>> idle_queue;  // post_when_idle: runs when `queue` is empty
  bool quit_requested = false;
  std::optional<int> exit_code;
  bool restarted = false;

  mutable std::mutex mu;
  std::map<std::string, WindowRecord, std::less<>> windows;
  std::vector<std::string> order;
  std::vector<std::string> destroyed;
  std::vector<std::pair<std::string, std::string>> page_loads;
  std::map<std::string, std::vector<std::string>, std::less<>> page_listeners;  // page_listens
  std::vector<Monitor> monitors;
  std::size_t primary = 0;
  std::optional<PhysicalPosition> cursor;
  bool primary_button = false;
  UserActivation activation;  // the latest time; the token until a window is presented with it
  bool focus_later = false;   // set_focus shows without focusing
  std::optional<Menu> menu;
  std::vector<std::string> page_origins;
  std::function<bool(const MessageDialog&)> message_answer;
  std::function<std::optional<std::vector<std::string>>(const FileDialog&)> file_answer;
  std::vector<MessageDialog> message_dialogs;
  std::function<std::optional<std::size_t>(const ChoiceDialog&)> choice_answer;
  std::vector<ChoiceDialog> choice_dialogs;
  std::vector<FileDialog> file_dialogs;
  bool hold_file_dialogs = false;
  std::vector<FileDialogCallback> held_file_dialogs;
  std::uint64_t next_request = 1;
  std::uint64_t next_download = 1;

  // Reports WindowFirstFrame once the window is shown with a page loaded, once per window.
  void report_first_frame(std::string_view label);

  double default_scale() const {
    return monitors.empty() ? 1.0 : monitors[std::min(primary, monitors.size() - 1)].scale_factor;
  }

  // Changes the window's state through f and, when that changed minimised, maximised or full screen, reports
  // it once the test pumps (as a platform reports it after the window manager acted).
  template <class F>
  Status change_state(std::string_view label, F f);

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

template <class F>
Status HeadlessBackend::Impl::change_state(std::string_view label, F f) {
  WindowStateChanged before, after;
  auto st = with(label, [&](WindowRecord& r) {
    before = {r.state.minimized, r.state.maximized, r.state.fullscreen};
    f(r);
    after = {r.state.minimized, r.state.maximized, r.state.fullscreen};
  });
  if (!st) return st;
  if (before.minimized == after.minimized && before.maximized == after.maximized &&
      before.fullscreen == after.fullscreen)
    return st;
  std::lock_guard lock(queue_mu);
  queue.push_back([this, label = std::string(label), after] {
    bool exists;
    {
      std::lock_guard l(mu);
      exists = windows.contains(label);
    }
    WindowEvent event = after;
    if (exists && host) host->on_window_event(label, event);
  });
  queue_cv.notify_all();
  return st;
}

}  // namespace vantu::framework::headless
