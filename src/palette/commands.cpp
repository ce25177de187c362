// The palette area's commands: the palette's search, chat and call, its outbox and the saved commands.
#include <array>

#include "src/app/state.hpp"
#include "src/console/auth.hpp"
#include "src/console/console_state.hpp"
#include "src/palette/call_start.hpp"
#include "src/palette/files.hpp"
#include "src/palette/panel.hpp"
#include "src/palette/run.hpp"
#include "src/palette/module.hpp"
#include "src/palette/outbox.hpp"
#include "src/palette/palette.hpp"
#include "src/palette/palette_panel.hpp"
#include "src/palette/route.hpp"
#include "src/palette/saved.hpp"
#include "src/palette/vantu.hpp"

namespace vantu::commands {

// Reads a SavedCommand argument, as needed for the list host_saved_commands_set takes. A
// specialization has to belong to the template's own namespace and stand ahead of the first use
// that needs it, hence this block before the palette namespace.
template <>
struct ArgValue<saved::SavedCommand> {
  static Result<saved::SavedCommand> read(const Json& v) { return saved::from_json(json::Node(v)); }
};

// The same for the rectangles palette_layout takes; a failed parse comes back as an error.
template <>
struct ArgValue<palette::MaskRect> {
  static Result<palette::MaskRect> read(const Json& v) { return palette::mask_rect_from_json(v); }
};

}  // namespace vantu::commands

namespace vantu::palette {
namespace {

using commands::answer;
using commands::Call;
using commands::CommandEntry;
using commands::Json;
using commands::Kind;

// Returns a copy of the path, or the lookup's error when there is no app state, which the callers
// pass on as their answer.
Result<std::filesystem::path> data_dir_of(Call& call) {
  auto state = call.state<state::AppState>("state");
  if (!state) return state.error();
  return (*state)->data_dir;
}

// Starts from an array so that no records give [] and not null. to_json is chosen by the record's
// own type, so one helper serves both saved commands and outbox entries.
Json list_of(const auto& records) {
  Json out = Json::array();
  for (const auto& r : records) out.push_back(to_json(r));
  return out;
}

Result<Json> host_saved_commands_get(Call& call) {
  auto dir = data_dir_of(call);
  if (!dir) return dir.error();
  return list_of(saved::load_saved_commands(*dir));
}

// Answers with the list the store kept, not the one given, so the caller should go by the answer.
// given is moved from and must not be read after the store call.
Result<Json> host_saved_commands_set(Call& call) {
  auto given = call.arg<std::vector<saved::SavedCommand>>("commands");
  if (!given) return given.error();
  auto dir = data_dir_of(call);
  if (!dir) return dir.error();
  auto kept = saved::store_saved_commands(*dir, std::move(*given));
  if (!kept) return kept.error();
  return list_of(*kept);
}

Result<Json> host_outbox_list(Call& call) {
  auto dir = data_dir_of(call);
  if (!dir) return dir.error();
  return list_of(outbox::load_outbox(*dir));
}

// The two lookups only turn missing state into an error before outbox::remove works through the
// app; their values are not used. Success answers null.
Result<Json> host_outbox_remove(Call& call) {
  auto id = call.arg<std::string>("id");
  if (!id) return id.error();
  if (auto state = call.state<state::AppState>("state"); !state) return state.error();
  if (auto outbox = call.state<outbox::Outbox>("outbox"); !outbox) return outbox.error();
  if (auto removed = outbox::remove(*call.app(), *id); !removed) return removed.error();
  return Json(nullptr);
}

// Bad arguments and missing state are answered before any source is set up. The settings are one
// snapshot, so the switches and the environment belong together even if the settings change
// meanwhile.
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
  // Looked up without an error: with no console state the search still runs, only with no
  // signed-in account.
  auto console = call.app()->try_state<console::ConsoleState>();

  const state::Settings settings = state::settings_snapshot(**app_state);
  const std::filesystem::path data = (*app_state)->data_dir;
  Sources sources;
  sources.switches = settings.gadget.palette;
  sources.environment = settings.environment.name;
  // These callbacks capture this function's locals by reference, so they may run only until it
  // returns; keeping one for later would leave its references dangling.
  sources.saved_items = [&] { return saved::saved_items(data); };
  sources.accounts = [&] { return saved_accounts(data); };
  sources.signed_in_sub = [&]() -> std::optional<std::string> {
    if (!console) return std::nullopt;
    auto user = auth::session_identity(*console, settings.environment.name);
    return user ? std::optional<std::string>(user->sub) : std::nullopt;
  };
  sources.data_dir = data_dir();
  // An absent ko counts as true and an absent filter as "all".
  return ser_palette_rows(query(**palette, sources, *text, ko->value_or(true), filter->value_or("all")));
}

// Makes sure Calls and Palette exist before call_start fetches them from the app. The agent is an
// id or "auto"; the default sender is used, which asks the console without showing it.
Result<Json> palette_call_start(Call& call) {
  if (auto calls = call.state<call::Calls>("state"); !calls) return calls.error();
  if (auto palette = call.state<Palette>("palette"); !palette) return palette.error();
  auto agent = call.arg<std::string>("agent");
  if (!agent) return agent.error();
  auto started = call_start(*call.app(), *agent);
  if (!started) return started.error();
  return call::to_json(*started);
}

Result<Json> palette_agents(Call& call) {
  auto palette = call.state<Palette>("palette");
  if (!palette) return palette.error();
  // The snapshot stays in a local while agents_json reads, as the index is reached through it.
  const auto snapshot = index_snapshot(**palette);
  return agents_json(index_of(*snapshot));
}

// Unlike in palette_query, the filter is required here. The answer waits for the fetch, and the
// table lists the command as Blocking.
Result<Json> palette_remote(Call& call) {
  auto query = call.arg<std::string>("query");
  if (!query) return query.error();
  auto filter = call.arg<std::string>("filter");
  if (!filter) return filter.error();
  if (auto state = call.state<state::AppState>("state"); !state) return state.error();
  if (auto palette = call.state<Palette>("palette"); !palette) return palette.error();
  auto rows = vantu::fetch_remote(*call.app(), *query, *filter);
  if (!rows) return rows.error();
  return ser_palette_rows(*rows);
}

// Absent or null counts as false.
Result<bool> flag(Call& call, std::string_view key) {
  // Two layers: the Result holds a failed read, which is passed on, and the optional inside holds
  // absence, which becomes false.
  auto value = call.optional_arg<bool>(key);
  if (!value) return value.error();
  return value->value_or(false);
}

// agent and text are required, the two flags are not. The result of send is the answer, errors
// included.
Result<Json> palette_send(Call& call) {
  auto agent = call.arg<std::string>("agent");
  if (!agent) return agent.error();
  auto text = call.arg<std::string>("text");
  if (!text) return text.error();
  auto context = flag(call, "context");
  if (!context) return context.error();
  auto mini = flag(call, "mini");
  if (!mini) return mini.error();
  if (auto state = call.state<state::AppState>("state"); !state) return state.error();
  if (auto palette = call.state<Palette>("palette"); !palette) return palette.error();
  return send(*call.app(), *agent, *text, *context, *mini);
}

// Fills RunArgs field by field and stops at the first argument that fails, so run_item only sees a
// complete set. text and pick stay optional, so an absent one can be told from an empty one.
Result<Json> palette_run(Call& call) {
  if (auto palette = call.state<Palette>("palette"); !palette) return palette.error();
  RunArgs args;
  auto id = call.arg<std::string>("id");
  if (!id) return id.error();
  args.id = std::move(*id);
  auto text = call.optional_arg<std::string>("text");
  if (!text) return text.error();
  args.text = std::move(*text);
  auto alt = flag(call, "alt");
  if (!alt) return alt.error();
  args.alt = *alt;
  auto context = flag(call, "context");
  if (!context) return context.error();
  args.context = *context;
  auto pick = call.optional_arg<std::string>("pick");
  if (!pick) return pick.error();
  args.pick = std::move(*pick);
  auto mini = flag(call, "mini");
  if (!mini) return mini.error();
  args.mini = *mini;
  return run_item(*call.app(), args);
}

// Only an error from preview reaches the caller; success answers null.
Result<Json> palette_preview(Call& call) {
  if (auto palette = call.state<Palette>("palette"); !palette) return palette.error();
  auto id = call.arg<std::string>("id");
  if (!id) return id.error();
  if (auto shown = preview(*call.app(), *id); !shown) return shown.error();
  return Json(nullptr);
}

Result<Json> palette_files(Call& call) {
  if (auto palette = call.state<Palette>("palette"); !palette) return palette.error();
  auto query = call.arg<std::string>("query");
  if (!query) return query.error();
  return files_command(*call.app(), *query);
}

// Answers at once; the shape changes on the main thread. Without a rectangle to keep, the panel keeps its shape.
Result<Json> palette_layout(Call& call) {
  if (auto palette = call.state<Palette>("palette"); !palette) return palette.error();
  auto rects = call.arg<std::vector<MaskRect>>("rects");
  if (!rects) return rects.error();
  // The filtered list, not the given one, decides: with rectangles given but none kept, apply_mask
  // is not called either.
  auto kept = kept_mask_rects(*rects);
  if (!kept.empty()) apply_mask(*call.app(), std::move(kept));
  return Json(nullptr);
}

Result<Json> palette_hide(Call& call) {
  if (auto palette = call.state<Palette>("palette"); !palette) return palette.error();
  hide_palette(*call.app());
  return Json(nullptr);
}

// The page has taken in a show and focused its field: the keys held since then are its own now.
Result<Json> palette_input_ready(Call& call) {
  if (auto palette = call.state<Palette>("palette"); !palette) return palette.error();
  auto seq = call.arg<std::uint64_t>("seq");
  if (!seq) return seq.error();
  input_ready(*call.app(), *seq);
  return Json(nullptr);
}

Result<Json> host_palette_open(Call& call) {
  if (auto palette = call.state<Palette>("palette"); !palette) return palette.error();
  show_palette(*call.app(), std::nullopt, std::nullopt);
  return Json(nullptr);
}

// Each row ties a command name to its handler; answer takes the handler as a template argument, so
// the whole table is a compile-time constant. A new handler needs a row here to be part of what
// commands() returns. Handlers that wait on something else, such as a fetch or an opener, belong
// under Blocking so they do not hold up the main thread. The rows are in name order.
constexpr std::array kCommands = {
    CommandEntry{"host_outbox_list", Kind::Sync, &answer<&host_outbox_list>},
    CommandEntry{"host_outbox_remove", Kind::Sync, &answer<&host_outbox_remove>},
    CommandEntry{"host_palette_open", Kind::Sync, &answer<&host_palette_open>},
    CommandEntry{"host_saved_commands_get", Kind::Sync, &answer<&host_saved_commands_get>},
    CommandEntry{"host_saved_commands_set", Kind::Sync, &answer<&host_saved_commands_set>},
    CommandEntry{"palette_agents", Kind::Sync, &answer<&palette_agents>},
    CommandEntry{"palette_call_start", Kind::Blocking, &answer<&palette_call_start>},
    // The search waits on a child process: on the blocking pool, never the main thread or the runtime.
    CommandEntry{"palette_files", Kind::Blocking, &answer<&palette_files>},
    CommandEntry{"palette_hide", Kind::Sync, &answer<&palette_hide>},
    CommandEntry{"palette_input_ready", Kind::Sync, &answer<&palette_input_ready>},
    CommandEntry{"palette_layout", Kind::Sync, &answer<&palette_layout>},
    CommandEntry{"palette_preview", Kind::Sync, &answer<&palette_preview>},
    CommandEntry{"palette_query", Kind::Sync, &answer<&palette_query>},
    CommandEntry{"palette_remote", Kind::Blocking, &answer<&palette_remote>},
    // Opening a file or a folder waits for the opener's answer.
    CommandEntry{"palette_run", Kind::Blocking, &answer<&palette_run>},
    CommandEntry{"palette_send", Kind::Blocking, &answer<&palette_send>},
};

}  // namespace

// The span refers to the static table, so it stays valid for the whole run.
std::span<const CommandEntry> commands() { return kCommands; }

}  // namespace vantu::palette
