// The capture area's commands. Every body here is a stand-in until the capture, clipboard, call, download, local
// access and computer issues answer them.
#include <array>

#include "src/capture/module.hpp"

namespace vantu::capture {
namespace {

using commands::CommandEntry;
using commands::Kind;
using commands::stand_in;

constexpr std::array kCommands = {
    CommandEntry{"call_island_drag_end", Kind::Sync, &stand_in},
    CommandEntry{"call_island_drag_start", Kind::Sync, &stand_in},
    CommandEntry{"call_island_hangup", Kind::Sync, &stand_in},
    CommandEntry{"call_island_open", Kind::Sync, &stand_in},
    CommandEntry{"call_island_reset", Kind::Sync, &stand_in},
    CommandEntry{"host_authenticate", Kind::Async, &stand_in},
    CommandEntry{"host_call_level", Kind::Sync, &stand_in},
    CommandEntry{"host_call_state", Kind::Sync, &stand_in},
    CommandEntry{"host_choose_download_dir", Kind::Async, &stand_in},
    CommandEntry{"host_clipboard_write_text", Kind::Sync, &stand_in},
    CommandEntry{"host_computer_info", Kind::Sync, &stand_in},
    CommandEntry{"host_computer_status", Kind::Sync, &stand_in},
    CommandEntry{"host_computer_stop", Kind::Sync, &stand_in},
    CommandEntry{"host_diagnostics_export", Kind::Async, &stand_in},
    CommandEntry{"host_local_allow_revoke", Kind::Sync, &stand_in},
    CommandEntry{"host_local_audit_open", Kind::Sync, &stand_in},
    CommandEntry{"host_local_folder_add", Kind::Async, &stand_in},
    CommandEntry{"host_local_folder_remove", Kind::Sync, &stand_in},
    CommandEntry{"host_local_restore", Kind::Sync, &stand_in},
    CommandEntry{"host_local_status", Kind::Sync, &stand_in},
    CommandEntry{"host_local_tool_add", Kind::Async, &stand_in},
    CommandEntry{"host_local_tool_remove", Kind::Sync, &stand_in},
    CommandEntry{"host_local_versions", Kind::Sync, &stand_in},
    CommandEntry{"host_logs_open", Kind::Sync, &stand_in},
    CommandEntry{"host_open_download_dir", Kind::Sync, &stand_in},
    CommandEntry{"host_open_keyboard_settings", Kind::Sync, &stand_in},
    CommandEntry{"host_open_permission_settings", Kind::Sync, &stand_in},
    CommandEntry{"host_permissions", Kind::Async, &stand_in},
    CommandEntry{"host_quick_look_download", Kind::Sync, &stand_in},
    CommandEntry{"host_read_dropped_file", Kind::Sync, &stand_in},
    CommandEntry{"host_reveal_download", Kind::Sync, &stand_in},
    CommandEntry{"palette_call_end", Kind::Sync, &stand_in},
    CommandEntry{"palette_call_get", Kind::Sync, &stand_in},
    CommandEntry{"palette_clip_clear", Kind::Sync, &stand_in},
    CommandEntry{"palette_clip_delete", Kind::Sync, &stand_in},
    CommandEntry{"palette_clip_use", Kind::Sync, &stand_in},
    CommandEntry{"palette_clips", Kind::Sync, &stand_in},
};

}  // namespace

std::span<const CommandEntry> commands() { return kCommands; }

}  // namespace vantu::capture
