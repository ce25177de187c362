/*
 * Turns the task state reported by the console into the tray's menu, title and tooltip, and passes
 * it on to the dock, alerts and window titles. feed_from_json reads a feed, and apply_feed joins
 * it with fresh outbox counts, sets the three tray parts, informs the other modules and stores the
 * feed in Tray under its mutex. refresh sends that stored feed through apply_feed again, so the
 * outbox part can change without a new feed. Menu items carry only a position, "recent:<i>", which
 * recent_task_path resolves against the stored feed. create_tray has to come first, since
 * apply_feed does nothing until the icon exists.
 */
#include "src/desktop/tray.hpp"

#include <algorithm>
#include <utility>

#include "base/local_time.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "framework/app.hpp"
#include "framework/plugins/tray.hpp"
#include "src/app/state.hpp"
#include "src/capture/done_sound.hpp"
#include "src/capture/work_island.hpp"
#include "src/console/credits.hpp"
#include "src/console/windows.hpp"
#include "src/desktop/dock.hpp"
#include "src/desktop/menu.hpp"
#include "src/palette/outbox.hpp"

namespace vantu::tray {
namespace {

constexpr std::string_view kTarget = "vantu_desktop::tray";
// create_tray registers the icon under this id, and apply_feed and icon_shown find it again by the
// same id.
constexpr std::string_view kIconId = "vantu";
// Counted in Unicode scalars, not bytes, so a cut never splits a Korean syllable's UTF-8 sequence.
constexpr std::size_t kLabelChars = 40;

using framework::MenuItem;

Result<RecentTask> read_recent(json::Node node) {
  json::ObjectReader r(node, "struct RecentTask");
  RecentTask t;
  r.required("title", t.title, json::as_string);
  r.required("path", t.path, json::as_string);
  r.with_default("running", t.running, json::as_bool);
  return r.finish(std::move(t));
}

Result<Credits> read_credits(json::Node node) {
  json::ObjectReader r(node, "struct Credits");
  Credits c;
  r.required("balance", c.balance, json::as_f64);
  r.optional("usedToday", c.used_today, json::as_f64);
  return r.finish(std::move(c));
}

// "실행 중 {}" and "내 답을 기다림 {}", each only when not 0.
std::vector<std::string> task_parts(const TrayFeed& feed) {
  std::vector<std::string> parts;
  if (feed.running != 0) parts.push_back("실행 중 " + std::to_string(feed.running));
  if (feed.awaiting != 0) parts.push_back("내 답을 기다림 " + std::to_string(feed.awaiting));
  return parts;
}

std::string joined(const std::vector<std::string>& parts, std::string_view by) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += by;
    out += parts[i];
  }
  return out;
}

}  // namespace

Result<TrayFeed> feed_from_json(json::Node node) {
  json::ObjectReader r(node, "struct TrayFeed");
  TrayFeed f;
  r.with_default("running", f.running, json::as_int<std::uint32_t>);
  r.with_default("awaiting", f.awaiting, json::as_int<std::uint32_t>);
  r.optional("progress", f.progress, json::as_int<std::uint8_t>);
  r.optional("credits", f.credits, &read_credits);
  r.with_default("recent", f.recent, json::as_array(&read_recent));
  return r.finish(std::move(f));
}

std::vector<RecentTask> recent_tasks(Tray& tray) {
  std::lock_guard lock(tray.mu);
  return tray.feed.recent;
}

// Returns a copy made under the lock, so the path stays valid when the next feed replaces the
// list. The index is checked against the list stored now, which may be shorter than when the menu
// was built.
std::optional<std::string> recent_task_path(Tray& tray, std::size_t index) {
  std::lock_guard lock(tray.mu);
  if (index >= tray.feed.recent.size()) return std::nullopt;
  return tray.feed.recent[index].path;
}

std::optional<std::string> recent_task_path(framework::App& app, std::size_t index) {
  auto tray = app.try_state<Tray>();
  return tray ? recent_task_path(*tray, index) : std::nullopt;
}

std::string task_label(const RecentTask& task) {
  // Words split at any white space and joined by single spaces.
  std::string words;
  // A space is only remembered here and written once another character follows, which drops
  // leading and trailing blanks: "  a \n b " becomes "a b".
  bool pending_space = false;
  for (const char32_t c : unicode::decode(task.title)) {
    if (unicode::is_white_space(c)) {
      pending_space = !words.empty();
      continue;
    }
    if (pending_space) words += ' ';
    pending_space = false;
    unicode::append_utf8(words, c);
  }
  if (words.empty()) words = "제목 없음";
  const std::string_view head = unicode::first_scalars(words, kLabelChars);
  std::string label(head);
  // Both sizes are in bytes; head is a prefix of words, so it is shorter exactly when something
  // was cut. The "…" and the "● " mark come on top of the 40 characters.
  if (head.size() < words.size()) label += "…";
  return task.running ? "● " + label : label;
}

OutboxCounts outbox_counts(framework::App& app) {
  OutboxCounts counts;
  auto state = app.try_state<state::AppState>();
  if (!state) return counts;
  const std::uint64_t now = unix_seconds(app.clock().wall());
  for (const auto& due_at : outbox::due_times(state->data_dir)) {
    // A time equal to now counts as due. With now = 100 and due times none, 100, 250 and 180,
    // queued is 2, scheduled is 2 and next_due is 180.
    if (due_at && *due_at > now) {
      ++counts.scheduled;
      counts.next_due = std::min(counts.next_due.value_or(*due_at), *due_at);
    } else {
      ++counts.queued;
    }
  }
  return counts;
}

std::optional<std::string> title_text(const TrayFeed& feed) {
  const std::string r = std::to_string(feed.running), a = std::to_string(feed.awaiting);
  if (feed.running != 0 && feed.awaiting != 0) return "● " + r + " · 답 " + a;
  if (feed.running != 0) return "● " + r;
  if (feed.awaiting != 0) return "답 " + a;
  return std::nullopt;
}

// Unlike the title, this also tells of the outbox: 2 running and 1 queued give "vantu — 실행 중 2 ·
// 보내기 대기열 1".
std::string tooltip_text(const TrayFeed& feed, const OutboxCounts& counts) {
  std::vector<std::string> parts = task_parts(feed);
  if (counts.queued != 0) parts.push_back("보내기 대기열 " + std::to_string(counts.queued));
  if (counts.scheduled != 0) parts.push_back("예약 " + std::to_string(counts.scheduled));
  return parts.empty() ? "vantu" : "vantu — " + joined(parts, " · ");
}

MenuItem recent_submenu(const std::vector<RecentTask>& tasks) {
  std::vector<MenuItem> items;
  for (std::size_t i = 0; i < tasks.size(); ++i)
    items.push_back(MenuItem::normal("recent:" + std::to_string(i), task_label(tasks[i])));
  return MenuItem::submenu("최근 작업", std::move(items));
}

Result<framework::Menu> build_menu(framework::App& app, const TrayFeed& feed, const OutboxCounts& counts) {
  framework::Menu menu;
  auto& items = menu.items;
  if (auto parts = task_parts(feed); !parts.empty()) {
    MenuItem status = MenuItem::normal("tray-status", joined(parts, " · "));
    // Disabled because the line only informs; choosing it would have nothing to do.
    status.enabled = false;
    items.push_back(std::move(status));
  }
  if (counts.queued != 0)
    items.push_back(
        MenuItem::normal("tray-outbox", "보내기 대기열 " + std::to_string(counts.queued) + " — 연결되면 보내요"));
  // outbox_counts sets next_due together with the first scheduled item; the second test keeps the
  // dereference below valid for counts filled in by another caller.
  if (counts.scheduled != 0 && counts.next_due) {
    const std::string next =
        outbox::due_label(*counts.next_due, unix_seconds(app.clock().wall()), outbox::local_zone(app));
    items.push_back(MenuItem::normal("tray-outbox-scheduled",
                                     "예약한 작업 " + std::to_string(counts.scheduled) + " — 다음 " + next));
  }
  if (feed.credits) items.push_back(MenuItem::normal("tray-credits", credits::tray_line(*feed.credits)));
  // The separator closes the status block above, so an empty feed with an empty outbox starts
  // directly with "vantu 열기".
  if (!items.empty()) items.push_back(MenuItem::separator());
  items.push_back(MenuItem::normal("open", "vantu 열기"));
  items.push_back(MenuItem::normal("tray-mini", "작은 창으로 열기"));
  items.push_back(MenuItem::normal("new-task", "새 작업"));
  items.push_back(MenuItem::normal("capture", "화면 캡처해 맡기기"));
  items.push_back(MenuItem::normal("capture-full", "화면 전체 캡처해 맡기기"));
  items.push_back(MenuItem::normal("selection", "고른 글로 맡기기"));
  items.push_back(MenuItem::normal("screen-text", "화면 글자 가져오기"));
  items.push_back(MenuItem::separator());
  if (!feed.recent.empty()) {
    items.push_back(recent_submenu(feed.recent));
    items.push_back(MenuItem::separator());
  }
  items.push_back(MenuItem::normal("settings", "설정…"));
  items.push_back(MenuItem::separator());
  items.push_back(MenuItem::normal("quit", "vantu 종료"));
  return menu;
}

// Takes tray.mu itself, and from another thread waits for the main thread to do so; a caller that
// already holds the mutex would therefore block for good.
Status apply_feed(framework::App& app, TrayFeed feed) {
  // One apply at a time, whole: a refresh and a command never mix one feed's menu with another's stored feed.
  if (!app.is_main_thread()) {
    Status st;
    // Capturing locals by reference is sound only because this call waits until the lambda has
    // run.
    app.run_on_main_sync([&] { st = apply_feed(app, std::move(feed)); });
    return st;
  }
  // Cut before the menu is built and the feed stored, so both hold the same list: of seven tasks
  // the first five stay, and "recent:0" to "recent:4" match the stored positions.
  if (feed.recent.size() > kMaxRecent) feed.recent.resize(kMaxRecent);
  auto trays = app.try_state<framework::plugins::Trays>();
  auto icon = trays ? trays->get(kIconId) : nullptr;
  if (!icon) return {};

  const OutboxCounts counts = outbox_counts(app);
  auto menu = build_menu(app, feed, counts);
  if (!menu) return menu.error();
  // These three can fail and come before the rest, so a feed the tray refuses reaches neither the
  // dock nor the stored state, and a later refresh starts from the feed stored before.
  if (auto st = icon->set_menu(*menu); !st) return st;
  if (auto st = icon->set_title(title_text(feed)); !st) return st;
  if (auto st = icon->set_tooltip(tooltip_text(feed, counts)); !st) return st;

  dock::set_badge(app, feed.awaiting);
  dock::set_progress(app, feed.progress);
  credits::check_alert(app, feed.credits);
  work_island::update(app, feed);
  dock::refresh_menu(app, feed.recent);
  windows::update_window_titles(app, feed.recent);
  menu::recent_submenu(app, feed.recent);

  std::vector<RecentTask> previous;
  if (auto tray = app.try_state<Tray>()) {
    std::lock_guard lock(tray->mu);
    // Moving the old list out leaves the stored one unspecified for a moment; the assignment below
    // replaces it under the same lock, so no reader sees that state. Without a Tray, previous
    // stays empty.
    previous = std::move(tray->feed.recent);
    tray->feed = feed;
  }
  // Runs after the lock is released and needs both lists: the old one taken out above and the new
  // one.
  done_sound::on_tray_feed(app, previous, feed.recent);
  return {};
}

void refresh(framework::App& app) {
  if (!app.try_state<Tray>()) return;
  app.run_on_main([&app] {
    TrayFeed stored;
    {
      // Read inside the main-thread task rather than when refresh is called, so a feed applied in
      // the meantime is not overwritten by an older one. The inner scope releases the mutex before
      // apply_feed locks it again; std::mutex is not recursive.
      auto& tray = app.state<Tray>();
      std::lock_guard lock(tray.mu);
      stored = tray.feed;
    }
    if (auto st = apply_feed(app, std::move(stored)); !st) log::debug(kTarget, "tray refresh: " + st.error().text());
    else log::debug(kTarget, "tray refreshed");
  });
}

Status create_tray(framework::App& app) {
  // Without the outbox: the file is not read on the way to the first window. The delivery task's first look at
  // the queue refreshes the tray when something waits.
  auto menu = build_menu(app, TrayFeed{}, OutboxCounts{});
  if (!menu) return menu.error();
  auto trays = app.try_state<framework::plugins::Trays>();
  if (!trays) return Error("no tray support");
  framework::plugins::TrayOptions options;
  options.id = std::string(kIconId);
  options.tooltip = "vantu";
  auto png = icon_png();
  options.icon_png.assign(png.begin(), png.end());
  options.symbolic_svg = std::string(symbolic_svg());
  options.menu = std::move(*menu);
  auto icon = trays->create(std::move(options));
  if (!icon) return icon.error();
  return {};
}

bool icon_shown(framework::App& app) {
  auto trays = app.try_state<framework::plugins::Trays>();
  auto icon = trays ? trays->get(kIconId) : nullptr;
  return icon && icon->shown();
}

}  // namespace vantu::tray
