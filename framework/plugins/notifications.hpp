#pragma once
// Desktop notifications through the freedesktop notification server on the session bus: show with action
// buttons and an inline reply, withdraw by the application's own tag, and the server's capabilities. Posting
// never waits for the server; clicks on actions, typed replies and closings come back as callbacks on the main
// thread. Every bus call has a time limit, so a missing bus or server is an error answered promptly, never a hang.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "framework/plugins/dispatch.hpp"

namespace vantu::framework::plugins {

// Capability names the application asks about.
inline constexpr std::string_view kCapActions = "actions";
inline constexpr std::string_view kCapInlineReply = "inline-reply";
inline constexpr std::string_view kCapBodyMarkup = "body-markup";

// The action key of a click on the notification itself.
inline constexpr std::string_view kDefaultAction = "default";

// A typed answer offered with the notification; send it only to a server that advertises kCapInlineReply.
struct InlineReply {
  std::string label;        // the reply action's title
  std::string placeholder;  // the input field's hint
  std::string submit;       // the send button's title
};

struct Notification {
  // The application's name for it: a tag that is still shown is replaced in place, and withdraw() takes it
  // back. Empty: none.
  std::string tag{};
  std::string summary{};
  std::string body{};  // sent as given: escape it for a server that advertises kCapBodyMarkup
  // (key, label) pairs; the key kDefaultAction is a click on the notification itself.
  std::vector<std::pair<std::string, std::string>> actions{};
  std::optional<InlineReply> reply{};
  std::string icon{};
  std::optional<std::uint8_t> urgency{};  // 0 low, 1 normal, 2 critical
  bool suppress_sound = false;
  std::int32_t timeout_ms = -1;  // -1: the server's choice
};

// Why the server closed a notification (its own numbering).
enum class CloseReason : std::uint32_t { Expired = 1, Dismissed = 2, Closed = 3, Undefined = 4 };

struct NotificationCallbacks {
  std::function<void(const std::string& action_key)> on_action;
  std::function<void(const std::string& text)> on_reply;
  std::function<void(CloseReason reason)> on_closed;
};

// A failed bus call: the error and the D-Bus error name it came with.
struct BusFailure {
  Error error;
  std::string code;
};

using Capabilities = std::vector<std::string>;
// Exactly one of the two holds a value.
struct CapabilitiesAnswer {
  std::optional<Capabilities> caps;
  std::optional<BusFailure> failure;
};
struct ShowAnswer {
  std::optional<std::uint32_t> id;  // the server's id
  std::optional<BusFailure> failure;
};

class Notifications {
 public:
  virtual ~Notifications() = default;
  // The server's capabilities, asked once per server: kept until another process takes the server's name.
  // Waits for the server (within the time limit) only when nothing is kept; never call it from a `done` below.
  virtual Result<Capabilities> capabilities() = 0;
  // The same without waiting: `done` runs at once with what is kept, else on the service's own thread when the
  // server answers.
  virtual void capabilities(std::function<void(CapabilitiesAnswer)> done) = 0;
  // Shows without waiting for the server; `done` (optional) runs on the service's own thread with its answer.
  // The callbacks hear only what the server that showed it reports for it.
  virtual void show(Notification n, NotificationCallbacks callbacks, std::function<void(ShowAnswer)> done = {}) = 0;
  // Takes back what these tags show, including one whose showing is still on its way; their callbacks go.
  virtual void withdraw(const std::vector<std::string>& tags) = 0;

  // Whether the server can show action buttons (false when it cannot be asked).
  bool supports_actions();
};

class DbusNotifications final : public Notifications {
 public:
  struct Options {
    std::string bus_address;  // empty: the session bus
    std::string app_name = "vantu";
    // The icon of notifications that name none of their own: the application's, by its icon name.
    std::string app_icon = {};
    std::chrono::milliseconds timeout{3000};
    // The server's activation token for a click on one of our notifications, on the main thread before the
    // click's own callback: the window the click brings forward takes the keyboard with it.
    std::function<void(const std::string& token)> on_activation_token = {};
  };

  static Result<std::unique_ptr<DbusNotifications>> connect(MainDispatcher dispatch, Options options);
  ~DbusNotifications() override;

  Result<Capabilities> capabilities() override;
  void capabilities(std::function<void(CapabilitiesAnswer)> done) override;
  void show(Notification n, NotificationCallbacks callbacks, std::function<void(ShowAnswer)> done = {}) override;
  void withdraw(const std::vector<std::string>& tags) override;

  struct Impl;

 private:
  explicit DbusNotifications(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

}  // namespace vantu::framework::plugins
