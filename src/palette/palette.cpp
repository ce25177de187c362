/*
 * Turns a typed query and a filter into ranked palette rows, and later turns a row's id back into
 * its target. The query function chooses sources for the filter and has a Build gather light
 * drafts; its finish step adds pick boosts, promotes, orders and cuts them, and only then makes
 * full rows. Finishing also replaces the last query, the id-to-target map and the icon paths in
 * the shared Palette, each under its own mutex, and positional ids are resolved against that map.
 * Drafts point into the index snapshot and the application list, so both must stay alive until
 * finishing ends.
 */
#include "src/palette/palette.hpp"

#include <algorithm>
#include <array>
#include <deque>
#include <limits>
#include <set>

#include "base/text.hpp"
#include "base/unicode.hpp"
#include "src/console/accounts.hpp"
#include "src/palette/calc.hpp"
#include "src/palette/entries.hpp"
#include "src/palette/run.hpp"
#include "src/palette/tables.hpp"

namespace vantu::palette {

std::vector<SavedAccount> saved_accounts(const std::filesystem::path& data_dir) {
  std::vector<SavedAccount> out;
  // The loaded list is a temporary that the loop keeps alive, so its strings can be moved out
  // instead of copied.
  for (accounts::Account& a : accounts::load_accounts(data_dir))
    out.push_back({std::move(a.sub), std::move(a.email), std::move(a.name), std::move(a.environment)});
  return out;
}

namespace {

constexpr std::array<std::string_view, 11> kFilters = {"all",     "chat",  "agent", "artifact", "connector", "skill",
                                                       "project", "space", "app",   "file",     "system"};

// The two limits count only rows that the cut applies to, so an answer can be longer: calculator,
// top, quick, recent and web rows come on top of them.
constexpr std::size_t kAllLimit = 9;
constexpr std::size_t kFilterLimit = 60;
constexpr std::size_t kTopRows = 3;
constexpr std::size_t kRecentAll = 5;
constexpr std::size_t kRecentChat = 20;

// Adds in 64 bits and clamps, so a very large score stays at the 32-bit limit instead of wrapping
// round to the other end of the ranking.
std::int32_t saturating_add(std::int32_t a, std::int64_t b) {
  const std::int64_t sum = static_cast<std::int64_t>(a) + b;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// Lower numbers come first. Quick actions normally stand before the results (2 against 3), but
// once rows have moved to "top" they drop behind them (4 against 3). Web is last at 99, and a
// section not named here, such as "chat" or "system", gets 5.
int section_order(std::string_view section, bool top_used) {
  if (section == "calculator") return 0;
  if (section == "top") return 1;
  if (section == "recent") return 2;
  if (section == "quick") return top_used ? 4 : 2;
  if (section == "results") return 3;
  if (section == "agents") return 4;
  if (section == "web") return 99;
  return 5;
}

// Rows of these sections neither use up the limit nor get dropped by it. A row promoted to "top"
// therefore frees a place among the nine for another result.
bool cut_exempt(std::string_view section) {
  return section == "web" || section == "top" || section == "quick" || section == "recent" || section == "calculator";
}

// A row on its way into the answer: ranking works on these; only the rows kept become PaletteRows.
struct Draft {
  // Both views must refer to text that outlives the draft: literals, the filter table or an
  // entry's own kind.
  std::string_view kind;
  std::string_view section;
  const Entry* entry = nullptr;  // a prepared entry, or
  std::uint32_t row = 0;         // a row built for this query
  std::int32_t score = 0;
  bool boosted = false;
};

// One query's work: the matcher's forms of the query, the rows gathered so far and the icons they named.
class Build {
 public:
  // The palette and sources are held by reference and the query as a view, so all three must
  // outlive the Build. Agents are matched without a leading "@": for "@kim" they see "kim", while
  // the other rows are matched against "@kim".
  Build(Palette& palette, const Sources& sources, std::string_view q, bool ko)
      : palette_(palette),
        sources_(sources),
        q_(q),
        ko_(ko),
        pattern_(q),
        agent_query_(q.starts_with('@') ? q.substr(1) : q),
        agent_pattern_(agent_query_) {}

  std::string_view query() const { return q_; }

  // A row built for this query; kind and section are fixed texts.
  void push_row(std::string_view kind, std::string_view section, PaletteRow row) {
    row.kind = std::string(kind);
    row.section = std::string(section);
    row.alt = has_alt(row.target);
    // The draft is added before the row, so rows_.size() is still the index the row is about to
    // get. Drafts refer to built rows by that index, which stays valid because rows_ is only ever
    // appended to.
    drafts_.push_back(
        {.kind = kind, .section = section, .row = static_cast<std::uint32_t>(rows_.size()), .score = row.score});
    rows_.push_back(std::move(row));
  }

  void push_calculator() {
    // Text that does not evaluate adds no row, so callers can try this on any query.
    const auto result = calc::evaluate(q_);
    if (!result) return;
    PaletteRow row;
    row.score = 1000;
    row.title = result->display;
    row.subtitle = result->input + " =";
    row.target = target::Copy{result->plain};
    push_row("calc", "calculator", std::move(row));
  }

  void push_web() {
    // Without a recognised prefix the first engine of the table searches for the whole query, so
    // that table must not be empty.
    const auto prefix = parse_search_prefix(q_);
    const SearchEngine& engine = prefix ? *prefix->engine : search_engines().front();
    const std::string terms = prefix ? prefix->terms : std::string(q_);
    PaletteRow row;
    row.title = ko_ ? fmt_join({engine.name, " 에서 “", terms, "” 검색"})
                    : fmt_join({"Search ", engine.name, " for “", terms, "”"});
    row.target = target::Web{fill_search_template(engine.url_template, terms)};
    push_row("web", "web", std::move(row));
  }

  void push_sign_in() {
    PaletteRow row;
    row.title = ko_ ? "vantu 에 로그인" : "Sign in to vantu";
    row.target = target::SignIn{};
    push_row("sign-in", "results", std::move(row));
  }

  void push_quick_actions() {
    const auto actions = quick_actions();
    for (std::size_t i = 0; i < actions.size(); ++i) {
      const QuickAction& a = actions[i];
      // An action that takes text is offered for every non-empty query, matched or not, with the
      // query quoted in its title. The others must match by name, and with an empty query all of
      // them are listed.
      const bool with_text = takes_text(a.id) && !q_.empty();
      // quick_names() is read with the index of quick_actions(), so the two tables must keep the
      // same order and length.
      if (!q_.empty() && !with_text && !best_match(pattern_, quick_names()[i].names).matched) continue;
      PaletteRow row;
      const std::string_view title = ko_ ? a.title_ko : a.title_en;
      row.title = with_text ? fmt_join({title, " “", q_, "”"}) : std::string(title);
      if (!a.shortcut.empty()) row.shortcut = std::string(a.shortcut);
      row.needs_agent = a.needs_agent;
      row.target = target::Quick{std::string(a.id)};
      push_row("quick", "quick", std::move(row));
    }
  }

  void push_recent(const IndexSnapshot& snapshot, std::string_view section, std::size_t limit) {
    const auto& conversations = snapshot.index.conversations;
    // Takes the first conversations in the order the index holds them; nothing here sorts by time.
    // A conversation whose agent has no known name simply gets no subtitle.
    for (std::size_t i = 0; i < conversations.size() && i < limit; ++i) {
      const PaletteConversation& c = conversations[i];
      PaletteRow row;
      row.title = c.title.value_or(ko_ ? "새 대화" : "New conversation");
      if (auto agent = snapshot.agent_names.find(c.agent_id); agent != snapshot.agent_names.end())
        row.subtitle = agent->second;
      row.badge = badge_of(c);
      row.target = target::Console{conversation_path(c.agent_id, c.id)};
      push_row("conversation", section, std::move(row));
    }
  }

  // The index, saved commands, built-ins, accounts, applications and panes whose kind `admit` accepts. Of these
  // rows (all subject to the cut) only those that can still be in the answer are gathered: the best nine by score
  // (sixty under a filter; the earlier of equal ones first), under "all" three more and the best three that may
  // move to "top". A row is walked only when its sieve's bound could beat the last of those kept: rows come in
  // gathering order, so a later row needs a higher score. A short query fits tens of thousands of names; most are
  // settled by a few operations on their sieves, read in a row.
  template <class Admit>
  void index_results(const IndexSnapshot& snapshot, const AppList& apps, Admit admit, std::string_view section,
                     bool all_filter) {
    const bool results = section == "results";
    // With this set, a row that passes the bound check is matched in full and kept, without the
    // heaps, and finish does all the choosing.
    const bool every_row = sources_.score_every_row;
    const gadget::PaletteSources& on = sources_.switches;
    const bool may_promote = all_filter && results && !q_.empty();
    // Under "all" with a query this is 9 + 3 = 12: up to three rows may leave for "top", and nine
    // must still be there to fill the results.
    const std::size_t keep = (all_filter ? kAllLimit : kFilterLimit) + (may_promote ? kTopRows : 0);
    const std::string top_query = may_promote ? top_form(text::trim(q_)) : std::string();
    // The bit of the query's first character. A row whose text_starts lacks it is not considered
    // for "top" unless it has a pick boost, which spares most rows the text comparison.
    const search::CharSet top_bit = top_query.empty() ? 0 : search::char_bit(unicode::first_scalar(top_query));

    struct Kept {
      std::int32_t score;  // with the picks' boost, as ranking sees it
      std::uint32_t at;    // gathering order
      const Entry* entry;
      std::string_view kind;
      // This score goes into the draft, because finish adds the boost itself; passing on the
      // boosted one would count the picks twice.
      std::int32_t plain;  // without the boost (finish adds it)
    };
    // Heaps whose front is the worst kept: the lower score, else the later row.
    const auto better = [](const Kept& a, const Kept& b) {
      return a.score != b.score ? a.score > b.score : a.at < b.at;
    };
    std::vector<Kept> best, top, all_rows;
    auto offer = [&](std::vector<Kept>& heap, std::size_t size, const Kept& k) {
      // Fills the heap up to its size, then replaces the worst row only when the new one is
      // better. With 9, 7 and 7 held, the later 7 is at the front and goes first.
      if (heap.size() < size) {
        heap.push_back(k);
        std::push_heap(heap.begin(), heap.end(), better);
      } else if (better(k, heap.front())) {
        std::pop_heap(heap.begin(), heap.end(), better);
        heap.back() = k;
        std::push_heap(heap.begin(), heap.end(), better);
      }
    };
    // Whether a row bounded by `bound` could still join the heap (rows come later than all it holds).
    auto could_join = [](const std::vector<Kept>& heap, std::size_t size, std::int64_t bound) {
      // The size test comes first, so front() is never read from an empty heap. The comparison is
      // strict because a later row loses a tie: against a worst score of 40, a bound of 40 is
      // refused and 41 may join.
      return heap.size() < size || bound > heap.front().score;
    };

    // Runs on through all the blocks and also counts skipped rows, so it gives each row a unique
    // place in gathering order for breaking ties and removing duplicates.
    std::uint32_t at = 0;
    auto block = [&](const auto& entries, std::span<const EntrySieve> sieves, bool agents = false) {
      // Under a filter, an empty query lists every row by its bonus alone, without matching. For
      // agents the text after "@" decides, so a lone "@" under the agent filter lists them all.
      const bool all = !results && (agents ? agent_query_.empty() : q_.empty());
      const search::Pattern& pattern = agents ? agent_pattern_ : pattern_;
      for (std::size_t i = 0; i < entries.size(); ++i, ++at) {
        const Entry& e = entries[i];
        // A separate sieve list runs parallel to the entries and must have the same order and
        // length; without one, each entry's own sieve is used.
        const EntrySieve& sieve = sieves.empty() ? e.sieve : sieves[i];
        std::int64_t bound = sieve.bonus;
        if (!all) {
          // No bound means the names cannot match. A bound must never be lower than the score
          // best_match would give, or a row that belongs in the answer would be skipped unseen.
          const auto fits = search::score_bound(pattern, sieve.names);
          if (!fits) continue;
          bound += *fits;
        }
        const std::int32_t boost = sieve.has_key ? boost_of(sieve.key_hash, e) : 0;
        const bool off = (e.kind == "app" && !on.apps) || (e.kind == "setting" && !on.settings);
        const bool maybe_top = may_promote && (boost > 0 || (top_bit & sieve.text_starts) != 0);
        const std::int64_t at_most = bound + boost;
        const bool wanted =
            !off && (could_join(best, keep, at_most) || (maybe_top && could_join(top, kTopRows, at_most)));
        // A row with an icon is always matched: the icon list holds every matching row's, also of rows dropped.
        if (!every_row && !wanted && !e.icon_path) continue;
        std::int32_t score = e.bonus;
        if (!all) {
          const search::Match m = best_match(pattern, e.names);
          if (!m.matched) continue;
          // From here the real score counts; the bound only decided whether the match was worth
          // doing.
          score = saturating_add(m.score, e.bonus);
        }
        // Recorded before the switched-off test and before the heaps, so the icon list does not
        // depend on which rows win a place.
        if (e.icon_path) icon_paths_.insert(*e.icon_path);
        if (off) continue;
        const Kept k{saturating_add(score, boost), at, &e, e.kind, score};
        if (every_row) {
          all_rows.push_back(k);
          continue;
        }
        offer(best, keep, k);
        // The top heap is asked again with the real score, and the text comparison comes last, so
        // it runs only for rows that could still get in.
        if (maybe_top && could_join(top, kTopRows, k.score) && (boost > 0 || text_fits(top_query, e)))
          offer(top, kTopRows, k);
      }
    };
    // The order of these blocks settles ties between kinds: an agent and a conversation with equal
    // scores stay in that order.
    if (admit("agent")) block(snapshot.agents, snapshot.agent_sieves, true);
    if (admit("conversation")) block(snapshot.conversations, snapshot.conversation_sieves);
    if (admit("space")) block(snapshot.spaces, snapshot.space_sieves);
    if (admit("saved")) block(saved_entries(), {});
    if (admit("command")) block(command_entries(ko_), {});
    if (admit("account")) block(account_entries(), {});
    if (admit("app")) block(apps.entries, apps.sieves);
    if (admit("setting")) block(settings_entries(ko_), {});

    // Into the drafts in gathering order, each once; ranking then runs over these as over all.
    if (!every_row) {
      // A row can sit in both heaps, so the two are joined, sorted by place and stripped of
      // repeats. At most 12 + 3 = 15 rows go on under "all".
      all_rows = std::move(best);
      all_rows.insert(all_rows.end(), top.begin(), top.end());
      std::sort(all_rows.begin(), all_rows.end(), [](const Kept& a, const Kept& b) { return a.at < b.at; });
      all_rows.erase(
          std::unique(all_rows.begin(), all_rows.end(), [](const Kept& a, const Kept& b) { return a.at == b.at; }),
          all_rows.end());
    }
    for (const Kept& k : all_rows)
      drafts_.push_back({.kind = k.kind, .section = section, .entry = k.entry, .score = k.plain});
  }

  // Steps after gathering: switched-off kinds, the last query, picks, top rows, order, cut, ids.
  std::vector<PaletteRow> finish(bool all_filter) {
    const gadget::PaletteSources& on = sources_.switches;
    std::erase_if(drafts_, [&](const Draft& d) {
      return (d.kind == "app" && !on.apps) || (d.kind == "file" && !on.files) ||
             (d.kind == "setting" && !on.settings) || (d.kind == "calc" && !on.calculator) ||
             (d.kind == "web" && !on.web);
    });
    {
      std::lock_guard lock(palette_.last_query_mu);
      palette_.last_query = std::string(q_);
    }
    // Must run before promote, which reads both the raised scores and the boosted flag.
    if (!q_.empty()) boost();
    // Settled before ranking starts, because it changes the place of the quick actions in
    // section_order.
    const bool top_used = all_filter && !q_.empty() && promote();

    // In section order, the higher score first, else in gathering order; of the rows the cut applies to only
    // the first `limit` stay. Only those are put in order: a short query may gather a hundred thousand.
    struct Ranked {
      int order;
      std::int32_t score;
      std::uint32_t at;
      bool operator<(const Ranked& o) const {
        if (order != o.order) return order < o.order;
        if (score != o.score) return score > o.score;
        return at < o.at;
      }
    };
    const std::size_t limit = all_filter ? kAllLimit : kFilterLimit;
    std::vector<Ranked> exempt, cut;
    for (std::size_t i = 0; i < drafts_.size(); ++i) {
      const Draft& d = drafts_[i];
      (cut_exempt(d.section) ? exempt : cut)
          .push_back({section_order(d.section, top_used), d.score, static_cast<std::uint32_t>(i)});
    }
    // Moves the best `limit` rows to the front without sorting the rest; the sort below orders the
    // survivors together with the exempt rows. Twelve results with none promoted shrink to nine
    // here, while with three promoted only nine arrive and none is dropped.
    if (cut.size() > limit) {
      std::nth_element(cut.begin(), cut.begin() + static_cast<std::ptrdiff_t>(limit), cut.end());
      cut.resize(limit);
    }
    exempt.insert(exempt.end(), cut.begin(), cut.end());
    std::sort(exempt.begin(), exempt.end());
    std::vector<Draft> kept;
    kept.reserve(exempt.size());
    // Only drafts are reordered. The rows they index stay where they are, so d.row remains
    // correct.
    for (const Ranked& r : exempt) kept.push_back(drafts_[r.at]);
    drafts_ = std::move(kept);

    std::vector<PaletteRow> out;
    out.reserve(drafts_.size());
    std::unordered_map<std::string, PaletteTarget> targets;
    for (const Draft& d : drafts_) {
      // Each built row belongs to exactly one draft, so it can be moved out. The section and score
      // are then taken from the draft, since promotion and boosting changed only that.
      PaletteRow row = d.entry != nullptr ? row_of(*d.entry) : std::move(rows_[d.row]);
      row.section = std::string(d.section);
      row.score = d.score;
      if (const auto* agent = std::get_if<target::Agent>(&row.target)) {
        row.id = "a:" + agent->id;
      } else if (const auto* quick = std::get_if<target::Quick>(&row.target)) {
        row.id = "q:" + quick->id;
      } else {
        // The number is the row's position in the whole answer: a third row gets "r2" even when
        // the first two are agents. Such an id means something only together with the map stored
        // below, unlike the agent and quick ids, which are the same in every answer.
        row.id = "r" + std::to_string(out.size());
      }
      targets.insert_or_assign(row.id, row.target);
      out.push_back(std::move(row));
    }
    {
      // The map is replaced as a whole, so it holds the rows of the latest finished query and
      // nothing older.
      std::lock_guard lock(palette_.targets_mu);
      palette_.targets = std::move(targets);
    }
    {
      std::lock_guard lock(palette_.icons.paths_mu);
      palette_.icons.paths = std::move(icon_paths_);
    }
    return out;
  }

 private:
  static std::string fmt_join(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (std::string_view p : parts) out.append(p);
    return out;
  }

  // Leaves id, section and score to finish. An icon path takes precedence over the entry's own
  // icon and is turned into a URL.
  PaletteRow row_of(const Entry& e) const {
    PaletteRow row;
    row.title = e.title;
    row.subtitle = e.subtitle;
    row.icon = e.icon_path ? std::optional<std::string>(icon_url(*e.icon_path)) : e.icon;
    row.kind = std::string(e.kind);
    row.badge = e.badge;
    row.target = e.target;
    row.alt = has_alt(row.target);
    return row;
  }

  const std::deque<Entry>& saved_entries() {
    if (saved_loaded_) return saved_;
    // Set before loading, so a source that is absent or gives nothing is not asked again during
    // this query. Once filled, the deque must not change, because drafts point to its entries.
    saved_loaded_ = true;
    if (!sources_.saved_items) return saved_;
    for (search::Item& item : sources_.saved_items()) {
      if (!item.command || !item.command->starts_with("saved:")) continue;
      // Drops the six characters of "saved:", so "saved:42" becomes the id "42". Items with
      // another command, or none, are passed over.
      std::string id = item.command->substr(6);
      saved_.push_back(
          make_entry("saved", item.title, item.subtitle, target::Saved{std::move(id)}, 5, {item.title}, false));
    }
    return saved_;
  }

  const std::deque<Entry>& account_entries() {
    if (accounts_loaded_) return accounts_;
    accounts_loaded_ = true;
    if (!sources_.accounts) return accounts_;
    const auto signed_in = sources_.signed_in_sub ? sources_.signed_in_sub() : std::nullopt;
    const std::string_view prefix = ko_ ? "계정 바꾸기 — " : "Switch account — ";
    for (const SavedAccount& a : sources_.accounts()) {
      // Offers only accounts of the current environment other than the signed-in one. When nobody
      // is signed in the comparison is false for each account, so all of that environment are
      // offered.
      if (a.environment != sources_.environment || a.sub == signed_in) continue;
      std::string title = fmt_join({prefix, a.email ? *a.email : a.name ? *a.name : a.sub});
      const std::string name = a.name.value_or("");
      // The title is moved away in the same call that needs it as a search name, and arguments
      // have no fixed order of evaluation, so the name needs its own copy.
      std::string title_name = title;
      accounts_.push_back(make_entry("account", std::move(title), name, target::Account{a.sub}, 2,
                                     {title_name, name, "계정 바꾸기", "switch account"}, false));
    }
    return accounts_;
  }

  // The summed counts of the picks whose query this one starts, by key; loaded once per query, and the picks
  // file only when a row with a key is in question.
  const std::unordered_map<std::string, std::uint64_t>& pick_sums() {
    if (sums_) return *sums_;
    sums_.emplace();
    // Picks are compared with the lower-cased query. With picks "cal" (2) and "calendar" (3) of
    // one key, the query "cal" sums to 5 and "cale" to 3.
    const std::string lowered = unicode::lower(q_);
    if (lowered.empty()) return *sums_;
    std::lock_guard lock(palette_.picks_mu);
    // Read from disk once and then kept in the palette for later queries; the mutex covers both
    // the first read and the summing.
    if (!palette_.picks) palette_.picks = read_picks(sources_.data_dir);
    for (const Pick& p : *palette_.picks)
      if (p.query.starts_with(lowered)) (*sums_)[p.key] += p.count;
    // Built only after the sums are complete. The boosts point to keys inside that map, which must
    // not change afterwards.
    for (const auto& [key, sum] : *sums_)
      if (sum > 0) boosts_.push_back({std::hash<std::string>{}(key), &key, pick_boost(sum)});
    std::sort(boosts_.begin(), boosts_.end(), [](const Boost& a, const Boost& b) { return a.hash < b.hash; });
    return *sums_;
  }

  // The boost of an entry with a pick key (its hash given), 0 when none.
  std::int32_t boost_of(std::size_t key_hash, const Entry& e) {
    if (q_.empty()) return 0;
    pick_sums();
    // Finds the first boost with this hash, then compares the keys themselves, since different
    // keys can share a hash. The entry must have a pick key; the caller checks has_key first.
    auto it = std::lower_bound(boosts_.begin(), boosts_.end(), key_hash,
                               [](const Boost& b, std::size_t h) { return b.hash < h; });
    for (; it != boosts_.end() && it->hash == key_hash; ++it)
      if (*it->key == *e.pick_key) return it->boost;
    return 0;
  }

  // Raises the rows picked before for a query this one starts.
  void boost() {
    std::vector<std::optional<std::string>> row_keys;
    row_keys.reserve(rows_.size());
    for (const PaletteRow& row : rows_) row_keys.push_back(pick_key(row.target));
    auto key_of = [&](const Draft& d) -> const std::optional<std::string>& {
      return d.entry != nullptr ? d.entry->pick_key : row_keys[d.row];
    };
    // Leaves before pick_sums when no row has a key, so such a query never causes the picks file
    // to be read.
    if (std::none_of(drafts_.begin(), drafts_.end(), [&](const Draft& d) { return key_of(d).has_value(); })) return;
    const auto& sums = pick_sums();
    if (sums.empty()) return;
    for (Draft& d : drafts_) {
      const auto& key = key_of(d);
      if (!key) continue;
      const auto found = sums.find(*key);
      if (found == sums.end() || found->second == 0) continue;
      d.score = saturating_add(d.score, pick_boost(found->second));
      d.boosted = true;
    }
  }

  // Moves up to three "results" rows that were picked before or whose texts the query starts into "top".
  bool promote() {
    const std::string q = top_form(text::trim(q_));
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < drafts_.size(); ++i) {
      const Draft& d = drafts_[i];
      if (d.section != "results") continue;
      // Works on what index_results let through, which is why that function keeps a separate heap
      // of the best three possible top rows.
      if (d.boosted || text_fits(q, d)) candidates.push_back(i);
    }
    // The three best by score, the earlier of equal ones first.
    const auto better = [&](std::size_t a, std::size_t b) {
      return drafts_[a].score != drafts_[b].score ? drafts_[a].score > drafts_[b].score : a < b;
    };
    const std::size_t top = std::min(candidates.size(), kTopRows);
    // Sorts only the three places that are needed. Changing the section is enough to move a row,
    // as ranking and the cut both go by it.
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(top), candidates.end(),
                      better);
    candidates.resize(top);
    for (std::size_t i : candidates) drafts_[i].section = "top";
    return !candidates.empty();
  }

  bool text_fits(const std::string& q, const Draft& d) const {
    if (d.entry != nullptr) return text_fits(q, *d.entry);
    const PaletteRow& row = rows_[d.row];
    return starts_or_word_starts(q, top_form(row.title)) ||
           (row.subtitle && starts_or_word_starts(q, top_form(*row.subtitle)));
  }

  static bool text_fits(const std::string& q, const Entry& e) {
    // Entries prepared with lowered texts are compared directly; for the others top_form is worked
    // out on each call. A missing subtitle never fits.
    if (e.lowered) {
      return starts_or_word_starts(q, e.title_lower) ||
             (e.subtitle_lower && starts_or_word_starts(q, *e.subtitle_lower));
    }
    return starts_or_word_starts(q, top_form(e.title)) ||
           (e.subtitle && starts_or_word_starts(q, top_form(*e.subtitle)));
  }

  Palette& palette_;
  const Sources& sources_;
  std::string_view q_;
  bool ko_;
  search::Pattern pattern_;
  // Must stay declared after q_ and before agent_pattern_: members are initialised in declaration
  // order, and that pattern is built from this view.
  std::string_view agent_query_;
  search::Pattern agent_pattern_;

  std::deque<PaletteRow> rows_;
  std::vector<Draft> drafts_;
  std::set<std::string, std::less<>> icon_paths_;
  bool saved_loaded_ = false;
  std::deque<Entry> saved_;
  bool accounts_loaded_ = false;
  std::deque<Entry> accounts_;
  struct Boost {
    std::size_t hash;
    const std::string* key;
    std::int32_t boost;
  };
  std::optional<std::unordered_map<std::string, std::uint64_t>> sums_;
  std::vector<Boost> boosts_;  // of the keys in sums_ with a count, by hash
};

}  // namespace

bool has_alt(const PaletteTarget& target) {
  return std::holds_alternative<target::Agent>(target) || std::holds_alternative<target::Console>(target) ||
         std::holds_alternative<target::App>(target) || std::holds_alternative<target::File>(target);
}

json::Value ser_palette_rows(const std::vector<PaletteRow>& rows) {
  json::Value out = json::Value::array();
  for (const PaletteRow& r : rows) {
    json::Value o = json::Value::object();
    o["id"] = r.id;
    o["kind"] = r.kind;
    o["section"] = r.section;
    o["title"] = r.title;
    // Optional fields are left out rather than written as null, and needsAgent appears only when
    // true. The target is not written at all; a row is found again through its id and resolve_id.
    if (r.subtitle) o["subtitle"] = *r.subtitle;
    if (r.icon) o["icon"] = *r.icon;
    if (r.badge) o["badge"] = *r.badge;
    if (r.shortcut) o["shortcut"] = *r.shortcut;
    if (r.needs_agent) o["needsAgent"] = true;
    o["alt"] = r.alt;
    out.push_back(std::move(o));
  }
  return out;
}
bool is_filter(std::string_view filter) {
  return std::find(kFilters.begin(), kFilters.end(), filter) != kFilters.end();
}

std::string_view section_for_filter(std::string_view filter) {
  const auto it = std::find(kFilters.begin(), kFilters.end(), filter);
  // Returns the table's own text instead of the caller's view, so the result can serve as a
  // section name for as long as the program runs.
  return it != kFilters.end() ? *it : "results";
}

std::vector<PaletteRow> query(Palette& palette, const Sources& sources, std::string_view text, bool ko,
                              std::string_view filter_text) {
  // An unknown filter is treated as "all". The comparison is exact, so "Chat" counts as unknown.
  const std::string_view filter = is_filter(filter_text) ? section_for_filter(filter_text) : "all";
  // Returns before anything shared is touched: the generation, last query, targets and icon paths
  // stay as the previous query left them.
  if ((filter == "app" && !sources.switches.apps) || (filter == "file" && !sources.switches.files)) return {};
  palette.generation.fetch_add(1, std::memory_order_seq_cst);

  const std::string_view q = text::trim(text);
  const auto snapshot = index_snapshot(palette);
  std::shared_ptr<const AppList> apps;
  {
    std::lock_guard lock(palette.apps_mu);
    // Copying the shared pointer under the lock keeps this list alive for the whole query, even if
    // the palette gets a new one meanwhile.
    apps = palette.apps;
  }
  // Stands in until an application list exists, so gathering needs no null case.
  static const AppList no_apps;
  const AppList& app_list = apps ? *apps : no_apps;

  Build build(palette, sources, q, ko);
  auto only = [](std::string_view kind) { return [kind](std::string_view k) { return k == kind; }; };
  if (filter == "all") {
    // An empty query gathers nothing from the index by matching. It shows quick actions and recent
    // conversations, or only the sign-in row when the index has an error and no agents.
    if (!q.empty()) {
      build.push_calculator();
      build.push_quick_actions();
      build.index_results(
          *snapshot, app_list, [](std::string_view) { return true; }, "results", true);
      build.push_web();
    } else if (!snapshot->index.agents.empty() || !snapshot->index.error) {
      build.push_quick_actions();
      build.push_recent(*snapshot, "recent", kRecentAll);
    } else {
      build.push_sign_in();
    }
  } else if (filter == "chat") {
    if (!q.empty()) {
      build.index_results(*snapshot, app_list, only("conversation"), "chat", false);
    } else {
      build.push_recent(*snapshot, "chat", kRecentChat);
    }
  } else if (filter == "agent" || filter == "space" || filter == "app") {
    // These filter names are also the entry kinds, so one text serves both as the kind to admit
    // and as the section.
    build.index_results(*snapshot, app_list, only(filter), filter, false);
  } else if (filter == "system") {
    build.push_calculator();
    build.index_results(
        *snapshot, app_list,
        [](std::string_view k) { return k == "setting" || k == "command" || k == "account" || k == "saved"; }, "system",
        false);
    if (!q.empty()) build.push_web();
  }
  // A filter without a branch above, such as "skill", gathers no rows, but finish still runs and
  // replaces the stored targets and icon paths with empty ones.
  return build.finish(filter == "all");
}

std::optional<PaletteTarget> resolve_id(Palette& palette, std::string_view id) {
  if (id.size() >= 2 && id.starts_with("a:")) {
    const std::string_view agent_id = id.substr(2);
    // Agents are looked up in the current index, not in the last answer, so the id works for an
    // agent that was not listed and gives none once the agent has left the index.
    const auto snapshot = index_snapshot(palette);
    for (const PaletteAgent& a : snapshot->index.agents)
      if (a.id == agent_id) return target::Agent{a.id, a.name};
    return std::nullopt;
  }
  if (id.starts_with("q:")) {
    for (const QuickAction& a : quick_actions())
      if (a.id == id.substr(2)) return target::Quick{std::string(a.id)};
    return std::nullopt;
  }
  std::lock_guard lock(palette.targets_mu);
  const auto found = palette.targets.find(std::string(id));
  if (found == palette.targets.end()) return std::nullopt;
  // Handed out as a copy, because the next query may replace the map as soon as the lock is
  // released.
  return found->second;
}

Error stale_results_error() { return Error(std::string(kStaleResults)); }

}  // namespace vantu::palette
