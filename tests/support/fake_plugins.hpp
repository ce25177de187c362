#pragma once
// Stand-ins for the plugin services that reach the desktop: dialogs answered from a script, global shortcuts a
// test presses itself, tray icons kept as records, and a notification server the test answers for. Tests hand them to
// the plugins in place of the real ones.

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/plugins/dialogs.hpp"
#include "framework/plugins/global_shortcuts.hpp"
#include "framework/plugins/notifications.hpp"
#include "framework/plugins/tray.hpp"

namespace vantu::framework::plugins {

// Dialogs for tests: every request is recorded and answered at once from a queue of scripted answers; with the
// queue empty a message answers false and a file dialog is cancelled.
class ScriptedDialogs final : public DialogShower {
 public:
  using Answer = std::variant<bool, std::optional<std::vector<std::string>>>;
  using Request = std::variant<MessageDialog, FileDialog>;

  void push_answer(Answer answer);
  void push_path(std::string path) { push_answer(std::optional<std::vector<std::string>>{{std::move(path)}}); }
  void push_cancel() { push_answer(std::optional<std::vector<std::string>>{}); }
  std::vector<Request> requests() const;

  void show_message(const MessageDialog& dialog, MessageDialogCallback done) override;
  void show_file(const FileDialog& dialog, FileDialogCallback done) override;

 private:
  mutable std::mutex mu_;
  std::deque<Answer> answers_;
  std::vector<Request> requests_;
};

// Shortcuts for tests: records what is registered, refuses chords marked as taken, and lets the test
// press and release chords.
class FakeGlobalShortcuts final : public GlobalShortcuts {
 public:
  explicit FakeGlobalShortcuts(Handler handler) : handler_(std::move(handler)) {}

  using GlobalShortcuts::register_shortcut;
  using GlobalShortcuts::unregister_shortcut;
  Status register_shortcut(const Accelerator& chord) override;
  Status unregister_shortcut(const Accelerator& chord) override;
  void unregister_all() override;
  bool is_registered(const Accelerator& chord) const override;

  bool reports_releases() const override { return releases_; }
  // Like a desktop service that reports key presses only.
  void set_presses_only() { releases_ = false; }

  void set_taken(const Accelerator& chord, bool taken = true);
  std::vector<std::string> registered() const;
  // Delivers the event when the chord is registered; answers whether it was.
  bool press(const Accelerator& chord, KeyState state = KeyState::Pressed);

 private:
  Handler handler_;
  bool releases_ = true;
  mutable std::mutex mu_;
  std::set<std::string> registered_;
  std::set<std::string> taken_;
};

// Tray icons as records. Each change can be made to fail once, so tests can check how callers cope.
class FakeTrays final : public Trays {
 public:
  enum class Op { Create, SetMenu, SetTitle, SetTooltip };
  struct Record {
    TrayOptions options;  // current menu, title and tooltip included
  };

  explicit FakeTrays(MenuHandler handler = {}) : handler_(std::move(handler)) {}

  Result<std::shared_ptr<TrayIcon>> create(TrayOptions options) override;
  std::shared_ptr<TrayIcon> get(std::string_view id) const override;
  Status remove(std::string_view id) override;

  void fail_next(Op op, std::string message = "tray failure");
  // Whether a tray host shows the icons (yes unless told otherwise).
  void set_host(bool present);
  // Where every icon says it is (none unless told).
  void set_rect(std::optional<PhysicalRect> rect);
  std::optional<Record> record(std::string_view id) const;
  // A click on a menu item: answers false when there is no such icon or enabled item with that id.
  bool click(std::string_view tray_id, std::string_view item_id);
  // The pointer on an icon that reports its own clicks: answers false when there is no such icon or it does not.
  bool pointer(std::string_view tray_id, const TrayIconEvent& event);

 private:
  class Icon;
  Status take_failure(Op op);

  MenuHandler handler_;
  mutable std::mutex mu_;
  std::map<std::string, std::shared_ptr<Icon>, std::less<>> icons_;
  std::map<Op, std::string> failures_;
  bool host_ = true;
  std::optional<PhysicalRect> rect_;
};

// A notification server for tests. Capabilities answer at once from the script (a list, or a failure with its
// D-Bus error name), or wait while held; every showing is recorded with its callbacks, a repeated tag keeps its
// id, and the test clicks, replies and closes as the user would, delivered through the dispatcher.
class FakeNotifications final : public Notifications {
 public:
  struct Shown {
    std::uint32_t id;
    Notification notification;
  };

  explicit FakeNotifications(MainDispatcher dispatch, Capabilities caps = {"actions", "body"})
      : dispatch_(std::move(dispatch)), caps_(std::move(caps)) {}

  void set_capabilities(Capabilities caps);
  void fail_capabilities(std::string code, std::string message);
  // While held, asynchronous capability questions wait; release() answers them from the script.
  void hold_capabilities();
  void release();
  void fail_show(std::string code, std::string message);

  std::vector<Shown> shown() const;
  std::vector<std::string> withdrawn() const;
  // The user's answers to what a tag shows now; false when it shows nothing.
  bool act(std::string_view tag, const std::string& key);
  bool reply(std::string_view tag, const std::string& text);
  bool close(std::string_view tag, CloseReason reason);

  Result<Capabilities> capabilities() override;
  void capabilities(std::function<void(CapabilitiesAnswer)> done) override;
  void show(Notification n, NotificationCallbacks callbacks, std::function<void(ShowAnswer)> done = {}) override;
  void withdraw(const std::vector<std::string>& tags) override;

 private:
  CapabilitiesAnswer scripted() const;
  std::optional<NotificationCallbacks> live(std::string_view tag) const;

  MainDispatcher dispatch_;
  mutable std::mutex mu_;
  Capabilities caps_;
  std::optional<BusFailure> caps_failure_;
  std::optional<BusFailure> show_failure_;
  bool held_ = false;
  std::vector<std::function<void(CapabilitiesAnswer)>> waiting_;
  std::vector<Shown> shown_;
  std::map<std::string, std::pair<std::uint32_t, NotificationCallbacks>, std::less<>> live_;
  std::vector<std::string> withdrawn_;
  std::uint32_t next_id_ = 0;
};

}  // namespace vantu::framework::plugins
