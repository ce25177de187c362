// The capture area's commands: the clipboard history, calls and their island, downloads, local folders and tools,
// file versions, permissions and the computer session.
#include <array>
#include <filesystem>
#include <system_error>

#include "framework/plugins/plugins.hpp"
#include "platform/file_manager.hpp"
#include "platform/pasteboard.hpp"
#include "src/app/state.hpp"
#include "src/capture/call.hpp"
#include "src/capture/clipboard.hpp"
#include "src/palette/palette_panel.hpp"
#include "src/capture/computer.hpp"
#include "src/capture/downloads.hpp"
#include "src/capture/files.hpp"
#include "src/capture/local.hpp"
#include "src/capture/module.hpp"
#include "src/capture/permissions.hpp"
#include "src/capture/versions.hpp"
#include "src/palette/palette.hpp"

namespace vantu::commands {

// Lets call.arg<call::ConsoleCallState>() read the console's report straight from the arguments.
// The specialization has to stand before the first handler that uses it, because a template may
// not be specialized after it was instantiated.
template <>
struct ArgValue<call::ConsoleCallState> {
  // A malformed report comes back as an error in the Result, which host_call_state returns before
  // anything is reported.
  static Result<call::ConsoleCallState> read(const Json& v) { return call::console_call_state_from_json(v); }
};

template <>
struct ArgValue<local::ToolKind> {
  // The reader takes a json::Node, so the raw value is wrapped here; an unknown kind fails before
  // host_local_tool_add opens a picker.
  static Result<local::ToolKind> read(const Json& v) { return local::read_tool_kind(json::Node(v)); }
};

}  // namespace vantu::commands

namespace vantu::capture {
namespace {

using commands::answer;
using commands::Bytes;
using commands::Call;
using commands::CommandEntry;
using commands::Json;
using commands::Kind;

// The returned pointer borrows from the plugin, so callers use it within the command and never
// delete it. A call without an application gets the same error as an application without the
// plugin.
Result<framework::plugins::Dialogs*> dialogs_of(Call& call) {
  auto* plugin = call.app() != nullptr ? call.app()->plugin<framework::plugins::DialogPlugin>() : nullptr;
  if (plugin == nullptr) return Error("no dialogs");
  return &plugin->dialogs();
}

// Gathers what the local folder and tool commands work on: the access state, the data folder and
// the application's clock. Either missing state ends the command with its own error.
Result<local::Place> place_of(Call& call) {
  auto access = call.state<local::LocalAccess>("state");
  if (!access) return access.error();
  auto state = call.state<state::AppState>("state");
  if (!state) return state.error();
  return local::Place{**access, (*state)->data_dir, call.app()->clock()};
}

Result<Json> host_local_status(Call& call) {
  auto state = call.state<state::AppState>("state");
  if (!state) return state.error();
  // Only the data folder is needed, so this asks for AppState alone and leaves place_of out.
  return local::status((*state)->data_dir);
}

// Blocking: it waits for the folder picker.
Result<Json> host_local_folder_add(Call& call) {
  // Place and dialogs are both resolved before the picker opens, so a missing state fails at once
  // and not after the user has chosen a folder.
  auto place = place_of(call);
  if (!place) return place.error();
  auto dialogs = dialogs_of(call);
  if (!dialogs) return dialogs.error();
  auto picked = (*dialogs)->pick_folder_blocking({});
  // Closing the picker is no failure: the page gets null, and only a connected folder comes back
  // as an object.
  if (!picked) return Json(nullptr);
  auto folder = local::connect_folder(*place, *picked);
  if (!folder) return folder.error();
  return local::to_json(*folder);
}

Result<Json> host_local_folder_remove(Call& call) {
  auto id = call.arg<std::string>("id");
  if (!id) return id.error();
  auto place = place_of(call);
  if (!place) return place.error();
  // The Result is tested inside the if, so its error can be returned while success answers null;
  // the removal and revocation commands here share this form.
  if (auto done = local::remove_folder(*place, *id); !done) return done.error();
  return Json(nullptr);
}

// Blocking: it waits for the file picker and then for the confirmation.
Result<Json> host_local_tool_add(Call& call) {
  // Arguments are read one by one and the first bad one is the error returned. All of them, the
  // place and the dialogs come before the picker, so the user is not asked for a file that could
  // not be used.
  auto kind = call.arg<local::ToolKind>("kind");
  if (!kind) return kind.error();
  auto name = call.arg<std::string>("name");
  if (!name) return name.error();
  // Two layers: the Result fails when the argument cannot be read, while the optional inside it is
  // empty when the page left the argument out.
  auto args = call.optional_arg<std::vector<std::string>>("args");
  if (!args) return args.error();
  auto folder_id = call.arg<std::string>("folderId");
  if (!folder_id) return folder_id.error();
  auto place = place_of(call);
  if (!place) return place.error();
  auto dialogs = dialogs_of(call);
  if (!dialogs) return dialogs.error();

  auto picked = (*dialogs)->pick_file_blocking(std::string(local::tool_picker_title(*kind)));
  // A closed picker ends here with null, before the confirmation is built or shown.
  if (!picked) return Json(nullptr);
  // Arguments left out become an empty list. The name, list and folder id are moved into the
  // request, so the locals must not be read after this.
  local::ToolRequest request{*kind, *picked, std::move(*name), std::move(*args).value_or(std::vector<std::string>{}),
                             std::move(*folder_id)};
  framework::plugins::Dialogs& shown = **dialogs;
  // add_tool words the question and this callback only shows it, as a blocking warning whose
  // answer goes back to add_tool. That keeps the dialog plugin out of the local module. The
  // callback holds a reference to the dialogs, so it must not be kept beyond this call.
  auto tool = local::add_tool(*place, request, [&shown](const local::Confirmation& c) {
    return shown.message_blocking(framework::MessageKind::Warning, c.title, c.message, c.accept, c.cancel);
  });
  if (!tool) return tool.error();
  // A success may still hold no tool, which is answered with null just as a closed picker is; the
  // page sees an object only when a tool was added.
  return *tool ? local::to_json(**tool) : Json(nullptr);
}

Result<Json> host_local_tool_remove(Call& call) {
  auto id = call.arg<std::string>("id");
  if (!id) return id.error();
  auto place = place_of(call);
  if (!place) return place.error();
  if (auto done = local::remove_tool(*place, *id); !done) return done.error();
  return Json(nullptr);
}

Result<Json> host_local_allow_revoke(Call& call) {
  auto kind = call.arg<std::string>("kind");
  if (!kind) return kind.error();
  auto folder_id = call.arg<std::string>("folderId");
  if (!folder_id) return folder_id.error();
  auto place = place_of(call);
  if (!place) return place.error();
  // An allowance is named by its kind together with its folder, so both arguments are required.
  // The kind travels as plain text here, not as a ToolKind.
  if (auto done = local::revoke_allowance(*place, *kind, *folder_id); !done) return done.error();
  return Json(nullptr);
}

// Blocking: it reveals the file (see host_reveal_download).
Result<Json> host_local_audit_open(Call& call) {
  auto state = call.state<state::AppState>("state");
  if (!state) return state.error();
  const std::filesystem::path path = local::audit_path((*state)->data_dir);
  std::error_code ec;
  (void)std::filesystem::status(path, ec);
  // A log that does not exist and one whose status cannot be read both get the "no records yet"
  // message. Both calls take an error_code, so a file system error does not throw out of the
  // command.
  if (ec || !std::filesystem::exists(path, ec)) return Error("아직 기록이 없어요");
  if (auto shown = downloads::reveal_in_finder(*call.app(), path); !shown) return shown.error();
  return Json(nullptr);
}

Result<Json> host_local_versions(Call& call) {
  auto folder = call.optional_arg<std::string>("folder");
  if (!folder) return folder.error();
  auto path = call.optional_arg<std::string>("path");
  if (!path) return path.error();
  auto state = call.state<state::AppState>("state");
  if (!state) return state.error();
  // Starting from an array makes a folder or path without versions answer [] and not null.
  Json out = Json::array();
  // Both filters are optional and are handed over as they came: an argument the page left out
  // reaches list_versions as an empty optional, not as an empty string.
  for (const auto& v : versions::list_versions((*state)->data_dir, *folder, *path)) out.push_back(versions::to_json(v));
  return out;
}

// Blocking: it reads, copies and writes up to 10 MiB twice.
Result<Json> host_local_restore(Call& call) {
  auto id = call.arg<std::string>("id");
  if (!id) return id.error();
  auto state = call.state<state::AppState>("state");
  if (!state) return state.error();
  // The id alone names the version to bring back; where it goes is worked out by restore from the
  // data folder. The application's clock is passed along so that the module need not read the time
  // itself.
  auto restored = versions::restore((*state)->data_dir, call.app()->clock(), *id);
  if (!restored) return restored.error();
  return versions::to_json(*restored);
}

// The path of a download this run saved; anything else is refused.
Result<std::filesystem::path> recorded_download(Call& call) {
  auto path = call.arg<std::string>("path");
  if (!path) return path.error();
  auto saved = call.state<downloads::Downloads>("downloadsState");
  if (!saved) return saved.error();
  // The path is compared as the exact text the page sent, before it becomes a filesystem path.
  // Revealing and previewing both come through here, so the page can have neither done for a file
  // that is not in the record.
  if (!downloads::is_recorded(**saved, *path)) return Error("받은 파일이 아니에요");
  return std::filesystem::path(*path);
}

// Blocking: the file manager may take up to 2 s to answer, and the opener is waited for.
Result<Json> host_reveal_download(Call& call) {
  auto path = recorded_download(call);
  if (!path) return path.error();
  if (auto shown = downloads::reveal_in_finder(*call.app(), *path); !shown) return shown.error();
  return Json(nullptr);
}

// The bytes of a file handed to the launcher, once: the token is used up whatever the read gives.
Result<Bytes> host_read_dropped_file(Call& call) {
  auto token = call.arg<std::string>("token");
  if (!token) return token.error();
  auto files = call.state<files::DroppedFiles>("files");
  if (!files) return files.error();
  // Answers raw bytes where the other handlers answer JSON; the answer<> wrapper in the table
  // takes both kinds of handler.
  return files::read_dropped_file(**files, *token);
}

Result<Json> host_quick_look_download(Call& call) {
  auto path = recorded_download(call);
  if (!path) return path.error();
  // The preview belongs to the palette module, which takes the path as a string, so the checked
  // path is turned back into one.
  if (auto shown = palette::quick_look(*call.app(), path->string()); !shown) return shown.error();
  return Json(nullptr);
}

// Blocking: it waits for the opener.
Result<Json> host_open_download_dir(Call& call) {
  auto state = call.state<state::AppState>("state");
  if (!state) return state.error();
  auto files = call.state<platform::FileManager>("files");
  if (!files) return files.error();
  // The folder is worked out from the settings as they are now, so a folder chosen a moment ago
  // with host_choose_download_dir is the one opened.
  if (auto opened = (*files)->open_folder(downloads::download_dir(state::settings_snapshot(**state))); !opened)
    return opened.error();
  return Json(nullptr);
}

// Blocking: it waits for the folder picker.
Result<Json> host_choose_download_dir(Call& call) {
  auto state = call.state<state::AppState>("state");
  if (!state) return state.error();
  auto dialogs = dialogs_of(call);
  if (!dialogs) return dialogs.error();
  // The empty first argument sets no title, and the second hands the picker the current download
  // folder.
  auto picked = (*dialogs)->pick_folder_blocking({}, downloads::download_dir(state::settings_snapshot(**state)));
  if (!picked) return Json(nullptr);
  // A copy as a string, because it is used twice: stored by the lambda, which holds it by
  // reference, and then returned to the page.
  const std::string folder = picked->string();
  // The new folder is answered only once the settings update succeeded. When it fails the page
  // gets the error, so it never shows a folder that was not stored.
  auto saved = state::update_settings(**state, [&folder](state::Settings& s) { s.download_dir = folder; });
  if (!saved) return saved.error();
  return Json(folder);
}

Result<Json> host_computer_status(Call& call) {
  auto use = call.state<computer::ComputerUse>("state");
  if (!use) return use.error();
  // Answers null when no session is running, otherwise the application in use.
  return computer::status(**use);
}

Result<Json> host_computer_stop(Call& call) {
  // Looked up only so that a missing state becomes an error answer: stop() fetches it again from
  // the application and returns nothing that could report it. With no session running the command
  // still answers null.
  if (auto use = call.state<computer::ComputerUse>("state"); !use) return use.error();
  computer::stop(*call.app(), "settings");
  return Json(nullptr);
}

Result<Json> host_call_state(Call& call) {
  // The state is only checked here; report_state takes the application. The check comes before the
  // argument is read, so a missing state is the error reported when both are wrong.
  if (auto calls = call.state<call::Calls>("state"); !calls) return calls.error();
  auto report = call.arg<call::ConsoleCallState>("state");
  if (!report) return report.error();
  // The label of the calling window goes along, so the call module knows which window the report
  // came from. The report is moved and cannot be used afterwards.
  call::report_state(*call.app(), call.window_label(), std::move(*report));
  return Json(nullptr);
}

Result<Json> host_call_level(Call& call) {
  if (auto calls = call.state<call::Calls>("state"); !calls) return calls.error();
  auto id = call.arg<std::string>("callId");
  if (!id) return id.error();
  auto level = call.arg<double>("level");
  if (!level) return level.error();
  // The level names its call by id and also carries the window's label, so a late report can be
  // told from one for the current call.
  call::report_level(*call.app(), call.window_label(), *id, *level);
  return Json(nullptr);
}

// A text the console hands over goes to the general clipboard, whatever board the watcher is pointed at.
Result<Json> host_clipboard_write_text(Call& call) {
  auto board = call.state<platform::Pasteboard>("pasteboard");
  if (!board) return board.error();
  auto text = call.arg<std::string>("text");
  if (!text) return text.error();
  // The board's own reason is appended to the Korean message, so the page can show one sentence
  // without losing the cause.
  if (auto written = (*board)->write_text(*text); !written)
    return Error("클립보드에 쓰지 못했어요: " + written.error().text());
  return Json(nullptr);
}

// The clipboard history as the palette's clipboard surface reads and changes it.
Result<Json> palette_clips(Call& call) {
  auto history = call.state<clipboard::ClipboardHistory>("history");
  if (!history) return history.error();
  auto query = call.arg<std::string>("query");
  if (!query) return query.error();
  // Not a pure read: each listing replaces the set of images served as thumbnails. After a
  // narrower query, images that are no longer listed stop being served.
  return clipboard::list_clips(**history, *query);
}

Result<Json> palette_clip_use(Call& call) {
  if (auto history = call.state<clipboard::ClipboardHistory>("history"); !history) return history.error();
  auto id = call.arg<std::string>("id");
  if (!id) return id.error();
  auto paste = call.optional_arg<bool>("paste");
  if (!paste) return paste.error();
  // Leaving "paste" out means true, so a page that only wants the entry copied has to send false.
  // The id goes on as text, since use_clip does its own parsing.
  auto used = clipboard::use_clip(*call.app(), *id, paste->value_or(true));
  if (!used) return used.error();
  return Json(*used);
}

Result<Json> palette_clip_delete(Call& call) {
  auto history = call.state<clipboard::ClipboardHistory>("history");
  if (!history) return history.error();
  auto id = call.arg<std::string>("id");
  if (!id) return id.error();
  // The page sends ids as text while the history uses numbers. A malformed id returns here, before
  // the history is locked or changed.
  auto clip = palette::parse_clip_id(*id);
  if (!clip) return clip.error();
  if (auto removed = clipboard::delete_clip(**history, *clip); !removed) return removed.error();
  return Json(nullptr);
}

Result<Json> palette_clip_clear(Call& call) {
  auto history = call.state<clipboard::ClipboardHistory>("history");
  if (!history) return history.error();
  // An error goes to the page and not null, so a history that could not be cleared or saved is not
  // shown as empty.
  if (auto cleared = clipboard::clear_history(**history); !cleared) return cleared.error();
  return Json(nullptr);
}

Result<Json> palette_call_get(Call& call) {
  if (auto calls = call.state<call::Calls>("state"); !calls) return calls.error();
  return call::to_json(call::current(*call.app()));
}

// Fixes the palette's arguments so that the function has the void(App&) shape call_operation needs
// to take it as a template argument.
void open_palette_on_call(framework::App& app) { palette::show_palette(app, "call", std::nullopt); }

// A call command without arguments that answers null: hang-up (palette_call_end and call_island_hangup), the
// island's drag start and end, its reset and opening the palette on the call.
template <void (*Op)(framework::App&)>
Result<Json> call_operation(Call& call) {
  // Op is fixed at compile time, so each operation becomes a handler of its own with the signature
  // answer<> expects. The operations return nothing, which leaves a missing Calls state as the
  // only error here.
  if (auto calls = call.state<call::Calls>("state"); !calls) return calls.error();
  Op(*call.app());
  return Json(nullptr);
}

// Blocking: the notification server is given up to a second.
Result<Json> host_permissions(Call& call) {
  // The folders row counts what is connected in the data folder.
  if (auto state = call.state<state::AppState>("state"); !state) return state.error();
  // The rows are built anew for each request, so a permission changed in the system settings shows
  // the next time the page asks.
  return permissions::to_json(permissions::rows(*call.app()));
}

// Returns the shared pointer by value, so the caller holds the opener for as long as it waits for
// the settings to open.
Result<std::shared_ptr<permissions::PaneOpener>> pane_opener(Call& call) {
  auto opener = call.state<permissions::PaneOpener>("state");
  if (!opener) return opener.error();
  return *opener;
}

// Blocking: it waits for the settings opener.
Result<Json> host_open_permission_settings(Call& call) {
  auto key = call.arg<std::string>("key");
  if (!key) return key.error();
  auto opener = pane_opener(call);
  if (!opener) return opener.error();
  // A new Error is built from the text alone, so the page gets the message without anything else
  // the opener's error may carry.
  if (auto opened = permissions::open_pane(**opener, *key); !opened) return Error(opened.error().text());
  return Json(nullptr);
}

Result<Json> host_open_keyboard_settings(Call& call) {
  auto opener = pane_opener(call);
  if (!opener) return opener.error();
  if (auto opened = permissions::open_keyboard_settings(**opener); !opened) return Error(opened.error().text());
  return Json(nullptr);
}

// Blocking: the prompt is up until the person answers.
Result<Json> host_authenticate(Call& call) {
  auto reason = call.arg<std::string>("reason");
  if (!reason) return reason.error();
  // The page's text does not reach the prompt as it came: reason_for_prompt prepares it first and
  // only its result is shown.
  const std::string shown = bridge::reason_for_prompt(*reason);
  // Without an application or an owner check, a null pointer is handed on and local_authenticate
  // decides the answer. The local shared pointer keeps the object alive while the prompt is up.
  auto auth = call.app() != nullptr ? call.app()->try_state<platform::OwnerAuth>() : nullptr;
  auto passed = bridge::local_authenticate(auth.get(), shown);
  if (!passed) return passed.error();
  // The boolean is the person's result and an error means the check itself failed, so callers must
  // look at the value and not take every success as a pass.
  return Json(*passed);
}

// Binds each command name to its handler and to the way it is run. Interactive marks the four that
// wait for a person, Blocking those that wait for the disk or another program, and Sync the rest,
// so a handler that starts to wait needs its kind changed too. Names stand in byte order, where
// "_" comes before "s": palette_clip_use precedes palette_clips.
constexpr std::array kCommands = {
    CommandEntry{"call_island_drag_end", Kind::Sync, &answer<&call_operation<&call::drag_end>>},
    CommandEntry{"call_island_drag_start", Kind::Sync, &answer<&call_operation<&call::drag_start>>},
    CommandEntry{"call_island_hangup", Kind::Sync, &answer<&call_operation<&call::hang_up>>},
    CommandEntry{"call_island_open", Kind::Sync, &answer<&call_operation<&open_palette_on_call>>},
    CommandEntry{"call_island_reset", Kind::Sync, &answer<&call_operation<&call::reset_island>>},
    CommandEntry{"host_authenticate", Kind::Interactive, &answer<&host_authenticate>},
    CommandEntry{"host_call_level", Kind::Sync, &answer<&host_call_level>},
    CommandEntry{"host_call_state", Kind::Sync, &answer<&host_call_state>},
    CommandEntry{"host_choose_download_dir", Kind::Interactive, &answer<&host_choose_download_dir>},
    CommandEntry{"host_clipboard_write_text", Kind::Sync, &answer<&host_clipboard_write_text>},
    CommandEntry{"host_computer_status", Kind::Sync, &answer<&host_computer_status>},
    CommandEntry{"host_computer_stop", Kind::Sync, &answer<&host_computer_stop>},
    CommandEntry{"host_local_allow_revoke", Kind::Sync, &answer<&host_local_allow_revoke>},
    CommandEntry{"host_local_audit_open", Kind::Blocking, &answer<&host_local_audit_open>},
    CommandEntry{"host_local_folder_add", Kind::Interactive, &answer<&host_local_folder_add>},
    CommandEntry{"host_local_folder_remove", Kind::Sync, &answer<&host_local_folder_remove>},
    CommandEntry{"host_local_restore", Kind::Blocking, &answer<&host_local_restore>},
    CommandEntry{"host_local_status", Kind::Sync, &answer<&host_local_status>},
    CommandEntry{"host_local_tool_add", Kind::Interactive, &answer<&host_local_tool_add>},
    CommandEntry{"host_local_tool_remove", Kind::Sync, &answer<&host_local_tool_remove>},
    CommandEntry{"host_local_versions", Kind::Sync, &answer<&host_local_versions>},
    CommandEntry{"host_open_download_dir", Kind::Blocking, &answer<&host_open_download_dir>},
    CommandEntry{"host_open_keyboard_settings", Kind::Sync, &answer<&host_open_keyboard_settings>},
    CommandEntry{"host_open_permission_settings", Kind::Blocking, &answer<&host_open_permission_settings>},
    CommandEntry{"host_permissions", Kind::Blocking, &answer<&host_permissions>},
    CommandEntry{"host_quick_look_download", Kind::Sync, &answer<&host_quick_look_download>},
    // Up to 100 MiB from the disk: never on the main thread.
    CommandEntry{"host_read_dropped_file", Kind::Blocking, &answer<&host_read_dropped_file>},
    CommandEntry{"host_reveal_download", Kind::Blocking, &answer<&host_reveal_download>},
    CommandEntry{"palette_call_end", Kind::Sync, &answer<&call_operation<&call::hang_up>>},
    CommandEntry{"palette_call_get", Kind::Sync, &answer<&palette_call_get>},
    CommandEntry{"palette_clip_clear", Kind::Sync, &answer<&palette_clip_clear>},
    CommandEntry{"palette_clip_delete", Kind::Sync, &answer<&palette_clip_delete>},
    CommandEntry{"palette_clip_use", Kind::Sync, &answer<&palette_clip_use>},
    CommandEntry{"palette_clips", Kind::Sync, &answer<&palette_clips>},
};

}  // namespace

// The span points into a constant array that lives as long as the program, so it can be kept
// without copying.
std::span<const CommandEntry> commands() { return kCommands; }

}  // namespace vantu::capture
