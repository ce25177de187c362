// The palette area's commands. Every body here is a stand-in until the palette and launcher issues answer them.
#include <array>

#include "src/palette/module.hpp"

namespace vantu::palette {
namespace {

using commands::CommandEntry;
using commands::Kind;
using commands::stand_in;

constexpr std::array kCommands = {
    CommandEntry{"host_outbox_list", Kind::Sync, &stand_in},
    CommandEntry{"host_outbox_remove", Kind::Sync, &stand_in},
    CommandEntry{"host_palette_open", Kind::Sync, &stand_in},
    CommandEntry{"host_saved_commands_get", Kind::Sync, &stand_in},
    CommandEntry{"host_saved_commands_set", Kind::Sync, &stand_in},
    CommandEntry{"host_search_index_update", Kind::Sync, &stand_in},
    CommandEntry{"launcher_hide", Kind::Sync, &stand_in},
    CommandEntry{"launcher_run", Kind::Sync, &stand_in},
    CommandEntry{"launcher_search", Kind::Sync, &stand_in},
    CommandEntry{"launcher_snippet", Kind::Sync, &stand_in},
    CommandEntry{"launcher_submit", Kind::Sync, &stand_in},
    CommandEntry{"launcher_voice_support", Kind::Sync, &stand_in},
    CommandEntry{"palette_agents", Kind::Sync, &stand_in},
    CommandEntry{"palette_call_start", Kind::Async, &stand_in},
    CommandEntry{"palette_files", Kind::Async, &stand_in},
    CommandEntry{"palette_hide", Kind::Sync, &stand_in},
    CommandEntry{"palette_layout", Kind::Sync, &stand_in},
    CommandEntry{"palette_preview", Kind::Sync, &stand_in},
    CommandEntry{"palette_query", Kind::Sync, &stand_in},
    CommandEntry{"palette_remote", Kind::Async, &stand_in},
    CommandEntry{"palette_run", Kind::Sync, &stand_in},
    CommandEntry{"palette_send", Kind::Async, &stand_in},
};

}  // namespace

std::span<const CommandEntry> commands() { return kCommands; }

}  // namespace vantu::palette
