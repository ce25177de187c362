/*
 * Builds palette entries from the service index, the application list, the built-in commands and
 * the settings panes, and publishes the first two through the shared Palette. make_entry fills
 * each row along with the sieve and lowered texts that ranking reads, so a query does not prepare
 * them again. The index and application lists are replaced whole under their locks, and a reader
 * keeps the snapshot it got from index_snapshot while newer ones are stored. Commands and panes do
 * not change once built, so they live in function statics.
 */
#include "src/palette/entries.hpp"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "base/paths.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "src/app/settings_panes.hpp"
#include "src/palette/run.hpp"
#include "src/palette/tables.hpp"

namespace vantu::palette {

namespace {

// Returns a view into the argument, so that text has to outlive it. A text of nothing but '@'
// becomes empty, which starts_or_word_starts then refuses as a query.
std::string_view strip_ats(std::string_view s) {
  while (!s.empty() && s.front() == '@') s.remove_prefix(1);
  return s;
}

// The desktop's settings application, whose icon the settings pane rows show. Looked up once.
const std::optional<std::string>& settings_icon_path() {
  // A failed search is remembered too: a settings application installed later is not found until
  // the program restarts.
  static const std::optional<std::string> path = []() -> std::optional<std::string> {
    static constexpr std::array<std::string_view, 7> kIds = {
        "org.gnome.Settings.desktop", "gnome-control-center.desktop",  "systemsettings.desktop",
        "kdesystemsettings.desktop",  "xfce-settings-manager.desktop", "cinnamon-settings.desktop",
        "mate-control-center.desktop"};
    for (const auto& dir : paths::data_search_dirs()) {
      // Directories come before ids: the last id found in an earlier directory wins over the first
      // id in a later one.
      for (std::string_view id : kIds) {
        std::error_code ec;
        const auto entry = dir / "applications" / id;
        if (std::filesystem::is_regular_file(entry, ec)) return entry.string();
      }
    }
    return std::nullopt;
  }();
  return path;
}

// What the running desktop calls its settings application: KDE Plasma's "시스템 설정", GNOME's "설정".
std::string_view settings_label(bool ko) {
  if (settings_panes::running_desktop() == settings_panes::Desktop::Kde) return ko ? "시스템 설정" : "System Settings";
  return ko ? "설정" : "Settings";
}

// "new-task (x)" gives the bits of n, t, '(' and x. The separators below must cover those of
// starts_or_word_starts: one missing here would leave out a first character which that matcher
// accepts.
search::CharSet word_starts(std::string_view t) {
  // Every character after a separator, not only the alphanumeric ones the matcher takes: a superset is enough.
  search::CharSet out = 0;
  bool start = true;
  for (char32_t c : unicode::decode(t)) {
    if (start) out |= search::char_bit(c);
    start = c == U' ' || c == U'-' || c == U'_' || c == U'/' || c == U'(' || c == U'.' || c == U'\u00B7';
  }
  return out;
}

std::shared_ptr<const IndexSnapshot> prepare_index(PaletteIndex index) {
  auto s = std::make_shared<IndexSnapshot>();
  // The names go in before the conversations are built, since those look up their agent here.
  // emplace keeps the first name when an id comes twice.
  for (const PaletteAgent& a : index.agents) s->agent_names.emplace(a.id, a.name);
  for (const PaletteAgent& a : index.agents) {
    // The bonus of 6 is the highest given here: applications get 4, commands 3, and conversations,
    // spaces and panes 0.
    Entry e = make_entry("agent", a.name, "@" + a.slug.value_or(""), target::Agent{a.id, a.name}, 6,
                         {a.name, a.slug.value_or("")}, true);
    e.icon = agent_avatar(a);
    s->agents.push_back(std::move(e));
  }
  for (const PaletteConversation& c : index.conversations) {
    // An untitled conversation gets no entry but stays in the index itself, which is moved into
    // the snapshot whole.
    if (!c.title) continue;
    const auto agent = s->agent_names.find(c.agent_id);
    // A conversation whose agent is unknown has no subtitle. The agent's name is not among the
    // match names, which hold the title alone.
    Entry e = make_entry("conversation", *c.title,
                         agent != s->agent_names.end() ? std::optional<std::string>(agent->second) : std::nullopt,
                         target::Console{conversation_path(c.agent_id, c.id)}, 0, {*c.title}, true);
    e.badge = badge_of(c);
    s->conversations.push_back(std::move(e));
  }
  for (const PaletteSpace& sp : index.spaces) {
    s->spaces.push_back(make_entry("space", sp.name, sp.key, target::Console{"/spaces/" + sp.id}, 0,
                                   {sp.name, sp.key.value_or("")}, true));
  }
  // The sieves are copied once the entries are complete, so position i means the same row in both
  // lists. A later change to an entry's sieve would not reach its copy.
  for (const Entry& e : s->agents) s->agent_sieves.push_back(e.sieve);
  for (const Entry& e : s->conversations) s->conversation_sieves.push_back(e.sieve);
  for (const Entry& e : s->spaces) s->space_sieves.push_back(e.sieve);
  // Moved last, because the loops above still read from it.
  s->index = std::move(index);
  return s;
}

}  // namespace

std::string top_form(std::string_view text) { return unicode::lower(strip_ats(text)); }

// With q "ta" and t "new-task", the '-' at byte 3 leaves "task", which starts with q and with a
// letter, so it matches. With q "(x" and t "a (x" the space leaves "(x", but '(' is not
// alphanumeric, so it does not. The start of t has no such condition.
bool starts_or_word_starts(std::string_view q, std::string_view t) {
  static constexpr std::string_view kMiddleDot = "\u00B7";
  // Without this an empty query would match any text, as starts_with accepts an empty prefix.
  if (q.empty()) return false;
  if (t.starts_with(q)) return true;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    std::size_t after = 0;
    if (c == ' ' || c == '-' || c == '_' || c == '/' || c == '(' || c == '.') {
      after = i + 1;
    } else if (t.substr(i).starts_with(kMiddleDot)) {
      // The middle dot takes two bytes in UTF-8, and both have to be skipped to reach the next
      // character.
      after = i + kMiddleDot.size();
    } else {
      continue;
    }
    const std::string_view rest = t.substr(after);
    if (!rest.starts_with(q)) continue;
    const char32_t first = unicode::first_scalar(rest);
    if (unicode::is_alphabetic(first) || unicode::is_numeric(first)) return true;
  }
  return false;
}

Entry make_entry(std::string_view kind, std::string title, std::optional<std::string> subtitle, PaletteTarget target,
                 std::int32_t bonus, std::initializer_list<std::string_view> names, bool lowered) {
  Entry e;
  e.kind = kind;
  e.title = std::move(title);
  e.subtitle = std::move(subtitle);
  e.target = std::move(target);
  // Read from the entry, since the parameter has been moved from by now.
  e.pick_key = pick_key(e.target);
  e.bonus = bonus;
  e.names.reserve(names.size());
  for (std::string_view n : names) e.names.emplace_back(n);
  for (const search::Name& n : e.names) e.sieve.names.add(n);
  // The sieve has its own copy of the bonus, so changing one later means changing the other.
  e.sieve.bonus = bonus;
  if (e.pick_key) {
    // The flag tells an entry without a key from one whose hash happens to be 0. Equal hashes do
    // not prove equal keys.
    e.sieve.has_key = true;
    e.sieve.key_hash = std::hash<std::string>{}(*e.pick_key);
  }
  // When not lowered, text_starts keeps its default of all bits set, so the sieve rules nothing
  // out by first character.
  if (lowered) {
    e.lowered = true;
    e.title_lower = top_form(e.title);
    if (e.subtitle) e.subtitle_lower = top_form(*e.subtitle);
    e.sieve.text_starts = word_starts(e.title_lower);
    if (e.subtitle_lower) e.sieve.text_starts |= word_starts(*e.subtitle_lower);
  }
  return e;
}

// The first call builds both languages. The other language's title is the subtitle, and both
// titles are match names, so a command is found in either language whichever is shown.
const std::vector<Entry>& command_entries(bool ko) {
  auto build = [](bool korean) {
    std::vector<Entry> out;
    for (const PaletteCommand& c : palette_commands()) {
      out.push_back(make_entry("command", std::string(korean ? c.title_ko : c.title_en),
                               std::string(korean ? c.title_en : c.title_ko), target::Command{std::string(c.id)}, 3,
                               {c.title_ko, c.title_en}, true));
    }
    return out;
  };
  static const std::vector<Entry> korean = build(true);
  static const std::vector<Entry> english = build(false);
  return ko ? korean : english;
}

const std::vector<Entry>& settings_entries(bool ko) {
  auto build = [](bool korean) {
    std::vector<Entry> out;
    for (const SettingsPane& p : settings_panes()) {
      // Asked once, when the lists are built: a pane that becomes available later does not appear
      // in this run.
      if (!pane_offered(p.id)) continue;
      std::string subtitle(settings_label(korean));
      subtitle.append(" · ").append(korean ? p.title_en : p.title_ko);
      std::string url(kSettingsUrlPrefix);
      url.append(p.id);
      // The keywords can be matched but are not shown in the row.
      Entry e = make_entry("setting", std::string(korean ? p.title_ko : p.title_en), std::move(subtitle),
                           target::Setting{std::move(url)}, 0, {p.title_ko, p.title_en, p.keywords}, true);
      e.icon_path = settings_icon_path();
      out.push_back(std::move(e));
    }
    return out;
  };
  static const std::vector<Entry> korean = build(true);
  static const std::vector<Entry> english = build(false);
  return ko ? korean : english;
}

const std::vector<QuickNames>& quick_names() {
  static const std::vector<QuickNames> names = [] {
    std::vector<QuickNames> out;
    for (const QuickAction& a : quick_actions())
      out.push_back({{search::Name(a.title_ko), search::Name(a.title_en), search::Name(a.keywords)}});
    return out;
  }();
  return names;
}

std::optional<std::string> badge_of(const PaletteConversation& c) {
  // Awaiting comes first, so a conversation that is both running and awaiting shows "awaiting".
  if (c.awaiting) return "awaiting";
  if (c.running) return "running";
  return std::nullopt;
}

// On equal scores the earlier name stays: 5, 7, 7 gives the second. With no names, or none that
// fit, the result is an unmatched one.
search::Match best_match(const search::Pattern& query, std::span<const search::Name> names) {
  search::Match best;
  for (const search::Name& name : names) {
    const search::Match m = search::match_name(query, name);
    if (m.matched && (!best.matched || m.score > best.score)) best = m;
  }
  return best;
}

search::Match best_match(std::string_view query, std::span<const std::string_view> candidates) {
  std::vector<search::Name> names(candidates.begin(), candidates.end());
  return best_match(search::Pattern(query), names);
}

// Only the query is trimmed: "  @Ana " is compared as "ana". A blank query matches nothing.
bool text_matches(std::string_view query, std::string_view text) {
  return starts_or_word_starts(top_form(text::trim(query)), top_form(text));
}

void store_index(Palette& palette, PaletteIndex index) {
  // Prepared before locking, so readers wait only for the pointer to be exchanged.
  auto prepared = prepare_index(std::move(index));
  std::lock_guard lock(palette.index_mu);
  palette.index = std::move(prepared);
}

bool store_index_for(Palette& palette, PaletteIndex index, std::uint64_t epoch, MonoTime loaded_at) {
  auto prepared = prepare_index(std::move(index));
  std::lock_guard lock(palette.index_mu);
  // Compared under the lock: an index loaded for an earlier account epoch is dropped, and the load
  // time stays as it was.
  if (palette.account_epoch.load() != epoch) return false;
  palette.index = std::move(prepared);
  // loaded_mu is taken while index_mu is held; code that needs both must keep this order or risk a
  // deadlock.
  std::lock_guard loaded(palette.loaded_mu);
  palette.index_loaded_at = loaded_at;
  return true;
}

// Keeps the data already loaded and changes only the error. Snapshots are shared and const, so it
// edits a copy, and it prepares that under the lock: otherwise an index stored in between would be
// overwritten with older data.
void store_index_error(Palette& palette, std::string error, std::uint64_t epoch) {
  std::lock_guard lock(palette.index_mu);
  if (palette.account_epoch.load() != epoch) return;
  PaletteIndex index = palette.index ? palette.index->index : PaletteIndex{};
  index.error = std::move(error);
  palette.index = prepare_index(std::move(index));
}

std::shared_ptr<const IndexSnapshot> index_snapshot(Palette& palette) {
  // Stands in before the first store, so callers need no null check.
  static const std::shared_ptr<const IndexSnapshot> empty = std::make_shared<IndexSnapshot>();
  std::lock_guard lock(palette.index_mu);
  return palette.index ? palette.index : empty;
}

const PaletteIndex& index_of(const IndexSnapshot& snapshot) { return snapshot.index; }

void store_apps(Palette& palette, std::vector<AppEntry> apps) {
  auto list = std::make_shared<AppList>();
  list->entries.reserve(apps.size());
  for (AppEntry& a : apps) {
    std::optional<std::string> subtitle;
    if (a.bundle_name != a.name) subtitle = a.bundle_name;
    Entry e = make_entry("app", a.name, std::move(subtitle), target::App{a.path}, 4, {a.name, a.bundle_name}, true);
    // The path is moved only now, after make_entry has received its copy for the target.
    e.icon_path = std::move(a.path);
    list->entries.push_back(std::move(e));
  }
  for (const Entry& e : list->entries) list->sieves.push_back(e.sieve);
  std::lock_guard lock(palette.apps_mu);
  palette.apps = std::move(list);
}

}  // namespace vantu::palette
