// The launcher page's commands and the console's search-index update.
#include <array>

#include "base/log.hpp"
#include "src/app/dispatcher.hpp"
#include "src/app/state.hpp"
#include "src/palette/context.hpp"
#include "src/palette/launcher.hpp"
#include "src/palette/outbox.hpp"
#include "src/palette/saved.hpp"

namespace vantu::commands {

// Ties search::Item to argument reading, so host_search_index_update can ask for a list of items
// and get item_from_json's checks.
template <>
struct ArgValue<search::Item> {
  static Result<search::Item> read(const Json& v) { return search::item_from_json(json::Node(v)); }
};

// A bad row fails here, before launcher_run acts: an unknown kind, or a known one without its path
// or id, becomes the argument's error.
template <>
struct ArgValue<launcher::Run> {
  static Result<launcher::Run> read(const Json& v) { return launcher::run_from_json(json::Node(v)); }
};

}  // namespace vantu::commands

namespace vantu::launcher {
namespace {

using commands::answer;
using commands::Call;
using commands::CommandEntry;
using commands::Json;
using commands::Kind;

// Replaces the whole published list and merges nothing: an empty "items" leaves only the built-in
// and saved commands to find.
Result<Json> host_search_index_update(Call& call) {
  // Read whole before the swap: one unreadable item keeps the old list.
  auto items = call.arg<std::vector<search::Item>>("items");
  if (!items) return items.error();
  auto index = call.state<search::SearchIndex>("index");
  if (!index) return index.error();
  search::replace_items(**index, std::move(*items));
  return Json(nullptr);
}

// A blank query still reads the saved commands, then answers an empty array, not null.
Result<Json> launcher_search(Call& call) {
  auto query = call.arg<std::string>("query");
  if (!query) return query.error();
  auto index = call.state<search::SearchIndex>("index");
  if (!index) return index.error();
  auto state = call.state<state::AppState>("state");
  if (!state) return state.error();
  // The file is read before the index is locked.
  const auto saved = saved::saved_items((*state)->data_dir);
  return rows_json(search(**index, *query, saved));
}

Result<Json> launcher_run(Call& call) {
  auto run_arg = call.arg<Run>("run");
  if (!run_arg) return run_arg.error();
  // Only the record's presence is tested; the pointer is dropped, because run takes the app
  // itself.
  if (auto state = call.state<state::AppState>("state"); !state) return state.error();
  if (auto ran = run(*call.app(), *run_arg); !ran) return ran.error();
  return Json(nullptr);
}

// A key without a snippet answers null; an error means that the argument or the app state was
// missing.
Result<Json> launcher_snippet(Call& call) {
  auto key = call.arg<std::string>("key");
  if (!key) return key.error();
  if (auto state = call.state<state::AppState>("state"); !state) return state.error();
  auto found = saved::snippet(*call.app(), *key);
  if (!found) return Json(nullptr);
  return Json{{"name", found->name}, {"text", found->text}};
}

// Decodes the whole submission before anything happens. Left-out keys have defaults: no files, no
// context, and no "later", which means send now.
Result<Json> launcher_submit(Call& call) {
  outbox::Submit submit;
  auto text = call.arg<std::string>("text");
  if (!text) return text.error();
  submit.text = std::move(*text);
  auto files = call.optional_arg<std::vector<std::string>>("files");
  if (!files) return files.error();
  submit.files = files->value_or(std::vector<std::string>{});
  auto include = call.optional_arg<bool>("includeContext");
  if (!include) return include.error();
  submit.include_context = include->value_or(false);
  auto later = call.optional_arg<std::string>("later");
  if (!later) return later.error();
  // Kept as text and judged in schedule: "10m" becomes now + 600 seconds, while an unknown word
  // such as "2h" fails there with the launcher still up.
  submit.later = std::move(*later);
  // schedule and its helpers fetch these four records through app.state, with no error to return,
  // and hide the launcher on the way. Looking them up first turns a missing one into an answer
  // while nothing has changed yet.
  if (auto state = call.state<state::AppState>("state"); !state) return state.error();
  if (auto files = call.state<files::DroppedFiles>("files"); !files) return files.error();
  if (auto contexts = call.state<context::Contexts>("contexts"); !contexts) return contexts.error();
  if (auto queue = call.state<outbox::Outbox>("outbox"); !queue) return queue.error();
  // Null covers a blank text, an immediate send and a queued one. A send that fails later is not
  // reported here, since it runs after this answer.
  return outbox::schedule(*call.app(), submit);
}

Result<Json> launcher_hide(Call& call) {
  hide_launcher(*call.app());
  return Json(nullptr);
}

// The page's value only reaches the log: false gets true back as well.
Result<Json> launcher_voice_support(Call& call) {
  auto supported = call.arg<bool>("supported");
  if (!supported) return supported.error();
  // This application listens for the launcher itself; the page never starts a recogniser of its own.
  log::info("vantu_desktop::voice", "launcher speech recognition", {{"native", true}, {"webview", *supported}});
  return Json(true);
}

// Sync commands must not wait long. launcher_submit fits because an immediate send makes its
// network check in spawn_blocking.
constexpr std::array kCommands = {
    CommandEntry{"host_search_index_update", Kind::Sync, &answer<&host_search_index_update>},
    CommandEntry{"launcher_hide", Kind::Sync, &answer<&launcher_hide>},
    CommandEntry{"launcher_run", Kind::Sync, &answer<&launcher_run>},
    CommandEntry{"launcher_search", Kind::Sync, &answer<&launcher_search>},
    // Fills in the clipboard's text, which may wait for the clipboard's owner: never on the main thread.
    CommandEntry{"launcher_snippet", Kind::Blocking, &answer<&launcher_snippet>},
    CommandEntry{"launcher_submit", Kind::Sync, &answer<&launcher_submit>},
    CommandEntry{"launcher_voice_support", Kind::Sync, &answer<&launcher_voice_support>},
};

}  // namespace

// The span points into a static array, so it stays valid for the whole run.
std::span<const CommandEntry> commands() { return kCommands; }

}  // namespace vantu::launcher
