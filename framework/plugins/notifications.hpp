#pragma once
// Desktop notifications through the freedesktop notification server on the session bus: show with action
// buttons, withdraw by id, and the server's capabilities. Clicks on actions and closings come back as
// callbacks on the main thread. Every bus call has a time limit, so a missing bus or server is an error
// answered promptly, never a hang.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "framework/plugins/dispatch.hpp"

namespace vantu::framework::plugins {

struct Notification {
  std::string summary{};
  std::string body{};
  // (key, label) pairs; the key "default" is a click on the notification itself.
  std::vector<std::pair<std::string, std::string>> actions{};
  std::string icon{};
  std::optional<std::uint8_t> urgency{};  // 0 low, 1 normal, 2 critical
  bool suppress_sound = false;
  std::int32_t timeout_ms = -1;  // -1: the server's choice
};

// Why the server closed a notification (its own numbering).
enum class CloseReason : std::uint32_t { Expired = 1, Dismissed = 2, Closed = 3, Undefined = 4 };

struct NotificationCallbacks {
  std::function<void(const std::string& action_key)> on_action;
  std::function<void(CloseReason reason)> on_closed;
};

class Notifications {
 public:
  virtual ~Notifications() = default;
  virtual Result<std::vector<std::string>> capabilities() = 0;
  // Answers the server's id of the shown notification.
  virtual Result<std::uint32_t> show(const Notification& n, NotificationCallbacks callbacks) = 0;
  // Withdraws a notification; its callbacks are dropped.
  virtual Status close(std::uint32_t id) = 0;

  // Whether the server can show action buttons (false when it cannot be asked).
  bool supports_actions();
};

class DbusNotifications final : public Notifications {
 public:
  struct Options {
    std::string bus_address;  // empty: the session bus
    std::string app_name = "vantu";
    std::chrono::milliseconds timeout{3000};
  };

  static Result<std::unique_ptr<DbusNotifications>> connect(MainDispatcher dispatch, Options options);
  ~DbusNotifications() override;

  Result<std::vector<std::string>> capabilities() override;
  Result<std::uint32_t> show(const Notification& n, NotificationCallbacks callbacks) override;
  Status close(std::uint32_t id) override;

  struct Impl;

 private:
  explicit DbusNotifications(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantu::framework::plugins
