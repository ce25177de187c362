/*
 * Keeps the desktop's search index in step with the palette's agents, conversations and spaces,
 * and opens the console when the user picks one of these results. A repeating round refreshes the
 * palette index, and reindex then replaces the whole domain with items built from its snapshot.
 * Each item's id is a console path, which on_item_opened reads back when the desktop reports the
 * pick. Activities it does not recognise go to the handler that was installed before.
 */
#include "src/palette/spotlight.hpp"

#include <utility>

#include "base/log.hpp"
#include "framework/app.hpp"
#include "src/app/state.hpp"
#include "src/console/console.hpp"
#include "src/console/deeplink.hpp"
#include "src/palette/tables.hpp"
#include "src/palette/vantu.hpp"

namespace vantu::spotlight {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::spotlight";

void on_index_done(std::string_view label, const Status& status) {
  if (!status) log::warn(kTarget, "spotlight " + std::string(label) + ": " + status.error().text());
  else log::info(kTarget, "spotlight " + std::string(label) + " ok");
}

std::shared_ptr<platform::SearchableIndex> searchable(framework::App& app) {
  return app.try_state<platform::SearchableIndex>();
}

// Reads the setting anew in each round and sets the timer even when indexing is off, so turning it
// on takes effect by the next round. The refresh result is ignored: reindex works with whatever
// the palette holds.
void refresh_round(framework::App& app) {
  if (state::settings_snapshot(app.state<state::AppState>()).spotlight_index) {
    (void)palette::vantu::refresh_index(app);
    reindex(app);
  }
  // Set only after the round's work, so a slow round delays the next one instead of overlapping
  // it. The timer callback just passes the work to a blocking thread.
  app.after(kRefreshInterval, [&app] { app.spawn_blocking([&app] { refresh_round(app); }); });
}

}  // namespace

std::vector<platform::SearchableItem> build_items(const palette::PaletteIndex& index, bool korean) {
  std::vector<platform::SearchableItem> items;
  for (const auto& agent : index.agents) {
    std::vector<std::string> keywords{"vantu"};
    if (agent.slug) keywords.push_back(*agent.slug);
    items.push_back(
        {"/agents/" + agent.id, agent.name, korean ? "vantu 에이전트" : "vantu agent", std::move(keywords)});
  }
  for (const auto& conversation : index.conversations) {
    // Without a title there is nothing to show or search for, so the conversation is left out.
    if (!conversation.title) continue;
    // Stays in place when the conversation's agent is not in the index.
    std::string agent_name = "vantu";
    for (const auto& agent : index.agents) {
      if (agent.id != conversation.agent_id) continue;
      agent_name = agent.name;
      break;
    }
    items.push_back({palette::conversation_path(conversation.agent_id, conversation.id),
                     *conversation.title,
                     (korean ? "vantu 대화 · " : "vantu conversation · ") + agent_name,
                     {"vantu", agent_name}});
  }
  for (const auto& space : index.spaces) {
    std::vector<std::string> keywords{"vantu"};
    if (space.key) keywords.push_back(*space.key);
    items.push_back(
        {"/spaces/" + space.id, space.name, korean ? "vantu 스페이스" : "vantu space", std::move(keywords)});
  }
  return items;
}

void reindex(framework::App& app) {
  // With the setting off this leaves existing entries alone; removing them takes clear_index.
  if (!state::settings_snapshot(app.state<state::AppState>()).spotlight_index) return;
  const auto snapshot = palette::index_snapshot(app.state<palette::Palette>());
  const palette::PaletteIndex& index = palette::index_of(*snapshot);
  // Without agents the domain is emptied, even if the snapshot still lists conversations or
  // spaces.
  if (index.agents.empty()) {
    clear_index(app);
    return;
  }
  auto items = build_items(index, console::prefers_korean());
  auto target = searchable(app);
  if (!target || !target->available()) {
    log::warn(kTarget, "spotlight indexing unavailable");
    return;
  }
  log::info(kTarget, "spotlight replace", {{"count", items.size()}});
  // The new set goes in only once the old one is gone, so the two never mix.
  target->delete_domain(std::string(kDomain), [target, items = std::move(items)](Status deleted) mutable {
    // After a failed deletion the new items are dropped; the next round tries again with a fresh
    // set.
    if (!deleted) {
      log::warn(kTarget, "spotlight delete: " + deleted.error().text());
      return;
    }
    // Asked again, since availability may have changed by the time the deletion reports back.
    if (!target->available()) return;
    target->index(std::string(kDomain), std::move(items), [](Status indexed) { on_index_done("index", indexed); });
  });
}

void clear_index(framework::App& app) {
  auto target = searchable(app);
  if (!target || !target->available()) return;
  target->delete_domain(std::string(kDomain), [](Status cleared) { on_index_done("clear", cleared); });
}

void refresh_task(framework::App& app) { refresh_round(app); }

void install_activity_handler(framework::App& app) {
  if (!app.is_main_thread()) {
    log::warn(kTarget, "spotlight: not on main thread");
    return;
  }
  auto target = searchable(app);
  // A desktop without search is turned into an error here, so it shares the branch below with a
  // failed replacement.
  auto replaced = target ? target->replace_activity_handler(
                               [&app](const platform::UserActivity& activity) { return on_item_opened(app, activity); })
                         : Result<std::optional<platform::ActivityHandler>>(Error("no desktop search"));
  if (!replaced) {
    log::warn(kTarget, "spotlight: activity handler unavailable");
    return;
  }
  auto& record = app.state<Spotlight>();
  bool chained = false;
  {
    std::lock_guard lock(record.mu);
    // Kept the first time only: a second installation would otherwise chain to itself.
    if (!record.installed && *replaced) {
      record.previous = std::move(**replaced);
      chained = true;
    }
    // Set even when there was no earlier handler. Otherwise a second installation would get this
    // one back and record it as the previous.
    record.installed = true;
  }
  log::info(kTarget, chained ? "spotlight activity handler chained" : "spotlight activity handler installed");
}

bool on_item_opened(framework::App& app, const platform::UserActivity& activity) {
  if (activity.type == platform::kSearchableItemActivity && activity.item_id) {
    const std::string& id = *activity.item_id;
    // Drops anything from the first "#" on: "/agents/a1#x" becomes "/agents/a1", and an id without
    // "#" is kept whole.
    const std::string path = id.substr(0, id.find('#'));
    // Only a path within the console is accepted; in a URL reference, two leading slashes would
    // introduce a host name.
    if (path.starts_with('/') && !path.starts_with("//")) {
      log::info(kTarget, "spotlight item opened");
      deeplink::open_in_console(app, path);
      return true;
    }
  }
  std::optional<platform::ActivityHandler> previous;
  {
    auto& record = app.state<Spotlight>();
    std::lock_guard lock(record.mu);
    // Copied under the lock and called after its release, so the earlier handler may run long or
    // come back here without blocking on it.
    previous = record.previous;
  }
  return previous ? (*previous)(activity) : false;
}

}  // namespace vantu::spotlight
