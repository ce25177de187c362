#pragma once
// Desktop notifications: those the console asks for (with up to three buttons and a typed reply, whose answers
// go back to the console) and the application's own (whose click opens a place of their own). Filtering, the
// queue of notifications waiting for an answer, the categories of buttons, the content handed to the
// notification server and the answering live here; the server is reached through the framework's
// notification service.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::notify {

enum class Level : std::uint8_t { Passive = 0, Active = 1, TimeSensitive = 2 };

struct NotificationButton {
  std::string id;
  std::string label;
  bool destructive = false;
};

struct NotificationReply {
  std::string label;   // the reply action's title
  std::string button;  // the send button's title
  std::optional<std::string> placeholder;
};

// A notification as the console asks for it, or a plain one of the application.
struct HostNotification {
  std::optional<std::string> id;
  std::string title;
  std::optional<std::string> body;
  std::optional<std::string> thread;
  std::optional<Level> level;
  std::optional<std::string> path;
  std::vector<NotificationButton> actions;
  std::optional<NotificationReply> reply;
};

// The `notification` argument: unknown keys skipped, a key twice fails; `title` required, `actions` not null,
// a `level` string other than "passive", "active" and "timeSensitive" counts as absent.
Result<HostNotification> host_notification_from_json(json::Node node);

// What a click on an application-made notification does.
namespace route {
struct FillLauncher {
  std::string text;
};
struct LauncherFiles {
  std::vector<std::string> paths;
};
struct ConsolePath {
  std::string path;
};
// The console's own notification: answered to the console.
struct ConsoleResponse {};
}  // namespace route
using ClickRoute = std::variant<route::FillLauncher, route::LauncherFiles, route::ConsolePath, route::ConsoleResponse>;

struct PendingNotification {
  ClickRoute route;
  std::string id;
  std::vector<std::string> actions;  // the kept buttons' ids, in order
  std::optional<std::string> path;   // the kept console path
};

struct NotifyOutcome {
  bool shown = false;    // false only when nothing was posted because the main window had the user's attention
  bool actions = false;  // the posted notification carries buttons or a reply
};

// The notifications' records: the queue of notifications waiting for an answer, the registry of button
// categories, and whether answers are taken yet.
struct Notifier {
  static constexpr std::size_t kMaxPending = 64;
  static constexpr std::size_t kMaxCategories = 16;

  std::mutex pending_mu;
  std::deque<PendingNotification> pending;  // oldest first, one per id
  std::mutex categories_mu;
  std::deque<std::pair<std::string, HostNotification>> categories;  // oldest first
  std::atomic<bool> answering{false};  // set by install_delegate; answers before it are ignored
};

// Trimmed; past `n` Unicode scalar values, the first `n` followed by "…".
std::string clip_text(std::string_view text, std::size_t n);

// The plain notification of the application: a title, an optional body and an optional console path.
HostNotification plain_notification(std::string title, std::optional<std::string> body,
                                    std::optional<std::string> path);

// The console's notifications and the application's plain ones: nothing while `main` is visible and focused;
// else filtered (id, buttons, reply, path), queued for its answer when it has an id, and posted.
NotifyOutcome send_notification(framework::App& app, HostNotification notification);

// The application's own notification with its click route; posts even while `main` has the focus. Posting
// completes later and logs its own failures, so this answers an error only when nothing could be handed over.
Status send_local(framework::App& app, HostNotification notification, ClickRoute route);
Status send_local(framework::App& app, std::string title, std::string body, ClickRoute route);

// The pending queue: one entry per id, at most 64, the oldest dropped first. find_pending leaves the entry.
void push_pending(Notifier& notifier, PendingNotification entry);
void remove_pending(Notifier& notifier, std::string_view id);
std::optional<PendingNotification> find_pending(Notifier& notifier, std::string_view id);

// "vantu.actions." and 16 lowercase hex digits: FNV-1a 64 over the kept buttons' labels and destructive marks
// and the reply's texts, so that notifications with the same buttons share one. None without buttons and reply.
std::optional<std::string> category_id(const HostNotification& notification);
// Registers the notification's category, the 17th dropping the oldest; answers its id.
std::optional<std::string> register_category(Notifier& notifier, const HostNotification& notification);
std::vector<std::string> registered_categories(Notifier& notifier);

// What the notification shows, as posted.
struct Content {
  std::string request_id;  // the id, else "vantu-" and the time in nanoseconds
  std::string title;
  std::string body;
  Level level = Level::Active;  // given, else time-sensitive with buttons or a reply, else active
  bool sound = true;            // not for a passive one
  std::optional<std::string> category;
  std::optional<std::string> thread;  // `thread` trimmed, else the path before "?" or "#" without trailing "/"
};
Content content_of(const HostNotification& notification, std::optional<std::string> category, std::uint64_t now_ns);

// Hands the notification to the notification server without waiting; answers whether it will carry buttons or
// a reply (false while the server's capabilities are not known, and on a server without actions).
bool request_and_post(framework::App& app, HostNotification notification);

// Carries out a click route.
void route_response(framework::App& app, const ClickRoute& route);

// The user's answer to a posted notification.
inline constexpr std::string_view kClickAction = "default";
inline constexpr std::string_view kDismissAction = "dismiss";
inline constexpr std::string_view kReplyAction = "reply";
struct Response {
  std::string id;                   // the notification's request id
  std::string action;               // kClickAction, kDismissAction, kReplyAction or "b" and a button's index
  std::optional<std::string> text;  // typed into the reply field
};

namespace answer {
struct Click {};
struct Dismissal {};
struct Button {
  std::string id;
};
struct Reply {
  std::string text;  // trimmed, not blank
};
}  // namespace answer
using Answer = std::variant<answer::Click, answer::Dismissal, answer::Button, answer::Reply>;

// What the response means for the entry it belongs to; an unknown entry, a button index out of range or a
// malformed action is a click.
Answer classify(const Response& response, const std::optional<PendingNotification>& entry);

// Answers the response: an application route, or the console's answer (a local stub for "vantu-test:" ids).
void respond(framework::App& app, const Response& response);

// Takes the ids back: their entries leave the queue and what they show is withdrawn.
void withdraw(framework::App& app, const std::vector<std::string>& ids);

// From here on answers are taken; also learns the notification server's capabilities.
void install_delegate(framework::App& app);

}  // namespace vantu::notify
