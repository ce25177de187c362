// The menu bar as data and File › 최근 작업. Menu choices are a stand-in still, but for the gadget item's two entries.
#include "src/desktop/menu.hpp"

#include <string>
#include <utility>

#include "base/log.hpp"
#include "framework/app.hpp"
#include "framework/context.hpp"
#include "src/desktop/gadget.hpp"

namespace vantu::menu {
namespace {

constexpr std::string_view kTarget = "vantu_desktop::menu";

using framework::MenuItem;
using framework::PredefinedItem;
using Kind = MenuItem::Kind;

MenuItem item(std::string id, std::string label, std::optional<std::string> accelerator = std::nullopt) {
  return MenuItem::normal(std::move(id), std::move(label), std::move(accelerator));
}
MenuItem predefined(PredefinedItem p, std::string label) { return MenuItem::predefined_item(p, std::move(label)); }
MenuItem separator() { return MenuItem::separator(); }

MenuItem empty_recent() {
  MenuItem none = item("file-recent-empty", "없음");
  none.enabled = false;
  return none;
}

MenuItem* find_submenu(std::vector<MenuItem>& items, std::string_view id) {
  for (auto& i : items) {
    if (i.id == id) return i.kind == Kind::Submenu ? &i : nullptr;
    if (i.kind == Kind::Submenu)
      if (MenuItem* found = find_submenu(i.items, id)) return found;
  }
  return nullptr;
}

}  // namespace

Result<framework::Menu> build_app_menu(framework::App& app) {
  framework::Menu bar;
  MenuItem about = predefined(PredefinedItem::About, "vantu 정보");
  about.about = framework::AboutInfo{"vantu", app.context().version};
  bar.items.push_back(MenuItem::submenu(
      "vantu", {std::move(about), separator(), item("settings", "설정…", "CmdOrCtrl+,"),
                separator(), item("app-update", "앱 업데이트 확인…"), item("console-update", "콘솔 업데이트 확인…"),
                item("permissions", "권한 보기…"), item("open-config", "설정 폴더 열기"), separator(),
                item("logout", "로그아웃"), separator(), predefined(PredefinedItem::Services, "서비스"), separator(),
                predefined(PredefinedItem::Hide, "vantu 가리기"), predefined(PredefinedItem::HideOthers, "기타 가리기"),
                predefined(PredefinedItem::ShowAll, "모두 보기"), separator(),
                predefined(PredefinedItem::Quit, "vantu 종료")}));
  bar.items.push_back(MenuItem::submenu(
      "파일",
      {item("new-task", "새 작업", "CmdOrCtrl+N"), separator(), MenuItem::submenu("최근 작업", {empty_recent()}, "file-recent"),
       separator(), item("file-restore-last", "마지막으로 고친 파일 되돌리기…")},
      "file-menu"));
  bar.items.push_back(MenuItem::submenu(
      "편집", {predefined(PredefinedItem::Undo, "실행 취소"), predefined(PredefinedItem::Redo, "실행 복귀"), separator(),
               predefined(PredefinedItem::Cut, "오려두기"), predefined(PredefinedItem::Copy, "복사하기"),
               predefined(PredefinedItem::Paste, "붙여넣기"), predefined(PredefinedItem::SelectAll, "전체 선택"),
               separator(), item("search", "검색", "CmdOrCtrl+F"),
               MenuItem::submenu("찾기", {item("find-in-page", "페이지에서 찾기…", "CmdOrCtrl+Alt+F"),
                                          item("find-next", "다음 찾기", "CmdOrCtrl+G"),
                                          item("find-previous", "이전 찾기", "CmdOrCtrl+Shift+G")})}));
  bar.items.push_back(MenuItem::submenu(
      "보기", {item("reload", "새로고침", "CmdOrCtrl+R"), separator(), item("zoom-in", "확대", "CmdOrCtrl+="),
               item("zoom-out", "축소", "CmdOrCtrl+-"), item("zoom-reset", "실제 크기", "CmdOrCtrl+0"), separator(),
               predefined(PredefinedItem::Fullscreen, "전체 화면")}));
  bar.items.push_back(MenuItem::submenu(
      "윈도우", {predefined(PredefinedItem::Minimize, "최소화"), predefined(PredefinedItem::Maximize, "확대/축소"),
                 separator(), predefined(PredefinedItem::CloseWindow, "창 닫기"), separator(),
                 item("mini", "작은 창으로 띄우기", "CmdOrCtrl+Shift+M"),
                 item("mini-another", "새 작은 창으로 띄우기", "CmdOrCtrl+Alt+N")}));
  bar.items.push_back(MenuItem::submenu(
      "도움말", {item("help-shortcuts", "키보드 단축키", "CmdOrCtrl+/"), separator(), item("view-logs", "로그 보기 (Console)"),
                 item("open-logs", "로그 폴더 열기"), item("export-diagnostics", "진단 정보 내보내기…")}));
  // This desktop has no windows or help menu to register the last two submenus as.
  return bar;
}

Status rewrite_recent(framework::Menu& bar, const std::vector<tray::RecentTask>& tasks,
                      const std::function<Status(std::string_view step)>& step) {
  MenuItem* file = find_submenu(bar.items, "file-menu");
  if (file == nullptr) return {};
  MenuItem* recent = nullptr;
  for (auto& i : file->items)
    if (i.id == "file-recent" && i.kind == Kind::Submenu) recent = &i;
  if (recent == nullptr) return {};
  auto allowed = [&step](std::string_view what) -> Status { return step ? step(what) : Status{}; };
  while (!recent->items.empty()) {
    if (auto st = allowed("remove"); !st) return st;
    recent->items.erase(recent->items.begin());
  }
  if (tasks.empty()) {
    if (auto st = allowed("append"); !st) return st;
    recent->items.push_back(empty_recent());
    return {};
  }
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    if (auto st = allowed("append"); !st) return st;
    recent->items.push_back(item("recent:" + std::to_string(i), tray::task_label(tasks[i])));
  }
  return {};
}

void recent_submenu(framework::App& app, const std::vector<tray::RecentTask>& tasks) {
  if (!app.is_main_thread()) {
    app.run_on_main_sync([&] { recent_submenu(app, tasks); });
    return;
  }
  auto bar = app.menu();
  if (!bar) return;
  const Status st = rewrite_recent(*bar, tasks);
  app.set_menu(std::move(*bar));
  if (!st) log::debug(kTarget, "file › recent: " + st.error().text());
}

void handle_menu_event(framework::App& app, const framework::MenuEvent& event) {
  if (event.id == gadget::kSettingsItem) {
    bridge::open_gadget_panel(app);
    return;
  }
  if (event.id == gadget::kHideItem) {
    // It saves the settings and waits for the main thread to take the item away.
    app.spawn_blocking([&app] { gadget::hide_menu_bar_thread(app); });
    return;
  }
  log::debug(kTarget, "menu event stand-in", {{"id", event.id}});
}

}  // namespace vantu::menu
