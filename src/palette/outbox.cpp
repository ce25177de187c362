#include "src/palette/outbox.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <utility>

#include "base/atomic_file.hpp"
#include "base/ids.hpp"
#include "base/json_record.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "framework/app.hpp"
#include "src/app/state.hpp"
#include "src/capture/local.hpp"
#include "src/console/auth.hpp"
#include "src/console/connection.hpp"
#include "src/console/console.hpp"
#include "src/console/console_action.hpp"
#include "src/console/console_state.hpp"
#include "src/console/windows.hpp"
#include "src/desktop/notify.hpp"
#include "src/desktop/tray.hpp"
#include "src/palette/context.hpp"
#include "src/palette/launcher.hpp"

namespace vantu {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "vantu_desktop::outbox";

constexpr auto kItemJson = json::record<outbox::Item>(
    "struct Item",                                                                        //
    json::required("id", &outbox::Item::id, json::text),                                  //
    json::required("text", &outbox::Item::text, json::text),                              //
    json::optional("agentId", &outbox::Item::agent_id, json::text).left_out_when_none(),  //
    json::field("files", &outbox::Item::files, json::array_of(json::text)),               //
    json::optional("account", &outbox::Item::account, json::text).left_out_when_none(),   //
    json::required("createdAt", &outbox::Item::created_at, json::integer<std::uint64_t>),
    json::optional("dueAt", &outbox::Item::due_at, json::integer<std::uint64_t>).left_out_when_none());

bool is_due(const outbox::Item& item, std::uint64_t now) { return !item.due_at || *item.due_at <= now; }

bool has_feature(state::AppState& state, std::string_view feature) {
  std::lock_guard lock(state.console_features_mu);
  return std::find(state.console_features.begin(), state.console_features.end(), feature) !=
         state.console_features.end();
}

// The sub of the session that belongs to the settings' environment.
std::optional<std::string> current_account(framework::App& app) {
  const auto settings = state::settings_snapshot(app.state<state::AppState>());
  auto user = auth::session_identity(app.state<console::ConsoleState>(), settings.environment.name);
  if (!user) return std::nullopt;
  return user->sub;
}

// Whether "main" shows a console that said it is ready: only such a page takes console actions.
bool console_listening(framework::App& app) {
  return app.get_window(windows::kMainLabel) != nullptr && app.state<state::AppState>().console_ready.load();
}

std::vector<std::string> paths_of(framework::App& app, const std::vector<files::DroppedFile>& dropped) {
  auto& registry = app.state<files::DroppedFiles>();
  std::vector<std::string> paths;
  for (const auto& file : dropped)
    if (auto path = files::resolve_dropped(registry, file.token)) paths.push_back(std::move(*path));
  return paths;
}

// Items the console did not take go back to the front of the queue as they were.
void put_back(framework::App& app, std::vector<outbox::Item> items) {
  const fs::path& dir = app.state<state::AppState>().data_dir;
  std::lock_guard lock(app.state<outbox::Outbox>().mu);
  auto queue = outbox::load_outbox(dir);
  items.insert(items.end(), std::make_move_iterator(queue.begin()), std::make_move_iterator(queue.end()));
  if (auto saved = outbox::save_outbox(dir, items); !saved) log::warn(kTarget, "outbox flush: " + saved.error().text());
}

// Why a text waits: the service cannot be reached, or it can and the console page cannot take the text yet (not
// open, not loaded, or without the action). The notice says which, so that nobody looks for a network fault.
enum class Waits { Offline, ConsoleNotReady };

// Queues a text the console cannot take now.
void queue_offline(framework::App& app, std::string text, std::optional<std::string> agent_id,
                   const std::vector<files::DroppedFile>& dropped, Waits why) {
  auto paths = paths_of(app, dropped);
  Result<std::vector<outbox::Item>> queued = Error("");
  {
    std::lock_guard lock(app.state<outbox::Outbox>().mu);
    queued = outbox::enqueue(app.state<state::AppState>().data_dir, std::move(text), std::move(agent_id),
                             std::move(paths), current_account(app), std::nullopt, local::now_secs(app));
  }
  if (!queued) {
    outbox::notify(app, "맡기지 못했어요", queued.error().text());
    return;
  }
  tray::refresh(app);
  if (why == Waits::Offline) {
    log::info(kTarget, "outbox queued (offline)", {{"waiting", queued->size()}});
    outbox::notify(app, "연결이 없어 대기열에 넣었어요",
                   "연결되면 차례로 보냅니다. 설정 › 이 컴퓨터에서 볼 수 있어요.");
  } else {
    log::info(kTarget, "outbox queued (console not ready)", {{"waiting", queued->size()}});
    outbox::notify(app, "콘솔이 준비되지 않아 대기열에 넣었어요",
                   "콘솔이 열리면 차례로 보냅니다. 설정 › 이 컴퓨터에서 볼 수 있어요.");
  }
  outbox::start_scheduler(app);
}

// Step 1 and 2 of the delivery task: ends when the queue is empty, else waits for the next pass. Start-up builds
// the tray without reading the queue; the task's first look, here on the runtime, shows what an earlier run left.
void run_task(framework::App& app, bool first = false) {
  const fs::path dir = app.state<state::AppState>().data_dir;
  auto queue_empty = [&dir] { return outbox::due_times(dir).empty(); };
  if (queue_empty() && !outbox::stop_unless_queued(app.state<outbox::Outbox>(), queue_empty)) return;
  if (first) tray::refresh(app);
  app.after(outbox::kPassInterval, [&app] {
    // The pass probes the network: it waits where waiting starves nobody.
    app.spawn_blocking([&app] {
      outbox::deliver_due(app);
      run_task(app);
    });
  });
}

}  // namespace

json::Value outbox::to_json(const Item& item) {
  json::Value out = kItemJson.write(item, json::Form::File);
  if (item.files.empty()) out.erase("files");
  return out;
}

fs::path outbox::outbox_path(const fs::path& data_dir) { return data_dir / "outbox.json"; }

std::vector<outbox::Item> outbox::load_outbox(const fs::path& data_dir) {
  // Queued texts are the user's: a file that cannot be read is kept aside, not overwritten by the next save.
  auto items = atomic_file::load_record(outbox_path(data_dir), atomic_file::kRecordLimit,
                                        [](std::string_view bytes) -> Result<std::vector<Item>> {
                                          auto doc = json::parse_document(bytes);
                                          if (!doc) return doc.error();
                                          return json::array_of(kItemJson)(json::Node(*doc));
                                        });
  if (!items) return {};
  return std::move(*items);
}

namespace {

// What identifies one version of the file: a save renames a new file over it.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t modified_ns = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

std::optional<FileStamp> stamp_of(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{st.st_dev, st.st_ino, st.st_size,
                   static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

struct DueCache {
  std::mutex mu;
  fs::path file;
  std::optional<FileStamp> stamp;
  std::vector<std::optional<std::uint64_t>> due;
};

}  // namespace

std::vector<std::optional<std::uint64_t>> outbox::due_times(const fs::path& data_dir) {
  static DueCache cache;
  const fs::path file = outbox_path(data_dir);
  const auto before = stamp_of(file);
  if (!before) return {};  // no file: an empty queue
  {
    std::lock_guard lock(cache.mu);
    if (cache.file == file && cache.stamp == before) return cache.due;
  }
  std::vector<std::optional<std::uint64_t>> due;
  for (const Item& item : load_outbox(data_dir)) due.push_back(item.due_at);
  // Kept only when the file did not change while it was read.
  if (stamp_of(file) == before) {
    std::lock_guard lock(cache.mu);
    cache.file = file;
    cache.stamp = before;
    cache.due = due;
  }
  return due;
}

Status outbox::save_outbox(const fs::path& data_dir, const std::vector<Item>& items) {
  std::error_code ec;
  atomic_file::make_private_dir(data_dir, ec);
  if (ec) return Error("failed to create " + data_dir.string(), Error(ec.message()));
  json::Value array = json::Value::array();
  for (const auto& item : items) array.push_back(to_json(item));
  return atomic_file::write(outbox_path(data_dir), json::dump_pretty(array), {.temp_name = "outbox.json.tmp"});
}

Result<std::vector<outbox::Item>> outbox::enqueue(const fs::path& data_dir, std::string text,
                                                  std::optional<std::string> agent_id, std::vector<std::string> files,
                                                  std::optional<std::string> account,
                                                  std::optional<std::uint64_t> due_at, std::uint64_t now) {
  auto queue = load_outbox(data_dir);
  if (queue.size() >= kMaxItems) return Error("대기열이 가득 찼어요 (" + std::to_string(kMaxItems) + "개)");
  Item item;
  item.id = "o" + random_hex(6);
  item.text = std::move(text);
  item.agent_id = std::move(agent_id);
  item.files = std::move(files);
  item.account = std::move(account);
  item.created_at = now;
  item.due_at = due_at;
  queue.push_back(std::move(item));
  if (auto saved = save_outbox(data_dir, queue); !saved) return saved.error();
  return queue;
}

void outbox::start_scheduler(framework::App& app) {
  if (app.state<Outbox>().scheduler_started.exchange(true)) return;
  app.spawn([&app] { run_task(app, true); });
}

bool outbox::stop_unless_queued(Outbox& outbox, const std::function<bool()>& queue_empty) {
  outbox.scheduler_started.store(false);
  if (queue_empty()) return false;
  // Something was queued between the look and the clear: go on, unless a new task took over already.
  return !outbox.scheduler_started.exchange(true);
}

void outbox::deliver_due(framework::App& app) {
  auto& state = app.state<state::AppState>();
  const fs::path& dir = state.data_dir;
  const auto queue = load_outbox(dir);
  const std::uint64_t first_look = local::now_secs(app);
  if (std::none_of(queue.begin(), queue.end(), [&](const Item& i) { return is_due(i, first_look); })) return;
  if (!state.console_ready.load()) return;
  if (!console_ready(app)) return;

  // Taken out and saved before delivery: the console's window work runs on the main thread, where a command may
  // be waiting for this lock.
  std::vector<Item> taken;
  {
    std::lock_guard lock(app.state<Outbox>().mu);
    const auto account = current_account(app);
    const std::uint64_t now = local::now_secs(app);
    std::vector<Item> kept;
    for (auto& item : load_outbox(dir)) {
      const bool deliverable = is_due(item, now) && (!item.account || item.account == account);
      (deliverable ? taken : kept).push_back(std::move(item));
    }
    if (taken.empty()) return;
    if (auto saved = save_outbox(dir, kept); !saved) {
      log::warn(kTarget, "outbox flush: " + saved.error().text());
      return;  // still queued: nothing delivered twice
    }
  }

  // In queue order; from the first the console does not take, the rest go back as they were.
  std::size_t sent = 0;
  for (; sent < taken.size(); ++sent) {
    Item& item = taken[sent];
    auto dropped = files::register_paths(app.state<files::DroppedFiles>(), item.files);
    if (!palette::launch_task_agent(app, item.text, item.agent_id, std::move(dropped))) break;
  }
  if (sent < taken.size())
    put_back(app, std::vector<Item>(taken.begin() + static_cast<std::ptrdiff_t>(sent), taken.end()));
  if (sent == 0) return;
  log::info(kTarget, "outbox delivered", {{"sent", sent}});
  tray::refresh(app);
  notify(app, "대기하던 작업 " + std::to_string(sent) + "개를 보냈어요", "콘솔에서 이어집니다.");
}

bool outbox::console_ready(framework::App& app) {
  auto& state = app.state<state::AppState>();
  if (connection::check(state)) return false;
  return connection::probe(state.http, state::settings_snapshot(state).environment.platform_url);
}

void outbox::spawn_send(framework::App& app, std::string text, std::optional<std::string> agent_id,
                        std::vector<files::DroppedFile> files, std::optional<bool> open_mini) {
  // The reachability check waits on the network.
  app.spawn_blocking(
      [&app, text = std::move(text), agent_id = std::move(agent_id), files = std::move(files), open_mini]() mutable {
        hand_over(app, std::move(text), std::move(agent_id), std::move(files), open_mini);
      });
}

void outbox::hand_over(framework::App& app, std::string text, std::optional<std::string> agent_id,
                       std::vector<files::DroppedFile> files, std::optional<bool> open_mini) {
  // A console that is not listening would drop the action: the text waits for it instead.
  if (!console_ready(app)) {
    queue_offline(app, std::move(text), std::move(agent_id), files, Waits::Offline);
    return;
  }
  if (!console_listening(app)) {
    queue_offline(app, std::move(text), std::move(agent_id), files, Waits::ConsoleNotReady);
    return;
  }
  if (agent_id && open_mini) {
    if (has_feature(app.state<state::AppState>(), "launch-task-detached")) {
      windows::action::LaunchTask detached{text, {}, agent_id, true, *open_mini};
      if (windows::send_console_action_quiet(app, detached)) return;
    }
    log::info(kTarget, "console lacks launch-task-detached — opening instead");
  }
  if (palette::launch_task_agent(app, text, agent_id, files)) return;
  queue_offline(app, std::move(text), std::move(agent_id), files, Waits::ConsoleNotReady);
}

std::optional<std::uint64_t> outbox::due_time(std::string_view later, std::uint64_t now, const TimeZone& zone) {
  if (later == "10m") return now + 600;
  if (later == "1h") return now + 3'600;
  if (later != "tomorrow") return std::nullopt;
  const SysSeconds instant{std::chrono::seconds{static_cast<std::int64_t>(now)}};
  const auto today = std::chrono::floor<std::chrono::days>(zone.to_local(instant));
  const auto instants = zone.to_instants(today + std::chrono::days{1} + std::chrono::hours{9});
  if (instants.empty()) return now + 86'400;  // the clock change skips 09:00 that day
  return unix_seconds(std::chrono::system_clock::time_point(instants.front().time_since_epoch()));
}

std::string outbox::due_label(std::uint64_t time, std::uint64_t now, const TimeZone& zone) {
  // Beyond the year 9999 the calendar has no label for it.
  constexpr std::uint64_t kLastLabelled = 253'402'300'799;
  if (time > kLastLabelled || now > kLastLabelled) return "";
  const auto local = zone.to_local(SysSeconds{std::chrono::seconds{static_cast<std::int64_t>(time)}});
  const auto local_now = zone.to_local(SysSeconds{std::chrono::seconds{static_cast<std::int64_t>(now)}});
  const bool today = std::chrono::floor<std::chrono::days>(local) == std::chrono::floor<std::chrono::days>(local_now);
  return format_local(local, today ? "%H:%M" : "%m-%d %H:%M");
}

Result<json::Value> outbox::schedule(framework::App& app, const Submit& submit) {
  std::string text(text::trim(submit.text));
  if (text.empty()) return json::Value(nullptr);  // the launcher stays as it is
  const std::uint64_t now = local::now_secs(app);
  std::optional<std::uint64_t> due;
  if (submit.later) {
    due = due_time(*submit.later, now, local_zone(app));
    if (!due) return Error("모르는 예약 시각이에요");
  }
  auto& registry = app.state<files::DroppedFiles>();
  std::vector<files::DroppedFile> dropped;
  for (const auto& token : submit.files)
    if (auto file = files::dropped_file(registry, token)) dropped.push_back(std::move(*file));
  launcher::hide_launcher(app);

  auto context = context::take(app.state<context::Contexts>(), context::Panel::Launcher);
  if (submit.include_context && context) text = palette::append_context(text, *context, console::prefers_korean());

  if (!due) {
    spawn_send(app, std::move(text), std::nullopt, std::move(dropped), std::nullopt);
    return json::Value(nullptr);
  }

  auto paths = paths_of(app, dropped);
  Result<std::vector<Item>> queued = Error("");
  {
    std::lock_guard lock(app.state<Outbox>().mu);
    queued = enqueue(app.state<state::AppState>().data_dir, std::move(text), std::nullopt, std::move(paths),
                     current_account(app), due, now);
  }
  if (!queued) {
    notify(app, "예약하지 못했어요", queued.error().text());
    // The page keeps the text only when the submit fails.
    return queued.error().context("예약하지 못했어요");
  }
  const auto scheduled =
      std::count_if(queued->begin(), queued->end(), [now](const Item& i) { return i.due_at && *i.due_at > now; });
  log::info(kTarget, "outbox scheduled", {{"scheduled", scheduled}});
  tray::refresh(app);
  notify(app, due_label(*due, now, local_zone(app)) + " 에 맡길게요",
         "그때 연결이 없으면 연결되는 대로 보내요. 설정 › 이 컴퓨터에서 지울 수 있어요.");
  start_scheduler(app);
  return json::Value(nullptr);
}

void outbox::notify(framework::App& app, std::string title, std::string body) {
  notify::send_notification(app,
                            notify::plain_notification(std::move(title), std::move(body), std::string(kSettingsPath)));
}

const TimeZone& outbox::local_zone(framework::App& app) {
  if (auto zone = app.try_state<TimeZone>()) return *zone;
  static const auto system = system_time_zone();
  return *system;
}

Status outbox::remove(framework::App& app, std::string_view id) {
  const fs::path& dir = app.state<state::AppState>().data_dir;
  {
    std::lock_guard lock(app.state<Outbox>().mu);
    auto queue = load_outbox(dir);
    const auto removed = std::erase_if(queue, [id](const Item& i) { return i.id == id; });
    if (removed == 0) return Error("대기열에 없는 항목이에요");
    if (auto saved = save_outbox(dir, queue); !saved) return saved.error();
  }
  tray::refresh(app);
  return {};
}

bool palette::launch_task_agent(framework::App& app, std::string text, std::optional<std::string> agent_id,
                                std::vector<files::DroppedFile> files) {
  auto& state = app.state<state::AppState>();
  windows::ConsoleAction action;
  if (!agent_id) {
    action = windows::action::LaunchTask{std::move(text), std::move(files), std::nullopt, false, false};
  } else if (state.console_ready.load() && has_feature(state, "launch-task-agent")) {
    // An agent's task never carries files.
    action = windows::action::LaunchTask{std::move(text), {}, std::move(agent_id), false, false};
  } else {
    log::info(kTarget, "console lacks launch-task-agent — opening new chat instead");
    action = windows::action::Navigate{"/agents/" + *agent_id + "/conversations/new"};
  }
  // Emitted only to a console that listens; anything else would be dropped without a word.
  if (!windows::send_console_action_quiet(app, action)) return false;
  windows::show_main_window(app);
  return true;
}

}  // namespace vantu
