#pragma once
// The host commands, one function each, grouped by the module that answers them. Every function reads its
// own arguments from the call and returns its reply or its error; the dispatcher answers the page with it.
// A command that answers raw bytes (host_read_dropped_file) returns Result<Bytes> instead.

#include "base/error.hpp"
#include "src/commands/call.hpp"

namespace vantu::commands {

// setup_commands.cpp: the set-up window's commands.
Result<Json> app_state(Call& call);
Result<Json> settings_get(Call& call);
Result<Json> settings_save(Call& call);
Result<Json> auth_login(Call& call);
Result<Json> auth_cancel_login(Call& call);
Result<Json> console_status(Call& call);
Result<Json> console_check_update(Call& call);
Result<Json> console_install_update(Call& call);
Result<Json> setup_complete(Call& call);

// host_info_commands.cpp: host information.
Result<Json> host_info(Call& call);

// connection_commands.cpp: connection and console-bundle commands.
Result<Json> host_connection_check(Call& call);
Result<Json> host_connection_restore(Call& call);
Result<Json> host_console_ready(Call& call);
Result<Json> host_console_update_check(Call& call);

// session_commands.cpp: session and account commands.
Result<Json> host_access_token(Call& call);
Result<Json> host_auth_required(Call& call);
Result<Json> host_logout(Call& call);
Result<Json> host_accounts(Call& call);
Result<Json> host_account_add(Call& call);
Result<Json> host_account_switch(Call& call);
Result<Json> host_account_remove(Call& call);

// app_update_commands.cpp: self-update commands.
Result<Json> host_app_update_check(Call& call);
Result<Json> host_app_update_apply(Call& call);
Result<Json> host_app_update_status(Call& call);

// window_commands.cpp: window, title-bar and link commands.
Result<Json> host_open_external(Call& call);
Result<Json> host_mini_open(Call& call);
Result<Json> host_titlebar_double_click(Call& call);
Result<Json> host_titlebar_inline(Call& call);
Result<Json> work_island_open(Call& call);

// preferences_commands.cpp: preferences commands.
Result<Json> host_preferences_get(Call& call);
Result<Json> host_preferences_set(Call& call);

// computer_commands.cpp: computer information, diagnostics and logs commands.
Result<Json> host_computer_info(Call& call);
Result<Json> host_diagnostics_export(Call& call);
Result<Json> host_logs_open(Call& call);

// download_commands.cpp: download and dropped-file commands.
Result<Json> host_choose_download_dir(Call& call);
Result<Json> host_open_download_dir(Call& call);
Result<Json> host_quick_look_download(Call& call);
Result<Json> host_reveal_download(Call& call);
Result<Json> host_read_dropped_file(Call& call);

// permission_commands.cpp: permission and computer-use commands.
Result<Json> host_permissions(Call& call);
Result<Json> host_open_permission_settings(Call& call);
Result<Json> host_open_keyboard_settings(Call& call);
Result<Json> host_computer_status(Call& call);
Result<Json> host_computer_stop(Call& call);

// palette_query_command.cpp: the palette query.
Result<Json> palette_query(Call& call);

// palette_commands.cpp: palette commands.
Result<Json> palette_run(Call& call);
Result<Json> palette_layout(Call& call);
Result<Json> palette_agents(Call& call);
Result<Json> palette_hide(Call& call);
Result<Json> palette_preview(Call& call);
Result<Json> palette_remote(Call& call);
Result<Json> palette_files(Call& call);
Result<Json> palette_send(Call& call);
Result<Json> palette_call_start(Call& call);
Result<Json> call_island_open(Call& call);
Result<Json> host_gadget_open_settings(Call& call);
Result<Json> host_palette_open(Call& call);

// clipboard_commands.cpp: clipboard commands.
Result<Json> palette_clips(Call& call);
Result<Json> palette_clip_use(Call& call);
Result<Json> palette_clip_delete(Call& call);
Result<Json> palette_clip_clear(Call& call);
Result<Json> host_clipboard_write_text(Call& call);

// launcher_commands.cpp: launcher commands.
Result<Json> launcher_run(Call& call);
Result<Json> launcher_search(Call& call);
Result<Json> launcher_snippet(Call& call);
Result<Json> launcher_submit(Call& call);
Result<Json> launcher_hide(Call& call);
Result<Json> launcher_voice_support(Call& call);

// saved_commands.cpp: saved commands, outbox and search-index commands.
Result<Json> host_saved_commands_get(Call& call);
Result<Json> host_saved_commands_set(Call& call);
Result<Json> host_outbox_list(Call& call);
Result<Json> host_outbox_remove(Call& call);
Result<Json> host_search_index_update(Call& call);

// call_commands.cpp: call commands.
Result<Json> call_island_drag_start(Call& call);
Result<Json> call_island_drag_end(Call& call);
Result<Json> call_island_reset(Call& call);
Result<Json> call_island_hangup(Call& call);  // also answers palette_call_end
Result<Json> palette_call_get(Call& call);
Result<Json> host_call_level(Call& call);
Result<Json> host_call_state(Call& call);

// local_commands.cpp: local folder and tool commands.
Result<Json> host_local_status(Call& call);
Result<Json> host_local_folder_add(Call& call);
Result<Json> host_local_folder_remove(Call& call);
Result<Json> host_local_tool_add(Call& call);
Result<Json> host_local_tool_remove(Call& call);
Result<Json> host_local_allow_revoke(Call& call);
Result<Json> host_local_audit_open(Call& call);

// version_commands.cpp: file version commands.
Result<Json> host_local_versions(Call& call);
Result<Json> host_local_restore(Call& call);

// local_auth_commands.cpp: local user authentication.
Result<Json> host_authenticate(Call& call);

// gadget_commands.cpp: gadget commands.
Result<Json> gadget_hide(Call& call);
Result<Json> gadget_layout(Call& call);
Result<Json> gadget_open(Call& call);
Result<Json> gadget_sample(Call& call);
Result<Json> host_gadget_get(Call& call);
Result<Json> host_gadget_sample(Call& call);
Result<Json> host_gadget_set(Call& call);

// tray_commands.cpp: tray feed command.
Result<Json> host_tray_update(Call& call);

// notify_commands.cpp: notification commands.
Result<Json> host_notify(Call& call);
Result<Json> host_notify_withdraw(Call& call);

// shortcut_commands.cpp: shortcut check command.
Result<Json> host_shortcut_check(Call& call);

}  // namespace vantu::commands
