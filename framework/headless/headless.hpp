#pragma once
// The in-memory backend. Nothing is drawn: windows are records that tests read back, and tests play the page, the
// user and the system (invoke a command from a page, load a page, ask for a navigation, close or move a window,
// drop files, click a menu item, answer dialogs, set the monitors).
//
// The main thread is the thread that built the backend. Work posted to it from other threads waits in a queue
// until the test pumps it (pump(), pump_until()), so a test decides exactly when main-thread work runs.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/backend.hpp"

namespace vantu::framework::headless {

// What a page's call got back.
struct CallResult {
  enum class State { Pending, Resolved, Rejected };
  State state = State::Pending;
  Json value;                  // Resolved with JSON
  std::optional<Bytes> bytes;  // Resolved with raw bytes
  std::string error;           // Rejected
  int answers = 0;             // how many responses reached the page (must end at 1)
};

class PendingCall {
 public:
  bool done() const;
  CallResult result() const;

 private:
  friend class HeadlessBackend;
  mutable std::mutex mu_;
  CallResult r_;
};

class PendingScheme {
 public:
  bool done() const;
  std::optional<SchemeResponse> response() const;
  int answers() const;

 private:
  friend class HeadlessBackend;
  mutable std::mutex mu_;
  std::optional<SchemeResponse> response_;
  int answers_ = 0;
};

struct InvokeOptions {
  std::optional<std::string> url;  // the page's URL; the window's current URL when absent
  bool top_frame = true;
};

// One window as the backend holds it.
struct WindowRecord {
  WindowRecipe recipe;  // as created (options, resolved URL, injected scripts)
  WindowState state;
  PanelStyle panel;
  bool always_on_top = false;
  bool ignore_cursor_events = false;
  bool swipe_navigation = false;
  bool holding_keys = false;                      // hold_keys: the page gets no keys until they are handed over
  std::vector<std::string> held_keys;             // user_key while holding, dropped by hide
  std::vector<std::string> page_keys;             // the keys the page got, in order
  std::optional<std::vector<RoundedRect>> shape;  // the last set_shape; none: the whole window
  std::vector<std::string> loaded_urls;           // every page load, in order
  std::vector<std::string> evaluated;             // eval_script, in order
  std::vector<std::string> ipc_messages;          // framework event messages delivered, in order
  std::vector<bool> ipc_while_visible;            // for each of them: whether the window was shown as it arrived
  int show_count = 0;
  int hide_count = 0;
  int focus_count = 0;
  UserActivation presented_with;  // what the last set_focus passed to the desktop
  int drag_count = 0;
  int reload_count = 0;
  bool first_frame = false;  // WindowFirstFrame reported: a page finished loading while the window was shown
};

// A download as start_download left it.
struct StartedDownload {
  std::uint64_t id = 0;
  std::string url;
  std::optional<std::string> destination;  // none: cancelled
};

class HeadlessBackend final : public Backend {
 public:
  HeadlessBackend();
  ~HeadlessBackend() override;

  // ---- the main loop, driven by the test ----
  // Runs queued main-thread work until the queue is empty (work queued meanwhile included); answers how many ran.
  std::size_t pump();
  // Pumps until done() holds, waiting for posts from other threads; false on timeout.
  bool pump_until(const std::function<bool()>& done,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  std::optional<int> exit_code() const;
  bool restarted() const;

  // ---- the page ----
  std::shared_ptr<PendingCall> invoke(std::string_view label, std::string_view command, Json args = Json::object(),
                                      InvokeOptions options = {});
  std::shared_ptr<PendingCall> invoke_bytes(std::string_view label, std::string_view command, Bytes body,
                                            InvokeOptions options = {});
  // The events a window's page listens for as its scripts run: registered on every load of it, after it has
  // started and before it has finished, as a real page's own listeners are.
  void page_listens(std::string_view label, std::vector<std::string> events);
  // invoke() and pump until answered (or 5 s).
  CallResult call(std::string_view label, std::string_view command, Json args = Json::object(),
                  InvokeOptions options = {});
  // A request text exactly as a page would send it (for malformed-input tests).
  std::shared_ptr<PendingCall> invoke_raw(std::string_view label, std::string request, InvokeOptions options = {});

  // A page load: Started, the URL becomes current, Finished; then the window's first frame when it is the first
  // page finished while the window is shown (or, for a hidden window, once it is shown).
  void load_page(std::string_view label, const std::string& url);
  // The page asks to navigate; answers whether it was let through (then the page loads).
  bool request_navigation(std::string_view label, const std::string& url);
  bool request_new_window(std::string_view label, const std::string& url);
  // A download the page starts: Requested with a new id, the page's name for it and the proposed destination;
  // the callback's answer decides, or its later answer (pumped for, up to 5 s; none by then: cancelled).
  StartedDownload start_download(std::string_view label, const std::string& url, std::string suggested_name,
                                 std::string proposed_destination);
  // Its end: Finished with the same id and the destination it went to.
  void finish_download(std::string_view label, const StartedDownload& download, bool success = true);
  // Both at once: Requested (answers false when cancelled), then Finished with success.
  bool request_download(std::string_view label, const std::string& url, std::string proposed_destination,
                        bool success = true, std::string* final_destination = nullptr);
  void change_title(std::string_view label, const std::string& title);
  // The page asks for the microphone, the camera or the screen; the answer it gets (pumped for, up to 5 s; none:
  // no answer by then). Windows without media_capture are denied, as a web view without media streams would be.
  std::optional<bool> request_media(std::string_view label, MediaRequest request);
  void terminate_web_content(std::string_view label);
  std::shared_ptr<PendingScheme> request_scheme(std::string_view scheme, SchemeRequest request);

  // ---- the user and the system ----
  void user_close(std::string_view label);
  void user_move(std::string_view label, PhysicalPosition position);
  void user_resize(std::string_view label, PhysicalSize size);
  void user_focus(std::string_view label, bool focused);
  // As a window manager that gives a presented window the keyboard a moment later: set_focus shows it, and it
  // has the keyboard once user_focus(label, true) says so.
  void focus_later(bool later);
  // A key the user presses in the window: to its page, or kept while the window holds keys.
  void user_key(std::string_view label, std::string key);
  // Reports WindowStateChanged once pumped, as set_minimized, set_maximized and set_fullscreen do.
  void user_minimize(std::string_view label, bool minimized);
  void drop_files(std::string_view label, std::vector<std::string> paths, LogicalPosition at = {});
  void change_scale_factor(std::string_view label, double scale);
  void change_theme(std::string_view label, Theme theme);
  void click_menu(std::string id);
  void reopen();
  void system_quit();
  void set_monitors(std::vector<Monitor> monitors, std::size_t primary = 0);
  // The pointer's position; none makes cursor_position() fail (the default: nobody moved it).
  void set_cursor_position(std::optional<PhysicalPosition> position);
  // Holds the pointer's primary button down or lets it go (the default: up).
  void hold_primary_button(bool held);

  // Dialog answers; by default a message dialog answers false, a choice dialog is closed without a choice and a
  // file dialog is cancelled.
  void answer_message_dialogs(std::function<bool(const MessageDialog&)> answer);
  void answer_choice_dialogs(std::function<std::optional<std::size_t>(const ChoiceDialog&)> answer);
  void answer_file_dialogs(std::function<std::optional<std::vector<std::string>>(const FileDialog&)> answer);
  std::vector<MessageDialog> message_dialogs() const;
  std::vector<ChoiceDialog> choice_dialogs() const;
  std::vector<FileDialog> file_dialogs() const;
  // While held, file dialogs stay open (as when the person has not answered yet); letting go cancels them all.
  void hold_file_dialogs(bool hold);
  std::size_t held_file_dialogs() const;

  // ---- reading back ----
  bool has_window(std::string_view label) const;
  WindowRecord window(std::string_view label) const;  // an empty record when absent
  std::vector<std::string> labels() const;            // live windows, in creation order
  std::vector<std::string> destroyed() const;         // destroyed windows, in order
  // Every page load of every window, in order: (label, url).
  std::vector<std::pair<std::string, std::string>> page_loads() const;
  // Events delivered to a window's pages, parsed: (name, payload).
  std::vector<std::pair<std::string, Json>> emitted(std::string_view label) const;
  std::vector<std::string> evaluated(std::string_view label) const;
  std::optional<Menu> app_menu() const;
  // Our own origins as the core last sent them.
  std::vector<std::string> page_origins() const;

  // ---- Backend ----
  void attach(BackendHost& host) override;
  void detach() override;
  int run() override;
  void quit(int code) override;
  void restart() override;
  void post(std::function<void()> fn) override;
  // Runs once pump() finds no other main-thread work.
  void post_when_idle(std::function<void()> fn) override;
  bool is_main_thread() const override;
  void set_page_origins(const std::vector<std::string>& origins) override;
  Status create_window(const WindowRecipe& recipe) override;
  Status destroy_window(std::string_view label) override;
  Status show(std::string_view label) override;
  Status hide(std::string_view label) override;
  Status set_focus(std::string_view label) override;
  void note_user_activation(const UserActivation& activation) override;
  Status set_minimized(std::string_view label, bool minimized) override;
  Status set_maximized(std::string_view label, bool maximized) override;
  Status set_fullscreen(std::string_view label, bool fullscreen) override;
  Status start_dragging(std::string_view label) override;
  Status navigate(std::string_view label, const std::string& url) override;
  Status reload(std::string_view label) override;
  Status eval_script(std::string_view label, const std::string& script) override;
  Status deliver_ipc_event(std::string_view label, const std::string& message) override;
  Status set_title(std::string_view label, const std::string& title) override;
  Status set_size(std::string_view label, LogicalSize size) override;
  Status set_position(std::string_view label, LogicalPosition position) override;
  Status set_always_on_top(std::string_view label, bool on) override;
  Status set_ignore_cursor_events(std::string_view label, bool on) override;
  Status set_panel_style(std::string_view label, const PanelStyle& style) override;
  Status set_shape(std::string_view label, const std::vector<RoundedRect>& shape) override;
  Status set_zoom(std::string_view label, double factor) override;
  Status exclude_from_window_menu(std::string_view label) override;
  Status enable_swipe_navigation(std::string_view label) override;
  Status hold_keys(std::string_view label, bool hold) override;
  Status set_window_buttons(std::string_view label, const WindowButtons& buttons) override;
  Result<WindowState> window_state(std::string_view label) const override;
  std::vector<Monitor> monitors() const override;
  std::optional<Monitor> primary_monitor() const override;
  Result<PhysicalPosition> cursor_position() const override;
  bool primary_button_held() const override;
  void set_app_menu(const std::optional<Menu>& menu) override;
  void show_message_dialog(const MessageDialog& dialog, MessageDialogCallback done) override;
  void show_choice_dialog(const ChoiceDialog& dialog, ChoiceDialogCallback done) override;
  void show_file_dialog(const FileDialog& dialog, FileDialogCallback done) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantu::framework::headless
