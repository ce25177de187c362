/*
 * Turns a named call from the page into one run of a handler. dispatch finds the entry by binary
 * search in a sorted table; an unknown name returns false with the invocation untouched, a known
 * one moves it into a Call. A Sync entry then goes through run_guarded on the caller's thread,
 * while an Async one is held by a shared PendingCall that a spawned task captures. The answer
 * comes from the entry's handler, from the error path of run_guarded, or, for an Async call left
 * unanswered, from the PendingCall destructor. invoke_handler ties this path to the fixed table.
 */
#include "src/commands/dispatcher.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>

#include "base/log.hpp"
#include "src/commands/handlers.hpp"

namespace vantu::commands {
namespace {

constexpr std::string_view kLogTarget = "vantu_desktop::main";

// Sorted by byte value, where '_' (0x5F) comes before the lower-case letters: host_account_switch
// stands before host_accounts, and palette_clip_use before palette_clips. A new command goes in at
// its sorted place, with the count below raised. The name need not match the function:
// palette_call_end shares its handler with call_island_hangup. The Kind decides the thread, so a
// body that waits on something belongs under Async.
constexpr std::array kCommands = {
    CommandEntry{"app_state", Kind::Sync, &answer<&commands::app_state>},
    CommandEntry{"auth_cancel_login", Kind::Sync, &answer<&commands::auth_cancel_login>},
    CommandEntry{"auth_login", Kind::Async, &answer<&commands::auth_login>},
    CommandEntry{"call_island_drag_end", Kind::Sync, &answer<&commands::call_island_drag_end>},
    CommandEntry{"call_island_drag_start", Kind::Sync, &answer<&commands::call_island_drag_start>},
    CommandEntry{"call_island_hangup", Kind::Sync, &answer<&commands::call_island_hangup>},
    CommandEntry{"call_island_open", Kind::Sync, &answer<&commands::call_island_open>},
    CommandEntry{"call_island_reset", Kind::Sync, &answer<&commands::call_island_reset>},
    CommandEntry{"console_check_update", Kind::Async, &answer<&commands::console_check_update>},
    CommandEntry{"console_install_update", Kind::Async, &answer<&commands::console_install_update>},
    CommandEntry{"console_status", Kind::Sync, &answer<&commands::console_status>},
    CommandEntry{"gadget_hide", Kind::Sync, &answer<&commands::gadget_hide>},
    CommandEntry{"gadget_layout", Kind::Sync, &answer<&commands::gadget_layout>},
    CommandEntry{"gadget_open", Kind::Sync, &answer<&commands::gadget_open>},
    CommandEntry{"gadget_sample", Kind::Sync, &answer<&commands::gadget_sample>},
    CommandEntry{"host_access_token", Kind::Async, &answer<&commands::host_access_token>},
    CommandEntry{"host_account_add", Kind::Async, &answer<&commands::host_account_add>},
    CommandEntry{"host_account_remove", Kind::Async, &answer<&commands::host_account_remove>},
    CommandEntry{"host_account_switch", Kind::Async, &answer<&commands::host_account_switch>},
    CommandEntry{"host_accounts", Kind::Sync, &answer<&commands::host_accounts>},
    CommandEntry{"host_app_update_apply", Kind::Sync, &answer<&commands::host_app_update_apply>},
    CommandEntry{"host_app_update_check", Kind::Async, &answer<&commands::host_app_update_check>},
    CommandEntry{"host_app_update_status", Kind::Sync, &answer<&commands::host_app_update_status>},
    CommandEntry{"host_auth_required", Kind::Async, &answer<&commands::host_auth_required>},
    CommandEntry{"host_authenticate", Kind::Async, &answer<&commands::host_authenticate>},
    CommandEntry{"host_call_level", Kind::Sync, &answer<&commands::host_call_level>},
    CommandEntry{"host_call_state", Kind::Sync, &answer<&commands::host_call_state>},
    CommandEntry{"host_choose_download_dir", Kind::Async, &answer<&commands::host_choose_download_dir>},
    CommandEntry{"host_clipboard_write_text", Kind::Sync, &answer<&commands::host_clipboard_write_text>},
    CommandEntry{"host_computer_info", Kind::Sync, &answer<&commands::host_computer_info>},
    CommandEntry{"host_computer_status", Kind::Sync, &answer<&commands::host_computer_status>},
    CommandEntry{"host_computer_stop", Kind::Sync, &answer<&commands::host_computer_stop>},
    CommandEntry{"host_connection_check", Kind::Async, &answer<&commands::host_connection_check>},
    CommandEntry{"host_connection_restore", Kind::Sync, &answer<&commands::host_connection_restore>},
    CommandEntry{"host_console_ready", Kind::Sync, &answer<&commands::host_console_ready>},
    CommandEntry{"host_console_update_check", Kind::Async, &answer<&commands::host_console_update_check>},
    CommandEntry{"host_diagnostics_export", Kind::Async, &answer<&commands::host_diagnostics_export>},
    CommandEntry{"host_gadget_get", Kind::Sync, &answer<&commands::host_gadget_get>},
    CommandEntry{"host_gadget_open_settings", Kind::Sync, &answer<&commands::host_gadget_open_settings>},
    CommandEntry{"host_gadget_sample", Kind::Sync, &answer<&commands::host_gadget_sample>},
    CommandEntry{"host_gadget_set", Kind::Sync, &answer<&commands::host_gadget_set>},
    CommandEntry{"host_info", Kind::Sync, &answer<&commands::host_info>},
    CommandEntry{"host_local_allow_revoke", Kind::Sync, &answer<&commands::host_local_allow_revoke>},
    CommandEntry{"host_local_audit_open", Kind::Sync, &answer<&commands::host_local_audit_open>},
    CommandEntry{"host_local_folder_add", Kind::Async, &answer<&commands::host_local_folder_add>},
    CommandEntry{"host_local_folder_remove", Kind::Sync, &answer<&commands::host_local_folder_remove>},
    CommandEntry{"host_local_restore", Kind::Sync, &answer<&commands::host_local_restore>},
    CommandEntry{"host_local_status", Kind::Sync, &answer<&commands::host_local_status>},
    CommandEntry{"host_local_tool_add", Kind::Async, &answer<&commands::host_local_tool_add>},
    CommandEntry{"host_local_tool_remove", Kind::Sync, &answer<&commands::host_local_tool_remove>},
    CommandEntry{"host_local_versions", Kind::Sync, &answer<&commands::host_local_versions>},
    CommandEntry{"host_logout", Kind::Async, &answer<&commands::host_logout>},
    CommandEntry{"host_logs_open", Kind::Sync, &answer<&commands::host_logs_open>},
    CommandEntry{"host_mini_open", Kind::Sync, &answer<&commands::host_mini_open>},
    CommandEntry{"host_notify", Kind::Sync, &answer<&commands::host_notify>},
    CommandEntry{"host_notify_withdraw", Kind::Sync, &answer<&commands::host_notify_withdraw>},
    CommandEntry{"host_open_download_dir", Kind::Sync, &answer<&commands::host_open_download_dir>},
    CommandEntry{"host_open_external", Kind::Sync, &answer<&commands::host_open_external>},
    CommandEntry{"host_open_keyboard_settings", Kind::Sync, &answer<&commands::host_open_keyboard_settings>},
    CommandEntry{"host_open_permission_settings", Kind::Sync, &answer<&commands::host_open_permission_settings>},
    CommandEntry{"host_outbox_list", Kind::Sync, &answer<&commands::host_outbox_list>},
    CommandEntry{"host_outbox_remove", Kind::Sync, &answer<&commands::host_outbox_remove>},
    CommandEntry{"host_palette_open", Kind::Sync, &answer<&commands::host_palette_open>},
    CommandEntry{"host_permissions", Kind::Async, &answer<&commands::host_permissions>},
    CommandEntry{"host_preferences_get", Kind::Sync, &answer<&commands::host_preferences_get>},
    CommandEntry{"host_preferences_set", Kind::Sync, &answer<&commands::host_preferences_set>},
    CommandEntry{"host_quick_look_download", Kind::Sync, &answer<&commands::host_quick_look_download>},
    CommandEntry{"host_read_dropped_file", Kind::Sync, &answer<&commands::host_read_dropped_file>},
    CommandEntry{"host_reveal_download", Kind::Sync, &answer<&commands::host_reveal_download>},
    CommandEntry{"host_saved_commands_get", Kind::Sync, &answer<&commands::host_saved_commands_get>},
    CommandEntry{"host_saved_commands_set", Kind::Sync, &answer<&commands::host_saved_commands_set>},
    CommandEntry{"host_search_index_update", Kind::Sync, &answer<&commands::host_search_index_update>},
    CommandEntry{"host_shortcut_check", Kind::Sync, &answer<&commands::host_shortcut_check>},
    CommandEntry{"host_titlebar_double_click", Kind::Sync, &answer<&commands::host_titlebar_double_click>},
    CommandEntry{"host_titlebar_inline", Kind::Sync, &answer<&commands::host_titlebar_inline>},
    CommandEntry{"host_tray_update", Kind::Sync, &answer<&commands::host_tray_update>},
    CommandEntry{"launcher_hide", Kind::Sync, &answer<&commands::launcher_hide>},
    CommandEntry{"launcher_run", Kind::Sync, &answer<&commands::launcher_run>},
    CommandEntry{"launcher_search", Kind::Sync, &answer<&commands::launcher_search>},
    CommandEntry{"launcher_snippet", Kind::Sync, &answer<&commands::launcher_snippet>},
    CommandEntry{"launcher_submit", Kind::Sync, &answer<&commands::launcher_submit>},
    CommandEntry{"launcher_voice_support", Kind::Sync, &answer<&commands::launcher_voice_support>},
    CommandEntry{"palette_agents", Kind::Sync, &answer<&commands::palette_agents>},
    CommandEntry{"palette_call_end", Kind::Sync, &answer<&commands::call_island_hangup>},
    CommandEntry{"palette_call_get", Kind::Sync, &answer<&commands::palette_call_get>},
    CommandEntry{"palette_call_start", Kind::Async, &answer<&commands::palette_call_start>},
    CommandEntry{"palette_clip_clear", Kind::Sync, &answer<&commands::palette_clip_clear>},
    CommandEntry{"palette_clip_delete", Kind::Sync, &answer<&commands::palette_clip_delete>},
    CommandEntry{"palette_clip_use", Kind::Sync, &answer<&commands::palette_clip_use>},
    CommandEntry{"palette_clips", Kind::Sync, &answer<&commands::palette_clips>},
    CommandEntry{"palette_files", Kind::Async, &answer<&commands::palette_files>},
    CommandEntry{"palette_hide", Kind::Sync, &answer<&commands::palette_hide>},
    CommandEntry{"palette_layout", Kind::Sync, &answer<&commands::palette_layout>},
    CommandEntry{"palette_preview", Kind::Sync, &answer<&commands::palette_preview>},
    CommandEntry{"palette_query", Kind::Sync, &answer<&commands::palette_query>},
    CommandEntry{"palette_remote", Kind::Async, &answer<&commands::palette_remote>},
    CommandEntry{"palette_run", Kind::Sync, &answer<&commands::palette_run>},
    CommandEntry{"palette_send", Kind::Async, &answer<&commands::palette_send>},
    CommandEntry{"settings_get", Kind::Sync, &answer<&commands::settings_get>},
    CommandEntry{"settings_save", Kind::Sync, &answer<&commands::settings_save>},
    CommandEntry{"setup_complete", Kind::Async, &answer<&commands::setup_complete>},
    CommandEntry{"work_island_open", Kind::Sync, &answer<&commands::work_island_open>},
};
// Has to change with each entry added or removed, so an entry lost in an edit stops the build.
static_assert(kCommands.size() == 102);
// The binary search in find_command depends on this order; with an entry out of place, names that
// are in the table could be missed. Equal neighbours pass this test, and a lookup would then reach
// only the first of them.
static_assert(std::is_sorted(kCommands.begin(), kCommands.end(),
                             [](const CommandEntry& a, const CommandEntry& b) { return a.name < b.name; }));

// Every command body runs inside this: whatever escapes it still settles the page's call, exactly once.
void run_guarded(const CommandEntry& entry, Call& call) noexcept {
  // Declared outside the try so that the text outlives the exception. It stays empty when what was
  // thrown is not a std::exception, or when copying its text fails.
  std::string failure;
  try {
    entry.handler(call);
    // A normal return means answer() has already resolved or rejected the call, so the rejection
    // below must be skipped.
    return;
  } catch (const std::exception& e) {
    // Copying the text can itself throw, for instance when memory is short. Leaving a noexcept
    // function that way would end the process, so the text is given up instead.
    try {
      failure = e.what();
    } catch (...) {
    }
  } catch (...) {
  }
  // Logging, building the text and rejecting may throw as well, and nothing may escape. If reject
  // is not reached for an Async call, the PendingCall destructor still answers it.
  try {
    log::error(kLogTarget, "command failed", {{"command", entry.name}, {"error", failure}});
    // If settings_save throws "disk full", the page gets "command settings_save failed: disk
    // full"; with no text the message ends at "failed".
    std::string text = "command " + std::string(entry.name) + " failed";
    if (!failure.empty()) text += ": " + failure;
    call.reject(std::move(text));
  } catch (...) {
  }
}

// An asynchronous call on its way through the runtime. Should the task be dropped without running (the
// runtime shutting down), the page still gets an answer instead of a call that never settles.
struct PendingCall {
  PendingCall(Call c, const CommandEntry& e) : call(std::move(c)), entry(&e) {}
  // A copy would bring a second destructor that could answer the same call. Sharing goes through a
  // shared_ptr instead, and deleting the copy operations leaves no implicit moves either.
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;
  // Runs when the last shared_ptr goes, after the task has ended or when it is dropped. The try is
  // needed because a destructor is noexcept by default, and building the text may throw.
  ~PendingCall() {
    if (call.answered()) return;
    try {
      call.reject("command " + std::string(entry->name) + " was cancelled");
    } catch (...) {
    }
  }
  Call call;
  // Points into the table given to dispatch, so that table's storage must outlive the task.
  // kCommands lasts for the whole program; a table built elsewhere has to last as long as its
  // Async calls.
  const CommandEntry* entry;
};

}  // namespace

// The span views static storage, so it and pointers to its entries stay valid for the life of the
// program.
std::span<const CommandEntry> command_table() { return kCommands; }

const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name) {
  // Lands on the first entry whose name is not less than the one asked for, after about seven
  // comparisons for 102 entries.
  auto it = std::lower_bound(table.begin(), table.end(), name,
                             [](const CommandEntry& e, std::string_view n) { return e.name < n; });
  // The end test comes first because end cannot be dereferenced. A near miss is caught by the
  // second test: "host_account" lands on host_account_add, which differs, so the result is null.
  if (it == table.end() || it->name != name) return nullptr;
  return &*it;
}

// True means that the name was known, not that the command succeeded: it is also returned when the
// handler failed, when there is no app and when spawning threw. The caller must then add no answer
// of its own.
bool dispatch(std::span<const CommandEntry> table, framework::Invocation& invocation) {
  const CommandEntry* entry = find_command(table, invocation.command);
  if (entry == nullptr) return false;
  // Read now because the invocation is moved into the Call on either path below and should not be
  // consulted afterwards.
  framework::App* app = invocation.app;

  if (entry->kind == Kind::Sync) {
    Call call(std::move(invocation), entry->name);
    // The Call lives in this stack frame, so a Sync body must not keep a reference to it beyond
    // its return.
    run_guarded(*entry, call);
    return true;
  }

  // PendingCall cannot be copied but a lambda holding a shared_ptr to it can, so copies of the
  // task refer to one call. The hold kept here also means that the destructor may run on this
  // thread or on the task's, whichever lets go last.
  auto pending = std::make_shared<PendingCall>(Call(std::move(invocation), entry->name), *entry);
  // Tested only on this path, since Sync entries need no runtime and have already run. Rejecting
  // here gives the page the actual reason instead of the destructor's "was cancelled".
  if (app == nullptr) {
    pending->call.reject("command " + std::string(entry->name) + " has no runtime to run on");
    return true;
  }
  try {
    // Captured by value so that the task owns a share after dispatch returns; a reference would
    // dangle. run_guarded is noexcept, so no handler exception reaches the runtime.
    app->spawn([pending]() { run_guarded(*pending->entry, pending->call); });
  } catch (...) {
    // The task never started; dropping the last hold on the call answers it.
    log::error(kLogTarget, "command could not be started", {{"command", entry->name}});
  }
  // After a failed spawn, this return releases the local hold, and the page receives the "was
  // cancelled" text.
  return true;
}

}  // namespace vantu::commands

namespace vantu::main {

// dispatch takes its table as a parameter, so another sorted table can go through the same path;
// the application's own is bound here.
bool invoke_handler(framework::Invocation& invocation) {
  return commands::dispatch(commands::command_table(), invocation);
}

}  // namespace vantu::main
