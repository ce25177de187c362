// The palette area's commands. The bodies not built yet answer through stand_in until the palette and launcher
// issues fill them in.
#include <array>

#include "src/app/state.hpp"
#include "src/console/auth.hpp"
#include "src/console/console_state.hpp"
#include "src/palette/module.hpp"
#include "src/palette/palette.hpp"
#include "src/palette/palette_panel.hpp"
#include "src/palette/saved.hpp"

namespace vantu::palette {
namespace {

using commands::Call;
using commands::CommandEntry;
using commands::Json;
using commands::Kind;
using commands::answer;
using commands::stand_in;

Result<Json> palette_query(Call& call) {
  auto text = call.arg<std::string>("query");
  if (!text) return text.error();
  auto ko = call.optional_arg<bool>("ko");
  if (!ko) return ko.error();
  auto filter = call.optional_arg<std::string>("filter");
  if (!filter) return filter.error();
  auto app_state = call.state<state::AppState>("state");
  if (!app_state) return app_state.error();
  auto palette = call.state<Palette>("palette");
  if (!palette) return palette.error();
  auto console = call.app()->try_state<console::ConsoleState>();

  const state::Settings settings = state::settings_snapshot(**app_state);
  const std::filesystem::path data = (*app_state)->data_dir;
  Sources sources;
  sources.switches = settings.gadget.palette;
  sources.environment = settings.environment.name;
  sources.saved_items = [&] { return saved::saved_items(data); };
  sources.accounts = [&] { return saved_accounts(data); };
  sources.signed_in_sub = [&]() -> std::optional<std::string> {
    if (!console) return std::nullopt;
    auto user = auth::session_identity(*console, settings.environment.name);
    return user ? std::optional<std::string>(user->sub) : std::nullopt;
  };
  sources.data_dir = data_dir();
  return ser_palette_rows(query(**palette, sources, *text, ko->value_or(true), filter->value_or("all")));
}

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
    CommandEntry{"palette_query", Kind::Sync, &answer<&palette_query>},
    CommandEntry{"palette_remote", Kind::Async, &stand_in},
    CommandEntry{"palette_run", Kind::Sync, &stand_in},
    CommandEntry{"palette_send", Kind::Async, &stand_in},
};

}  // namespace

std::span<const CommandEntry> commands() { return kCommands; }

}  // namespace vantu::palette
