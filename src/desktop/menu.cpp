// The menu bar as data, File › 최근 작업, and what each menu item does (the long actions are in menu_tasks.cpp).
#include "src/desktop/menu.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "base/log.hpp"
#include "base/paths.hpp"
#include "framework/app.hpp"
#include "framework/context.hpp"
#include "framework/plugins/plugins.hpp"
#include "platform/file_manager.hpp"
#include "platform/opener.hpp"
#include "src/app/state.hpp"
#include "src/capture/capture.hpp"
#include "src/capture/ocr.hpp"
#include "src/capture/permissions.hpp"
#include "src/capture/selection.hpp"
#include "src/console/diagnostics.hpp"
#include "src/console/mini.hpp"
#include "src/console/windows.hpp"
#include "src/desktop/find.hpp"
#include "src/desktop/gadget.hpp"
#include "src/desktop/services.hpp"
#include "src/desktop/shortcuts.hpp"

namespace vantu::menu {
namespace {

constexpr std::string_view kTarget = "vantu_desktop::menu";

using framework::MenuItem;
using framework::PredefinedItem;
using Kind = MenuItem::Kind;

// The id is what handle_menu_event later receives and compares, so it has to match an entry of
// kActions exactly for a click to do anything.
MenuItem item(std::string id, std::string label, std::optional<std::string> accelerator = std::nullopt) {
  return MenuItem::normal(std::move(id), std::move(label), std::move(accelerator));
}
MenuItem predefined(PredefinedItem p, std::string label) { return MenuItem::predefined_item(p, std::move(label)); }
MenuItem separator() { return MenuItem::separator(); }

// The placeholder's id does not begin with "recent:", so it can never be taken for a task entry.
MenuItem empty_recent() {
  MenuItem none = item("file-recent-empty", "없음");
  none.enabled = false;
  return none;
}

// Searches depth first and returns a pointer into the given vectors, which is good only until the
// vector holding the item is changed.
MenuItem* find_submenu(std::vector<MenuItem>& items, std::string_view id) {
  for (auto& i : items) {
    // An id that belongs to something other than a submenu ends the search at this level with
    // null.
    if (i.id == id) return i.kind == Kind::Submenu ? &i : nullptr;
    if (i.kind == Kind::Submenu)
      if (MenuItem* found = find_submenu(i.items, id)) return found;
  }
  return nullptr;
}

}  // namespace

// Builds the bar from scratch with the recent list empty; recent_submenu fills that in later.
// Ordinary items act through their ids in kActions, while the predefined ones have no entry there.
Result<framework::Menu> build_app_menu(framework::App& app) {
  framework::Menu bar;
  MenuItem about = predefined(PredefinedItem::About, "vantu 정보");
  about.about = framework::AboutInfo{"vantu", app.context().version};
  bar.items.push_back(MenuItem::submenu(
      "vantu",
      {std::move(about), separator(), item("settings", "설정…", "CmdOrCtrl+,"), separator(),
       item("app-update", "앱 업데이트 확인…"), item("console-update", "콘솔 업데이트 확인…"),
       item("permissions", "권한 보기…"), item("open-config", "설정 폴더 열기"), separator(),
       // The gadget's way in where no panel shows its item.
       item(std::string(gadget::kOpenItem), "vantu 가젯"), separator(), item("logout", "로그아웃"), separator(),
       // No services menu, and other applications' windows are not ours to hide or show on this desktop:
       // those items are left out rather than shown disabled.
       predefined(PredefinedItem::Hide, "vantu 가리기"), separator(), predefined(PredefinedItem::Quit, "vantu 종료")}));
  // The ids "file-menu" and "file-recent" are how rewrite_recent finds its way back to this list.
  // Renaming either would make it return success without changing anything.
  bar.items.push_back(MenuItem::submenu("파일",
                                        {item("new-task", "새 작업", "CmdOrCtrl+N"), separator(),
                                         MenuItem::submenu("최근 작업", {empty_recent()}, "file-recent"), separator(),
                                         item("file-restore-last", "마지막으로 고친 파일 되돌리기…")},
                                        "file-menu"));
  bar.items.push_back(MenuItem::submenu(
      "편집", {predefined(PredefinedItem::Undo, "실행 취소"), predefined(PredefinedItem::Redo, "실행 복귀"),
               separator(), predefined(PredefinedItem::Cut, "오려두기"), predefined(PredefinedItem::Copy, "복사하기"),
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
      "도움말", {item("help-shortcuts", "키보드 단축키", "CmdOrCtrl+/"), separator(), item("view-logs", "로그 보기"),
                 item("open-logs", "로그 폴더 열기"), item("export-diagnostics", "진단 정보 내보내기…")}));
  // This desktop has no windows or help menu to register the last two submenus as.
  return bar;
}

// Edits `bar` in place and does not install it; recent_submenu does that.
Status rewrite_recent(framework::Menu& bar, const std::vector<tray::RecentTask>& tasks,
                      const std::function<Status(std::string_view step)>& step) {
  MenuItem* file = find_submenu(bar.items, "file-menu");
  if (file == nullptr) return {};
  MenuItem* recent = nullptr;
  for (auto& i : file->items)
    if (i.id == "file-recent" && i.kind == Kind::Submenu) recent = &i;
  if (recent == nullptr) return {};
  // An empty `step` would throw if called, so its absence is turned into permission for every
  // change.
  auto allowed = [&step](std::string_view what) -> Status { return step ? step(what) : Status{}; };
  // Everything old goes before anything new is added. If `step` refuses the second removal of
  // three entries, two old ones remain and no new one appears.
  while (!recent->items.empty()) {
    if (auto st = allowed("remove"); !st) return st;
    recent->items.erase(recent->items.begin());
  }
  if (tasks.empty()) {
    if (auto st = allowed("append"); !st) return st;
    recent->items.push_back(empty_recent());
    return {};
  }
  // The id carries only the position, so the third task becomes "recent:2". A click looks the task
  // up by that number, which means the order here has to agree with the list behind
  // tray::recent_task_path.
  for (std::size_t i = 0; i < tasks.size(); ++i) {
    if (auto st = allowed("append"); !st) return st;
    recent->items.push_back(item("recent:" + std::to_string(i), tray::task_label(tasks[i])));
  }
  return {};
}

void recent_submenu(framework::App& app, const std::vector<tray::RecentTask>& tasks) {
  // Called from another thread, it runs itself again on the main thread. Capturing `tasks` by
  // reference is sound because this call waits for that run to end.
  if (!app.is_main_thread()) {
    app.run_on_main_sync([&] { recent_submenu(app, tasks); });
    return;
  }
  auto bar = app.menu();
  if (!bar) return;
  const Status st = rewrite_recent(*bar, tasks);
  // The bar is installed even when the rewrite stopped early, so the menu shows the steps that
  // were done; the failure is logged afterwards.
  app.set_menu(std::move(*bar));
  if (!st) log::debug(kTarget, "file › recent: " + st.error().text());
}

namespace {

// Shared by the tray items with a fixed page and by the recent tasks, whose path is looked up at
// the click.
void navigate(framework::App& app, std::string path) {
  windows::send_console_action(app, windows::action::Navigate{std::move(path)});
}

// Work that may wait on the desktop (an opener, a dialog's answer, the network) leaves the main thread.
void off_main(framework::App& app, std::function<void(framework::App&)> work) {
  // The task owns `work` but refers to `app`, so the application has to outlive whatever is still
  // running on the pool.
  app.spawn_blocking([&app, work = std::move(work)] { work(app); });
}

// Gives the call the void signature off_main expects, and logs the failure since nobody is left to
// receive it.
void open_log_dir_logged(framework::App& app) {
  if (auto st = diagnostics::open_log_dir(app); !st) log::warn(kTarget, "failed to open log dir: " + st.error().text());
}

using Action = void (*)(framework::App&);

// The action is a plain function pointer, so a table entry can be a free function or a lambda
// without captures. Whatever an action needs it has to fetch from the application.
struct Entry {
  std::string_view id;
  Action action;
};

// The items every menu may send, compared whole and case-sensitively.
const std::array<Entry, 35> kActions{{
    {"open", [](framework::App& app) { windows::show_main_window(app); }},
    {"quit", [](framework::App& app) { app.exit(0); }},
    {"settings", [](framework::App& app) { windows::send_console_action(app, windows::action::Settings{}); }},
    {"new-task", [](framework::App& app) { windows::send_console_action(app, windows::action::NewTask{}); }},
    {"search", [](framework::App& app) { windows::send_console_action(app, windows::action::Search{}); }},
    {"tray-outbox", [](framework::App& app) { navigate(app, "/me/settings?tab=computer"); }},
    {"tray-outbox-scheduled", [](framework::App& app) { navigate(app, "/me/settings?tab=computer"); }},
    {"tray-credits", [](framework::App& app) { navigate(app, "/me/billing"); }},
    {"mini", [](framework::App& app) { mini::pop_out_main(app); }},
    {"tray-mini", [](framework::App& app) { mini::open_from_tray(app); }},
    {"mini-another", [](framework::App& app) { mini::open_another(app); }},
    {"reload",
     [](framework::App& app) {
       // Without a main window the click does nothing, and a failed reload is dropped.
       if (auto main = app.get_window(windows::kMainLabel)) (void)main->reload();
     }},
    {"zoom-in", zoom_in},
    {"zoom-out", zoom_out},
    {"zoom-reset", zoom_reset},
    {"capture", [](framework::App& app) { capture::spawn_capture(app, false); }},
    {"capture-full", [](framework::App& app) { capture::spawn_capture(app, true); }},
    {"selection", [](framework::App& app) { selection::spawn_capture(app); }},
    {"screen-text", [](framework::App& app) { ocr::spawn_capture_text(app); }},
    {"permissions", [](framework::App& app) { off_main(app, permissions::summary_dialog); }},
    {"open-config", [](framework::App& app) { off_main(app, open_config_dir); }},
    {"view-logs", [](framework::App& app) { off_main(app, open_log_viewer); }},
    {"open-logs", [](framework::App& app) { off_main(app, open_log_dir_logged); }},
    {"help-shortcuts", show_shortcuts},
    {"file-restore-last", restore_last_file},
    {"find-in-page", [](framework::App& app) { find::run(app, "open()"); }},
    {"find-next", [](framework::App& app) { find::run(app, "next(1)"); }},
    {"find-previous", [](framework::App& app) { find::run(app, "next(-1)"); }},
    {"app-update",
     [](framework::App& app) { off_main(app, [](framework::App& a) { check_app_update(a, default_task_ops()); }); }},
    {"console-update",
     [](framework::App& app) {
       // off_main passes only the application, so this inner lambda supplies the second argument;
       // the operations are therefore built on the worker thread.
       off_main(app, [](framework::App& a) { check_console_update(a, default_task_ops()); });
     }},
    {"export-diagnostics",
     [](framework::App& app) { off_main(app, [](framework::App& a) { export_diagnostics(a, default_task_ops()); }); }},
    {"logout", [](framework::App& app) { off_main(app, logout); }},
    {gadget::kSettingsItem, [](framework::App& app) { bridge::open_gadget_panel(app); }},
    {gadget::kOpenItem, gadget::open_window},
    // It saves the settings and waits for the main thread to take the item away.
    {gadget::kHideItem, [](framework::App& app) { off_main(app, gadget::hide_menu_bar_thread); }},
}};

// Includes the colon, so only ids written by rewrite_recent's pattern match and
// "file-recent-empty" does not.
constexpr std::string_view kRecentPrefix = "recent:";

// Serves three places that have to agree: the button label in restore_question, the requester
// handed to the restore dialog, and the name last_edited skips. If they differed, a copy kept by a
// restore could be offered as an edit.
constexpr std::string_view kRestoreRequester = "되돌리기";

}  // namespace

// Tries the fixed table first and stops at the first equal id. Only then is the id read as a
// recent task, since those ids vary with the position and cannot be listed.
void handle_menu_event(framework::App& app, const framework::MenuEvent& event) {
  const std::string_view id = event.id;
  for (const auto& entry : kActions) {
    if (entry.id == id) {
      entry.action(app);
      return;
    }
  }
  // Other "gadget:" ids are ignored, as is anything unknown.
  if (id.starts_with(kRecentPrefix)) {
    // A malformed number or a position without a task ends quietly, which covers a click on an
    // entry whose task has since gone from the list.
    const auto index = parse_recent_index(id.substr(kRecentPrefix.size()));
    if (!index) return;
    if (auto path = tray::recent_task_path(app, *index)) navigate(app, std::move(*path));
  }
}

// Accepts "7", "+7" and "007" as 7. An empty text, "+" alone, "++7", "-1" and "7 " all give none,
// because after one optional plus every character has to be a digit.
std::optional<std::size_t> parse_recent_index(std::string_view rest) {
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::size_t value = 0;
  constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
  for (char c : rest) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::size_t>(c - '0');
    // Tests before multiplying, since size_t would wrap silently. With 64 bits the maximum ends in
    // 5: after 1844674407370955161 a digit 5 still fits, but for a digit 6 the limit drops to
    // 1844674407370955160 and the text is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// ---- zoom ----

double next_zoom(double factor, ZoomStep step) {
  switch (step) {
    case ZoomStep::Reset: return 1.0;
    // The bound is applied before rounding, so 3.0 stays 3.0 on a further step in, just as 0.5
    // stays 0.5 on a step out.
    case ZoomStep::In: factor = std::min(factor + 0.1, kZoomMax); break;
    case ZoomStep::Out: factor = std::max(factor - 0.1, kZoomMin); break;
  }
  // std::round takes halves away from zero; the division makes the nearest double of one decimal.
  return std::round(factor * 10) / 10;
}

// The window is looked up before the factor is touched, so the stored value does not run ahead
// while there is nothing to zoom. A failed set_zoom is ignored and the new factor stays stored.
void zoom(framework::App& app, ZoomStep step) {
  auto main = app.get_window(windows::kMainLabel);
  if (!main) return;
  auto& z = app.state<Zoom>();
  // Held through set_zoom as well, so concurrent steps reach the window in the order they were
  // stored.
  std::lock_guard lock(z.mu);
  z.factor = next_zoom(z.factor, step);
  (void)main->set_zoom(z.factor);
}

// These three exist to fit the Action signature, which lets kActions point at them directly.
void zoom_in(framework::App& app) { zoom(app, ZoomStep::In); }
void zoom_out(framework::App& app) { zoom(app, ZoomStep::Out); }
void zoom_reset(framework::App& app) { zoom(app, ZoomStep::Reset); }

// ---- shortcuts ----

std::string shortcuts_text(const state::Settings& settings) {
  using shortcuts::KeySet;
  // Builds two lists of lines made of two spaces, the chord, a tab and the name: first the chords
  // that work anywhere, taken from the settings, then those inside the window.
  std::string out = "어디서나\n";
  for (const auto action : shortcuts::kActions) {
    const auto chord = state::shortcut_for(action, settings);
    // The clipboard chord is shown as off when its palette switch is off, even if a chord is
    // stored. A missing chord also counts as off, so `*chord` below is read only when there is
    // one.
    const bool off = !chord || (action == state::ShortcutAction::Clipboard && !settings.gadget.palette.clipboard);
    out += "  ";
    out += off ? std::string("끔") : shortcuts::display_label(*chord, KeySet::Words);
    out += '\t';
    out += shortcuts::display_name(action);
    out += '\n';
  }
  out += "\nvantu 창 안\n";
  // These rows come from a table of their own and not from the built menu, so an accelerator
  // changed in build_app_menu does not change this text by itself.
  for (const auto& row : shortcuts::kMenuChords) {
    out += "  ";
    out += shortcuts::display_label(row.chord, KeySet::Words);
    out += '\t';
    out += row.name;
    out += '\n';
  }
  out +=
      "\n명령 창 · 빠른 실행 안에서는 Ctrl 키를 누르고 있으면 그 자리의 단축키가 보여요.\n"
      "어디서나 단축키는 설정 › 이 컴퓨터에서 바꿔요.";
  return out;
}

void show_shortcuts(framework::App& app) {
  auto* plugin = app.plugin<framework::plugins::DialogPlugin>();
  if (plugin == nullptr) return;
  const std::string text = shortcuts_text(state::settings_snapshot(app.state<state::AppState>()));
  // The callback is empty because the dialog asks nothing; the click handler returns without
  // waiting for it to close.
  plugin->dialogs().message(framework::MessageKind::Info, "키보드 단축키", text, {}, {}, [](bool) {});
}

// ---- the last edited file ----

std::optional<versions::Version> last_edited(const std::vector<versions::Version>& newest_first) {
  // The first match is the answer only because the list is newest first. With requesters "되돌리기",
  // "A", "B" it returns A's version; if restores are all there is, it returns none.
  for (const auto& v : newest_first)
    if (v.requester != kRestoreRequester) return v;
  return std::nullopt;
}

// The restore keeps the current content first only up to versions::kMaxBackup; the question says so.
static_assert(versions::kMaxBackup == 10'485'760, "the restore question names the limit as 10MB");
framework::MessageDialog restore_question(const versions::Version& version, const TimeZone& zone) {
  // Stays empty when the time cannot be written, and the question then shows a blank after its
  // label instead of failing.
  std::string when;
  // Beyond year 9999 the local time cannot be written.
  if (version.saved_at <= 253'402'300'799ULL) {
    // The cast to a signed count cannot overflow here, because the check above has already bounded
    // the value.
    const SysSeconds at{std::chrono::seconds(static_cast<std::int64_t>(version.saved_at))};
    when = format_local(zone.to_local(at), "%m-%d %H:%M");
  }
  framework::MessageDialog d;
  d.title = "vantu — 고치기 전 버전";
  d.kind = framework::MessageKind::Warning;
  d.message = version.requester + " 이(가) 고치기 전으로 되돌릴까요?\n\n폴더: " + version.folder_name +
              "\n파일: " + version.path + "\n고친 때: " + when +
              "\n\n지금 내용도 보관해 두니 다시 되돌릴 수 있어요 (10MB 가 넘는 파일은 보관하지 않아요).";
  d.buttons = framework::MessageButtons::OkCancelCustom;
  d.ok_label = std::string(kRestoreRequester);
  d.cancel_label = "취소";
  return d;
}

// Only asks the question; the restore itself depends on the answer, which the dialog deals with
// after this function has returned.
void restore_last_file(framework::App& app) {
  const auto& state = app.state<state::AppState>();
  const auto version = last_edited(versions::list_versions(state.data_dir, std::nullopt, std::nullopt));
  if (!version) {
    show_message(app, framework::MessageKind::Info, "에이전트가 고친 파일이 아직 없어요.");
    return;
  }
  // A TimeZone registered with the application takes precedence over the system's zone, so the
  // time shown can be fixed from outside.
  const auto zone = app.try_state<TimeZone>();
  auto question = restore_question(*version, zone ? *zone : *system_time_zone());
  // The id of the version described in the question goes along with it, so the answer concerns
  // that version even if a newer edit arrives while the dialog is open.
  versions::restore_last_dialog(app, std::move(question), version->id, std::string(kRestoreRequester));
}

// ---- folders ----

void open_log_viewer(framework::App& app) {
  // Tries the front log file, and falls back to the folder only when there are no files. If files
  // exist but no opener is registered, the result is an error and not the folder; all three paths
  // share the one warning at the end.
  const auto logs = diagnostics::recent_log_files(paths::log_dir());
  Status st;
  if (logs.empty()) {
    st = diagnostics::open_log_dir(app);
  } else if (auto opener = app.try_state<platform::Opener>()) {
    st = opener->open(services::file_url_of(logs.front()));
  } else {
    st = Error("no opener");
  }
  if (!st) log::warn(kTarget, "failed to open log viewer: " + st.error().text());
}

void open_config_dir(framework::App& app) {
  auto files = app.try_state<platform::FileManager>();
  // A missing file manager is turned into an error value, so it reaches the log the same way as a
  // failed open.
  const Status st =
      files ? files->open_folder(app.state<state::AppState>().config_dir) : Status(Error("no file manager"));
  if (!st) log::warn(kTarget, "failed to open config dir: " + st.error().text());
}

}  // namespace vantu::menu
