#pragma once
// Handing a text to an agent. When the console can take it now it goes at once as a "launch-task" console action;
// otherwise, or when the user picks a later time, it waits in outbox.json (the data folder) and a delivery task
// hands it over once it is due and the console can take it, for the account that queued it. Items are never
// edited in place: queued, then delivered or removed.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/local_time.hpp"
#include "src/capture/files.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::outbox {

inline constexpr std::size_t kMaxItems = 50;
inline constexpr std::chrono::seconds kPassInterval{20};
// Where a click on an outbox notice leads.
inline constexpr std::string_view kSettingsPath = "/me/settings?tab=computer";

struct Item {
  std::string id;  // "o" and 12 lower-case hex digits
  std::string text;
  std::optional<std::string> agent_id;
  std::vector<std::string> files;      // local paths
  std::optional<std::string> account;  // the sub of the session that queued it
  std::uint64_t created_at = 0;        // Unix seconds
  std::optional<std::uint64_t> due_at;
  friend bool operator==(const Item&, const Item&) = default;
};

// {"id", "text", "agentId"?, "files"? (not when empty), "account"?, "createdAt", "dueAt"?}.
json::Value to_json(const Item& item);

// Managed record. `mu` serialises every read-modify-write of outbox.json; nobody holds it while sleeping, probing,
// posting a notice or handing a text to the console. `scheduler_started` is set while the delivery task runs.
struct Outbox {
  std::mutex mu;
  std::atomic<bool> scheduler_started{false};
};

std::filesystem::path outbox_path(const std::filesystem::path& data_dir);
// The queue in order; a missing, unreadable or malformed file is an empty queue.
std::vector<Item> load_outbox(const std::filesystem::path& data_dir);
// The due time of each queued item, in order (none: due at once): the tray counts these on every feed, on the main
// thread. The file is parsed again only when it changed (another device, inode, size or modification time) since
// the last look; otherwise the copy from then answers.
std::vector<std::optional<std::uint64_t>> due_times(const std::filesystem::path& data_dir);
// Writes the whole queue (pretty, through outbox.json.tmp and one rename), creating the folder first.
Status save_outbox(const std::filesystem::path& data_dir, const std::vector<Item>& items);

// Appends a new item, unless the queue already holds kMaxItems; answers the queue as saved, the new item last.
// The caller holds the Outbox lock.
Result<std::vector<Item>> enqueue(const std::filesystem::path& data_dir, std::string text,
                                  std::optional<std::string> agent_id, std::vector<std::string> files,
                                  std::optional<std::string> account, std::optional<std::uint64_t> due_at,
                                  std::uint64_t now);

// Starts the delivery task unless it runs already. Its first look at the queue refreshes the tray when something
// waits (start-up builds the tray without reading the queue).
void start_scheduler(framework::App& app);
// Where the task stops: called when a pass found `queue_empty()`. Clears the running flag, then looks again, so an
// item queued meanwhile (whose scheduler start saw the flag still set) is not left waiting; answers whether this
// task goes on (it has taken the flag back).
bool stop_unless_queued(Outbox& outbox, const std::function<bool()>& queue_empty);
// One delivery pass: the due items of the signed-in account (and those queued without one) go to the console
// when it is ready and reachable; what the console did not take goes back into the queue.
void deliver_due(framework::App& app);

// Whether the console can be reached now: the connection check, then one probe of the service.
bool console_ready(framework::App& app);

// Hands the text over on the runtime and returns at once. open_mini: whether the caller asked for a mini window
// (none: it did not say).
void spawn_send(framework::App& app, std::string text, std::optional<std::string> agent_id,
                std::vector<files::DroppedFile> files, std::optional<bool> open_mini);
// The hand-over itself: to the console when it can take the text now, else into the queue with a notice.
void hand_over(framework::App& app, std::string text, std::optional<std::string> agent_id,
               std::vector<files::DroppedFile> files, std::optional<bool> open_mini);

// The launcher's submit.
struct Submit {
  std::string text;
  std::vector<std::string> files;  // dropped-file tokens
  bool include_context = false;
  std::optional<std::string> later;  // "10m", "1h", "tomorrow"
};
// Blank text: null and nothing else. Otherwise hands over now, or queues for the later time; an unknown time
// fails with "모르는 예약 시각이에요" before anything happens, a failed queueing with "예약하지 못했어요: " and why.
Result<json::Value> schedule(framework::App& app, const Submit& submit);

// When "10m", "1h" or "tomorrow" (09:00 of the next local day; the earlier instant when that time repeats, now
// + 1 day when it is skipped) falls; none for any other text.
std::optional<std::uint64_t> due_time(std::string_view later, std::uint64_t now, const TimeZone& zone);
// "%H:%M" when the time falls on today's local date, else "%m-%d %H:%M".
std::string due_label(std::uint64_t time, std::uint64_t now, const TimeZone& zone);

// Posts an outbox notice that opens this computer's settings in the console when clicked.
void notify(framework::App& app, std::string title, std::string body);

// The application's local time zone (the one start-up registered; the system's when none was).
const TimeZone& local_zone(framework::App& app);

// Removes every item with the id; "대기열에 없는 항목이에요" when none has it. The tray follows a successful save.
Status remove(framework::App& app, std::string_view id);

}  // namespace vantu::outbox

namespace vantu::palette {

// Hands the text to the console now: a "launch-task" action (an agent's text only when the console can launch
// into an agent, and then without files), else the agent's new-chat page. True when the console took it; the
// main window then comes forward.
bool launch_task_agent(framework::App& app, std::string text, std::optional<std::string> agent_id,
                       std::vector<files::DroppedFile> files);

}  // namespace vantu::palette
