#pragma once
// The command palette's rows, what running one does, and the `Palette` record: the service index it searches,
// the application list, the remembered picks and the latest answer's ids and icons.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "src/app/gadget_settings.hpp"
#include "src/app/icons.hpp"
#include "src/palette/search.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::framework {
class App;
}

namespace vantu::palette {

// What running a row does.
namespace target {
struct Copy {
  std::string text;
  friend bool operator==(const Copy&, const Copy&) = default;
};
struct Agent {
  std::string id;
  std::string name;
  friend bool operator==(const Agent&, const Agent&) = default;
};
struct Console {
  std::string path;
  friend bool operator==(const Console&, const Console&) = default;
};
struct Saved {
  std::string id;
  friend bool operator==(const Saved&, const Saved&) = default;
};
struct Command {
  std::string id;
  friend bool operator==(const Command&, const Command&) = default;
};
struct App {
  std::string path;
  friend bool operator==(const App&, const App&) = default;
};
struct File {
  std::string path;
  friend bool operator==(const File&, const File&) = default;
};
struct Setting {
  std::string url;
  friend bool operator==(const Setting&, const Setting&) = default;
};
struct Web {
  std::string url;
  friend bool operator==(const Web&, const Web&) = default;
};
struct SignIn {
  friend bool operator==(const SignIn&, const SignIn&) = default;
};
struct Account {
  std::string sub;
  friend bool operator==(const Account&, const Account&) = default;
};
struct Quick {
  std::string id;
  friend bool operator==(const Quick&, const Quick&) = default;
};
}  // namespace target

using PaletteTarget =
    std::variant<target::Copy, target::Agent, target::Console, target::Saved, target::Command, target::App,
                 target::File, target::Setting, target::Web, target::SignIn, target::Account, target::Quick>;

// One result row. Only the first ten members are sent to the page.
struct PaletteRow {
  std::string id;  // empty until the query numbers its answer
  std::string title;
  std::optional<std::string> subtitle;
  std::optional<std::string> icon;  // image URL
  std::string kind;
  std::string section;
  std::optional<std::string> badge;     // "running" or "awaiting"
  std::optional<std::string> shortcut;  // a quick action's digit
  bool needs_agent = false;
  bool alt = false;  // the target has an alternate action
  std::int32_t score = 0;
  PaletteTarget target;
};

// Agent, Console, App and File rows have an alternate action.
bool has_alt(const PaletteTarget& target);

// The rows as the page reads them: keys id, kind, section, title, subtitle, icon, badge, shortcut, needsAgent,
// alt; absent values left out, "needsAgent" only when true.
json::Value ser_palette_rows(const std::vector<PaletteRow>& rows);

// The service's data the palette searches (filled by its refresh).
struct PaletteAgent {
  std::string id;
  std::string name;
  std::optional<std::string> slug;
  std::optional<std::string> avatar;
};
struct PaletteConversation {
  std::string id;
  std::string agent_id;
  std::optional<std::string> title;
  bool running = false;
  bool awaiting = false;
};
struct PaletteSpace {
  std::string id;
  std::string name;
  std::optional<std::string> key;
};
struct PaletteIndex {
  std::vector<PaletteAgent> agents;
  std::vector<PaletteConversation> conversations;
  std::vector<PaletteSpace> spaces;
  std::optional<std::string> error;  // why the latest refresh failed
};

// An installed application as the palette lists it.
struct AppEntry {
  std::string name;         // display name
  std::string bundle_name;  // the application file's name without its extension
  std::string path;
};

// A saved account (accounts.json) as its rows need it.
struct SavedAccount {
  std::string sub;
  std::optional<std::string> email;
  std::optional<std::string> name;
  std::string environment;
};

// One remembered (query, row) pair.
struct Pick {
  std::string query;  // trimmed and lower-cased
  std::string key;    // pick_key of the row's target
  std::uint32_t count = 0;
  std::int64_t at = 0;  // last run, whole seconds since the epoch
  friend bool operator==(const Pick&, const Pick&) = default;
};

// The index and the application list prepared for matching, replaced whole (entries.hpp).
struct IndexSnapshot;
struct AppList;

// A row of a service search before it becomes a palette row.
struct RemoteRow {
  std::string title;
  std::string path;  // console path
  std::optional<std::string> subtitle;
  std::string kind;  // "conversation", "skill", "project", "artifact" or "connector"
  friend bool operator==(const RemoteRow&, const RemoteRow&) = default;
};

namespace route {
// The signed-in user's agent-routing preferences, as the service keeps them; the defaults when it gives none.
struct RoutePrefs {
  std::optional<std::string> default_agent_id;
  std::vector<std::string> excluded_agent_ids;
  std::string on_unsure = "ask";
  double min_confidence = 0.6;
  friend bool operator==(const RoutePrefs&, const RoutePrefs&) = default;
};
}  // namespace route

// Each member has its own lock or is atomic; a query never holds two of these locks at once. Work that holds both
// `targets_mu` and `icons.paths_mu` takes them in that order, and `index_mu` before `loaded_mu`.
struct Palette {
  // The file icons of the rows the last query returned (the scheme serves only those).
  icons::IconStore icons;

  // Rises with every query that is not refused at once; late searches of an older one drop their rows.
  std::atomic<std::uint64_t> generation{0};

  std::mutex index_mu;
  std::shared_ptr<const IndexSnapshot> index;

  std::mutex apps_mu;
  std::shared_ptr<const AppList> apps;

  std::mutex apps_indexed_mu;
  std::optional<MonoTime> apps_indexed_at;  // when the latest application scan finished

  std::mutex last_query_mu;
  std::string last_query;  // trimmed

  std::mutex picks_mu;
  std::optional<std::vector<Pick>> picks;  // loaded on first use

  std::mutex targets_mu;
  std::unordered_map<std::string, PaletteTarget> targets;  // result id -> target, of the latest answer

  // Rises with every reset of the account's views. Service data fetched for an earlier value belongs to the
  // previous account and is never stored.
  std::atomic<std::uint64_t> account_epoch{0};

  std::mutex loaded_mu;
  std::optional<MonoTime> index_loaded_at;  // the latest refresh that replaced the index

  // One index refresh at a time: `refreshing` is set while one runs, for the account epoch it began in.
  std::mutex refresh_mu;
  std::condition_variable refresh_done;
  bool refreshing = false;
  std::uint64_t refreshing_epoch = 0;

  struct RemoteEntry {
    MonoTime stored;
    std::vector<RemoteRow> rows;
  };
  std::mutex remote_mu;
  std::unordered_map<std::string, RemoteEntry> remote_cache;  // "kind:query" or "kind" -> the service's rows

  struct PrefsEntry {
    MonoTime read;
    route::RoutePrefs prefs;
  };
  std::mutex prefs_mu;
  std::optional<PrefsEntry> prefs_cache;
};

// Replaces the index whole; its names are prepared here, outside the lock.
void store_index(Palette& palette, PaletteIndex index);
// The same, only while the account epoch is still `epoch` (else false and nothing changes); the instant it was
// loaded is recorded with it.
bool store_index_for(Palette& palette, PaletteIndex index, std::uint64_t epoch, MonoTime loaded_at);
// A failed refresh: the lists stay and the error is set, while the account epoch is still `epoch`.
void store_index_error(Palette& palette, std::string error, std::uint64_t epoch);
// The current index, never null; it does not change under the holder.
std::shared_ptr<const IndexSnapshot> index_snapshot(Palette& palette);
const PaletteIndex& index_of(const IndexSnapshot& snapshot);

// Replaces the application list whole.
void store_apps(Palette& palette, std::vector<AppEntry> apps);

// What a query reads besides the palette's own record. The file-backed sources are called only when a block
// needs them.
struct Sources {
  gadget::PaletteSources switches;
  std::string environment;  // the current environment's name
  std::function<std::vector<search::Item>()> saved_items;
  std::function<std::vector<SavedAccount>()> accounts;
  std::function<std::optional<std::string>()> signed_in_sub;  // the signed-in account of this environment
  std::optional<std::filesystem::path> data_dir;              // where palette-picks.json lives
  // Scores every index row instead of skipping those that cannot reach the answer (the answer is the same; tests
  // compare the two).
  bool score_every_row = false;
};

// The rows for a query under a filter ("all" when unknown), ranked, cut and numbered. Replaces the result table
// and the icon allow-list, unless the filter's own source is switched off: then [] and nothing changes.
std::vector<PaletteRow> query(Palette& palette, const Sources& sources, std::string_view query, bool ko,
                              std::string_view filter);

// The target of a result id of the latest answer; "a:" and "q:" ids also without it.
std::optional<PaletteTarget> resolve_id(Palette& palette, std::string_view id);
// What running a row whose id no longer resolves answers.
inline constexpr std::string_view kStaleResults = "결과가 바뀌었어요. 다시 골라 주세요.";
Error stale_results_error();

// The filters the page offers, and the section of a filter's own rows.
bool is_filter(std::string_view filter);
std::string_view section_for_filter(std::string_view filter);

// The best score of the query over the candidates (the first of equal ones); matched when any matches.
search::Match best_match(const search::Pattern& query, std::span<const search::Name> candidates);
search::Match best_match(std::string_view query, std::span<const std::string_view> candidates);

// The palette's own matcher for promoting rows: the query (trimmed, leading "@"s dropped, lower-cased) starts the
// text or one of its words (after a space, "-", "_", "/", "·", "(" or ".").
bool text_matches(std::string_view query, std::string_view text);

// ---------------------------------------------------------------------------------------------------------------
// Remembered picks (palette-picks.json in the data folder)

// "agent:<id>", "console:<path>", ...; none for Copy, Web, SignIn and Quick targets.
std::optional<std::string> pick_key(const PaletteTarget& target);
// A compact array of {"query", "key", "count", "at"}; anything else reads as no picks.
std::vector<Pick> parse_picks(std::string_view text);
std::string ser_picks(const std::vector<Pick>& picks);
// The picks of palette-picks.json in the data folder; none without a folder or on any failure.
std::vector<Pick> read_picks(const std::optional<std::filesystem::path>& data_dir);
// 200 + 40 × min(e, 10) for a summed count e > 0, else 0.
std::int32_t pick_boost(std::uint64_t count);
// Counts the row run after the latest query, unless it ran its alternate action, took a text or has no key,
// or the query was empty. Keeps the newest 300 pairs and rewrites the file.
void record_pick(Palette& palette, const std::optional<std::filesystem::path>& data_dir, const PaletteTarget& target,
                 bool alt, const std::optional<std::string>& text, std::int64_t now);
void record_pick(framework::App& app, const PaletteTarget& target, bool alt, const std::optional<std::string>& text);

// Empties the service data the palette keeps for the signed-in account: its index of agents, conversations and
// spaces, the remote search results and the agent-routing preferences. Work still fetching for that account stores
// nothing afterwards.
void clear_service_caches(Palette& palette);

// The saved accounts of accounts.json.
std::vector<SavedAccount> saved_accounts(const std::filesystem::path& data_dir);

// The image address of an agent of the index (which keeps resolved addresses).
std::optional<std::string> agent_avatar(const PaletteAgent& agent);
// The palette's address for a local file's icon.
std::string icon_url(std::string_view path);
// Previews the file; "파일이 없어요" when it is gone (its details cannot be read). Does not wait for the preview
// to close.
Status quick_look(framework::App& app, const std::string& path);

namespace route {
// Read from the service and reused while less than 60 s old; the defaults when they cannot be read.
RoutePrefs route_prefs(framework::App& app);
}  // namespace route

namespace vantu {
// The agent's image address: its own http(s) address, one under the platform address, else a generated one.
std::string avatar_url(const PaletteAgent& agent, std::string_view platform_url);
}  // namespace vantu

namespace apps {
// The file's icon as a 64 x 64 PNG (for a desktop entry, its application's icon), drawn by the desktop.
Result<std::vector<std::uint8_t>> icon_png(framework::App& app, const std::string& path);
// The desktop entry of the installed application with this desktop-file id, in the desktop's order of folders.
std::optional<std::string> find_by_desktop_id(std::string_view desktop_id);
}  // namespace apps

// A clipboard row's id: "c" and a decimal u64 (one "+" allowed before the digits); the stale-results text
// otherwise.
Result<std::uint64_t> parse_clip_id(std::string_view id);

// Opens the pane of a settings address ("x-apple.systempreferences:" and the pane) in the desktop's settings:
// "시스템 설정 주소가 아니에요" for any other text, "이 컴퓨터에서는 열 수 없는 설정 화면이에요" when there is no
// counterpart or no settings application here. Does not wait for it.
Status open_system_settings(std::string_view url);
// "host_gadget_open_settings": one of the gadget's four panes ("모르는 설정 화면이에요" for any other).
Status gadget_open_settings(std::string_view pane);

// Opens the palette panel on a surface (none: the default one; "clipboard": the clipboard history) with an optional
// query.
void show_palette(framework::App& app, std::optional<std::string> surface, std::optional<std::string> query);

}  // namespace vantu::palette

namespace vantu::bridge {
// Refreshes the palette's service data, then the desktop search items.
void refresh_palette_task(framework::App& app);
}  // namespace vantu::bridge
