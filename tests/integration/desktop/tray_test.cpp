// The console's tray feed on the whole application over the headless backend, with the fake tray and a recording
// dock: what host_tray_update shows in the tray, the dock entry and File › 최근 작업, the outbox lines, refusals and
// failures that change nothing, the dock's choices and progress memory, the done sound, and the menu bar itself.
#include <gtest/gtest.h>

#include <fstream>

#include "src/console/console_state.hpp"
#include "src/desktop/dock.hpp"
#include "src/desktop/tray.hpp"
#include "src/palette/outbox.hpp"
#include "tests/integration/startup/startup_fixture.hpp"

namespace vantu::testing {
namespace {

using framework::Json;
using framework::MenuItem;
using framework::headless::CallResult;

// Drives the whole application through the headless backend and compares what the fake tray, dock
// and sounds recorded with literal expectations. A test calls start(), which writes the settings,
// launches, waits for the sign-in restore and only then builds `main`; feed() calls
// host_tray_update from that window and pumps the backend, so queued work has run before the
// assertions. Menus are flattened to text lines, so a whole tray menu or menu bar compares as one
// vector. The dock and sound fakes keep every call in a list, so expectations on them are
// histories within one test, not current values.
std::string predefined_name(framework::PredefinedItem p) {
  using P = framework::PredefinedItem;
  // There is no default case, so a compiler that warns about unhandled enumerators points at a
  // newly added item. Separator leaves the switch and takes the return below it.
  switch (p) {
    case P::Copy: return "<copy>";
    case P::Cut: return "<cut>";
    case P::Paste: return "<paste>";
    case P::SelectAll: return "<select-all>";
    case P::Undo: return "<undo>";
    case P::Redo: return "<redo>";
    case P::Minimize: return "<minimize>";
    case P::Maximize: return "<maximize>";
    case P::Fullscreen: return "<fullscreen>";
    case P::CloseWindow: return "<close>";
    case P::Hide: return "<hide>";
    case P::HideOthers: return "<hide-others>";
    case P::ShowAll: return "<show-all>";
    case P::About: return "<about>";
    case P::Services: return "<services>";
    case P::Quit: return "<quit>";
    case P::Separator: break;
  }
  return "<separator>";
}

// Each item as one line: "id|label", "(off)" when disabled, "[accelerator]", "---" for a separator, "<kind>" for
// a predefined one, a submenu's items indented under it.
void lines_of(const std::vector<MenuItem>& items, const std::string& indent, std::vector<std::string>& out) {
  for (const auto& i : items) {
    // Separators are taken out first: they print as "---" alone, without the "id|label" form the
    // other items get.
    if (i.kind == MenuItem::Kind::Predefined && i.predefined == framework::PredefinedItem::Separator) {
      out.push_back(indent + "---");
      continue;
    }
    // An item without an id starts with the bar, so the edit submenu reads "|편집". A predefined
    // item shows its tag where the id would be.
    std::string line =
        indent + (i.kind == MenuItem::Kind::Predefined ? predefined_name(i.predefined) : i.id) + "|" + i.label;
    if (i.accelerator) line += " [" + *i.accelerator + "]";
    if (!i.enabled) line += " (off)";
    out.push_back(line);
    // The submenu's own line is already pushed, so parents precede their children. Each level adds
    // two spaces: find-next, two submenus deep, gets four.
    if (i.kind == MenuItem::Kind::Submenu) lines_of(i.items, indent + "  ", out);
  }
}
// No menu and a menu without items both give an empty vector, so a test checks the size before it
// indexes the result.
std::vector<std::string> lines_of(const std::optional<framework::Menu>& menu) {
  std::vector<std::string> out;
  if (menu) lines_of(menu->items, "", out);
  return out;
}

// Lists the entries directly under File's recent submenu. An empty result means the bar or the
// submenu is absent, because a submenu without tasks still yields its placeholder line
// "file-recent-empty|없음 (off)".
std::vector<std::string> file_recent(const std::optional<framework::Menu>& bar) {
  std::vector<std::string> out;
  if (!bar) return out;
  if (const auto* recent = framework::find_menu_item(*bar, "file-recent"))
    for (const auto& i : recent->items) out.push_back(i.id + "|" + i.label + (i.enabled ? "" : " (off)"));
  return out;
}

// Builds n tasks with paths /tasks/0 upwards. Only index 1 is running, so menus mark that one with
// "● ", and a list of one task has none running.
Json recent_tasks(int n) {
  Json out = Json::array();
  for (int i = 0; i < n; ++i)
    out.push_back(
        {{"title", "작업 " + std::to_string(i)}, {"path", "/tasks/" + std::to_string(i)}, {"running", i == 1}});
  return out;
}

class TrayTest : public ::testing::Test {
 protected:
  void start(std::string settings = "{}") {
    // The stream below does not create directories, so the folder has to exist first.
    fs::create_directories(app.home.config());
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the application starts.
    std::ofstream(app.home.config() / "settings.json") << settings;
    ASSERT_TRUE(app.start().ok()) << app.log();
    // A fatal assertion inside a helper returns only from that helper; this macro carries the
    // failure on, so `main` is not built after a failed wait.
    ASSERT_NO_FATAL_FAILURE(restored());
    ASSERT_TRUE(
        framework::WindowBuilder(*app.app, "main", framework::WebviewUrl::url("vantu://localhost/home")).build().ok());
    app.backend->pump();
  }
  // No saved sign-in: the start-up restore returns to set-up. Let it finish before the test builds `main`.
  void restored() {
    // The flag is polled while the backend keeps pumping, because the restore finishes on its own
    // schedule and not inside app.start().
    ASSERT_TRUE(app.backend->pump_until([&] { return !app.app->state<console::ConsoleState>().restoring.load(); }));
    app.settle();
  }
  // Wraps the value under the command's "feed" argument and returns the reply whether resolved or
  // rejected. The pump comes before the return, so callers can look at the tray, dock and menu bar
  // at once.
  CallResult feed(Json feed) {
    auto r = app.backend->call("main", "host_tray_update", Json{{"feed", std::move(feed)}});
    app.backend->pump();
    return r;
  }
  // Returns a copy, so a saved result stays a snapshot across later feeds. The record is
  // dereferenced unchecked: do not call this once the "vantu" tray has been removed.
  framework::plugins::FakeTrays::Record tray() { return *app.trays->record("vantu"); }
  std::vector<std::string> tray_menu() { return lines_of(tray().options.menu); }
  // Counts log lines that contain the text, not occurrences: a line holding it twice adds one. A
  // shorter text matches more lines, as with "console action " against one named action.
  std::size_t count(const std::string& part) const {
    std::size_t n = 0;
    for (const auto& line : app.lines()) n += line.find(part) != std::string::npos;
    return n;
  }

  // The filter enables debug output for vantu_desktop; count() searches the lines captured here.
  StartupApp app{"vantu_desktop=debug"};
};

TEST_F(TrayTest, AFeedShowsInTheTrayTheDockAndTheFileMenu) {
  start();
  // Two inputs exceed what is shown: progress 150 reaches the dock as 1.0, and of the eight tasks
  // the tray, the dock and the File menu each show the first five.
  CallResult r = feed({{"running", 2}, {"awaiting", 1}, {"progress", 150}, {"recent", recent_tasks(8)}});
  ASSERT_EQ(r.state, CallResult::State::Resolved) << r.error;
  EXPECT_EQ(r.value, Json(nullptr));
  // The number after the dot is the running count and the one after 답 is the waiting count; the
  // tooltip and the status line spell both out.
  EXPECT_EQ(tray().options.title, "● 2 · 답 1");
  EXPECT_EQ(tray().options.tooltip, "vantu — 실행 중 2 · 내 답을 기다림 1");
  EXPECT_EQ(tray_menu(), (std::vector<std::string>{"tray-status|실행 중 2 · 내 답을 기다림 1 (off)",
                                                   "---",
                                                   "open|vantu 열기",
                                                   "tray-mini|작은 창으로 열기",
                                                   "new-task|새 작업",
                                                   "capture|화면 캡처해 맡기기",
                                                   "capture-full|화면 전체 캡처해 맡기기",
                                                   "selection|고른 글로 맡기기",
                                                   "screen-text|화면 글자 가져오기",
                                                   "---",
                                                   "|최근 작업",
                                                   "  recent:0|작업 0",
                                                   "  recent:1|● 작업 1",
                                                   "  recent:2|작업 2",
                                                   "  recent:3|작업 3",
                                                   "  recent:4|작업 4",
                                                   "---",
                                                   "settings|설정…",
                                                   "---",
                                                   "quit|vantu 종료"}));
  // The badge is the waiting count, 1, not the 2 running. Comparing the whole history also shows
  // that start-up set no badge before this feed.
  EXPECT_EQ(app.dock->badges(), std::vector<std::optional<std::uint32_t>>{1u});
  EXPECT_EQ(app.dock->progress(), std::vector<std::optional<double>>{1.0});
  ASSERT_FALSE(app.dock->quick_lists().empty());
  EXPECT_EQ(app.dock->quick_lists().back().size(), 10u) << "two fixed, a separator, five tasks, a separator, settings";
  EXPECT_EQ(file_recent(app.backend->app_menu()),
            (std::vector<std::string>{"recent:0|작업 0", "recent:1|● 작업 1", "recent:2|작업 2", "recent:3|작업 3",
                                      "recent:4|작업 4"}));
  // Index 4 is the last of the five tasks kept; index 5 has no path although the feed carried
  // eight.
  EXPECT_EQ(tray::recent_task_path(*app.app, 4), "/tasks/4");
  EXPECT_EQ(tray::recent_task_path(*app.app, 5), std::nullopt);

  // A bad feed is refused before anything changes.
  const auto before = tray();
  // 300 does not fit the 8-bit percentage that dock::set_progress takes, so the feed is refused,
  // while 150 above fits and is capped.
  CallResult bad = feed({{"progress", 300}});
  ASSERT_EQ(bad.state, CallResult::State::Rejected);
  EXPECT_NE(bad.error.find("feed"), std::string::npos) << bad.error;
  EXPECT_EQ(tray().options.title, before.options.title);
  EXPECT_EQ(tray().options.menu->items.size(), before.options.menu->items.size());
  // The history did not grow, so the refused feed never reached the badge.
  EXPECT_EQ(app.dock->badges().size(), 1u);
  EXPECT_EQ(tray::recent_task_path(*app.app, 0), "/tasks/0");

  // Only answers waiting: the title and the badge say so; the progress bar goes.
  ASSERT_EQ(feed({{"awaiting", 3}}).state, CallResult::State::Resolved);
  // A feed replaces the previous one instead of merging with it: the omitted running count drops
  // the dot part of the title, and the omitted task list empties the File submenu below.
  EXPECT_EQ(tray().options.title, "답 3");
  EXPECT_EQ(app.dock->badges().back(), 3u);
  // An empty optional in the history is a recorded call that clears the bar, unlike a call that
  // was never made.
  EXPECT_EQ(app.dock->progress().back(), std::nullopt);
  EXPECT_EQ(file_recent(app.backend->app_menu()), std::vector<std::string>{"file-recent-empty|없음 (off)"});
}

TEST_F(TrayTest, TheOutboxLinesAndAnEmptyFeed) {
  start();
  ASSERT_EQ(feed(Json::object()).state, CallResult::State::Resolved);
  // With nothing running or waiting the title is unset, not an empty string.
  EXPECT_EQ(tray().options.title, std::nullopt);
  EXPECT_EQ(tray().options.tooltip, "vantu");
  const auto empty = tray_menu();
  ASSERT_FALSE(empty.empty());
  // Without counts there is no status line and no separator after it, so the open item moves to
  // the top.
  EXPECT_EQ(empty.front(), "open|vantu 열기");
  // The tray drops the whole recent submenu when there are no tasks, whereas the File menu keeps
  // its submenu with a placeholder.
  EXPECT_EQ(std::count(empty.begin(), empty.end(), "|최근 작업"), 0);

  // Two items due now (one without a time, one past) and one tomorrow; the clock says 07:13 in a zone nine hours
  // east of UTC on 11-15.
  const std::uint64_t now = unix_seconds(app.clock.wall());
  std::vector<outbox::Item> items(3);
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i].id = "o00000000000" + std::to_string(i);
    items[i].text = "t";
    items[i].created_at = now;
  }
  // Item 0 keeps no due time and counts as due, as does this one ten seconds in the past. The
  // third lies exactly one day ahead, which gives the same 07:13 on the next day.
  items[1].due_at = now - 10;
  items[2].due_at = now + 86400;
  ASSERT_TRUE(outbox::save_outbox(app.home.data(), items).ok());
  // The items were written straight to disk, so the tray has to be told to look again. No new feed
  // is sent; the empty one stays in force.
  tray::refresh(*app.app);
  app.backend->pump();
  const auto menu = tray_menu();
  ASSERT_GE(menu.size(), 3u);
  EXPECT_EQ(menu[0], "tray-outbox|보내기 대기열 2 — 연결되면 보내요");
  EXPECT_EQ(menu[1], "tray-outbox-scheduled|예약한 작업 1 — 다음 11-16 07:13");
  EXPECT_EQ(menu[2], "---");
  EXPECT_EQ(tray().options.tooltip, "vantu — 보내기 대기열 2 · 예약 1");
}

// Start-up builds the tray without reading the outbox; the delivery task's first look shows what an earlier run
// left queued.
TEST_F(TrayTest, AQueueLeftByAnEarlierRunShowsOnceTheDeliveryTaskLooked) {
  // The queue is saved before start(), so it is on disk when the application comes up. Neither
  // item has a due time, so both count as due.
  std::vector<outbox::Item> items(2);
  for (std::size_t i = 0; i < items.size(); ++i) {
    items[i].id = "o00000000000" + std::to_string(i);
    items[i].text = "t";
    items[i].created_at = 1'700'000'000;
  }
  ASSERT_TRUE(outbox::save_outbox(app.home.data(), items).ok());
  start();
  // The test does not control when the delivery task first looks, so it polls the menu for up to
  // 30 seconds instead of asserting right after start().
  ASSERT_TRUE(app.backend->pump_until(
      [&] {
        const auto menu = tray_menu();
        return !menu.empty() && menu.front() == "tray-outbox|보내기 대기열 2 — 연결되면 보내요";
      },
      std::chrono::seconds(30)))
      << ::testing::PrintToString(tray_menu());
}

TEST_F(TrayTest, AFailingTrayAndAMissingIconChangeNothingFurther) {
  start();
  // Sets the state the failures below must leave alone: badge 1 and one stored task.
  ASSERT_EQ(feed({{"awaiting", 1}, {"recent", recent_tasks(1)}}).state, CallResult::State::Resolved);
  const auto quick_lists = app.dock->quick_lists().size();

  // The failure hits the next SetTitle. The feed below changes the waiting count from 1 to 2, so
  // its title goes from 답 1 to 답 2.
  app.trays->fail_next(framework::plugins::FakeTrays::Op::SetTitle, "the tray host went away");
  CallResult failed = feed({{"awaiting", 2}, {"recent", recent_tasks(3)}});
  ASSERT_EQ(failed.state, CallResult::State::Rejected);
  EXPECT_EQ(failed.error, "the tray host went away");
  // The tray is updated before the dock, the stored feed and the File menu; its error ends the
  // command, so these three keep the previous feed.
  EXPECT_EQ(app.dock->badges(), std::vector<std::optional<std::uint32_t>>{1u});
  EXPECT_EQ(app.dock->quick_lists().size(), quick_lists);
  EXPECT_EQ(tray::recent_task_path(*app.app, 1), std::nullopt) << "the stored feed is the previous one";
  EXPECT_EQ(file_recent(app.backend->app_menu()).size(), 1u);

  ASSERT_TRUE(app.trays->remove("vantu").ok());
  CallResult missing = feed({{"awaiting", 5}, {"recent", recent_tasks(3)}});
  // A missing tray is not an error, unlike a failing one: the call resolves, yet the badge does
  // not become 5 and the three tasks are not stored.
  ASSERT_EQ(missing.state, CallResult::State::Resolved) << missing.error;
  EXPECT_EQ(app.dock->badges().size(), 1u);
  EXPECT_EQ(tray::recent_task_path(*app.app, 1), std::nullopt) << "nothing stored";
}

TEST_F(TrayTest, TheDocksChoicesAndItsProgressMemory) {
  // Without `main` a value is not handed on, and not remembered either.
  ASSERT_TRUE(app.start().ok()) << app.log();
  ASSERT_NO_FATAL_FAILURE(restored());
  // This 50 must leave no trace. If it were remembered, the first 50 sent after `main` exists
  // would be dropped as a repeat and 0.5 would be missing from the history.
  dock::set_progress(*app.app, 50);
  EXPECT_TRUE(app.dock->progress().empty());
  ASSERT_TRUE(
      framework::WindowBuilder(*app.app, "main", framework::WebviewUrl::url("vantu://localhost/home")).build().ok());
  for (std::optional<std::uint8_t> p :
       {std::optional<std::uint8_t>(50), std::optional<std::uint8_t>(50), std::optional<std::uint8_t>(),
        std::optional<std::uint8_t>(), std::optional<std::uint8_t>(150)})
    dock::set_progress(*app.app, p);
  // Five calls give three entries, since a value equal to the last one is not sent again: 50, 50,
  // none, none, 150 become 0.5, cleared, 1.0.
  EXPECT_EQ(app.dock->progress(), (std::vector<std::optional<double>>{0.5, std::nullopt, 1.0}));

  ASSERT_EQ(feed({{"recent", recent_tasks(2)}}).state, CallResult::State::Resolved);
  const std::size_t actions = count("console action ");
  // Choices are numbered without the separators: 0 new task, 1 capture, 2 and 3 the two tasks, 4
  // settings. A feed with more tasks moves settings further down.
  dock::perform(*app.app, 3);  // the second task
  app.backend->pump();
  EXPECT_EQ(count("console action action=\"navigate\""), 1u) << app.log();
  EXPECT_EQ(app.backend->page_loads().back(),
            (std::pair<std::string, std::string>{"main", "vantu://localhost/tasks/1"}));
  dock::perform(*app.app, 4);  // settings
  EXPECT_EQ(count("console action action=\"settings\""), 1u);
  dock::perform(*app.app, 0);  // new task
  EXPECT_EQ(count("console action action=\"new-task\""), 1u);
  dock::perform(*app.app, 1);  // capture: no console action
  // With two tasks the last choice is 4, so 5 is just past the end; 99 and -1 are ignored in the
  // same way.
  dock::perform(*app.app, 5);
  dock::perform(*app.app, 99);
  dock::perform(*app.app, -1);
  EXPECT_EQ(count("console action "), actions + 3);
}

TEST_F(TrayTest, TheDoneSoundHearsThePreviousAndTheNewTasks) {
  start(R"({"doneSound": "Glass"})");
  // `main` has the focus, so the test also shows that the sound plays while the user is in the
  // window.
  app.backend->user_focus("main", true);
  app.backend->pump();
  ASSERT_EQ(
      feed({{"running", 1}, {"recent", Json::array({{{"title", "A"}, {"path", "/a"}, {"running", true}}})}}).state,
      CallResult::State::Resolved);
  // A task first seen running is not a finished one, so nothing plays yet.
  EXPECT_TRUE(app.sounds->played().empty());
  // The same path goes from running to not running between two feeds, which needs the earlier feed
  // still at hand when the new one arrives. The sound plays once, under the name from the
  // settings.
  ASSERT_EQ(feed({{"recent", Json::array({{{"title", "A"}, {"path", "/a"}, {"running", false}}})}}).state,
            CallResult::State::Resolved);
  EXPECT_EQ(app.sounds->played(), std::vector<std::string>{"Glass"});
}

TEST_F(TrayTest, TheMenuBar) {
  start();
  // The order, ids, labels and shortcuts are all part of the comparison, so a change to the menu
  // bar has to be made here too. No feed has been sent, so the recent submenu holds its disabled
  // placeholder.
  const std::vector<std::string> want = {
      "|vantu",
      "  <about>|vantu 정보",
      "  ---",
      "  settings|설정… [CmdOrCtrl+,]",
      "  ---",
      "  app-update|앱 업데이트 확인…",
      "  console-update|콘솔 업데이트 확인…",
      "  permissions|권한 보기…",
      "  open-config|설정 폴더 열기",
      "  ---",
      "  gadget:open|vantu 가젯",
      "  ---",
      "  logout|로그아웃",
      "  ---",
      "  <hide>|vantu 가리기",
      "  ---",
      "  <quit>|vantu 종료",
      "file-menu|파일",
      "  new-task|새 작업 [CmdOrCtrl+N]",
      "  ---",
      "  file-recent|최근 작업",
      "    file-recent-empty|없음 (off)",
      "  ---",
      "  file-restore-last|마지막으로 고친 파일 되돌리기…",
      "|편집",
      "  <undo>|실행 취소",
      "  <redo>|실행 복귀",
      "  ---",
      "  <cut>|오려두기",
      "  <copy>|복사하기",
      "  <paste>|붙여넣기",
      "  <select-all>|전체 선택",
      "  ---",
      "  search|검색 [CmdOrCtrl+F]",
      "  |찾기",
      "    find-in-page|페이지에서 찾기… [CmdOrCtrl+Alt+F]",
      "    find-next|다음 찾기 [CmdOrCtrl+G]",
      "    find-previous|이전 찾기 [CmdOrCtrl+Shift+G]",
      "|보기",
      "  reload|새로고침 [CmdOrCtrl+R]",
      "  ---",
      "  zoom-in|확대 [CmdOrCtrl+=]",
      "  zoom-out|축소 [CmdOrCtrl+-]",
      "  zoom-reset|실제 크기 [CmdOrCtrl+0]",
      "  ---",
      "  <fullscreen>|전체 화면",
      "|윈도우",
      "  <minimize>|최소화",
      "  <maximize>|확대/축소",
      "  ---",
      "  <close>|창 닫기",
      "  ---",
      "  mini|작은 창으로 띄우기 [CmdOrCtrl+Shift+M]",
      "  mini-another|새 작은 창으로 띄우기 [CmdOrCtrl+Alt+N]",
      "|도움말",
      "  help-shortcuts|키보드 단축키 [CmdOrCtrl+/]",
      "  ---",
      "  view-logs|로그 보기",
      "  open-logs|로그 폴더 열기",
      "  export-diagnostics|진단 정보 내보내기…",
  };
  EXPECT_EQ(lines_of(app.backend->app_menu()), want);

  ASSERT_EQ(feed({{"recent", recent_tasks(3)}}).state, CallResult::State::Resolved);
  EXPECT_EQ(file_recent(app.backend->app_menu()),
            (std::vector<std::string>{"recent:0|작업 0", "recent:1|● 작업 1", "recent:2|작업 2"}));
  // An explicit empty list brings the placeholder back after tasks were shown, so the submenu is
  // never left without a line.
  ASSERT_EQ(feed({{"recent", Json::array()}}).state, CallResult::State::Resolved);
  EXPECT_EQ(file_recent(app.backend->app_menu()), std::vector<std::string>{"file-recent-empty|없음 (off)"});
}

}  // namespace
}  // namespace vantu::testing
