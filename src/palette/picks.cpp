// Remembered picks: which row the user ran for which query, so that the same row rises next time.
#include <algorithm>
#include <limits>

#include "base/atomic_file.hpp"
#include "base/json_record.hpp"
#include "base/text.hpp"
#include "base/unicode.hpp"
#include "framework/app.hpp"
#include "src/capture/local.hpp"
#include "src/palette/palette.hpp"
#include "src/palette/palette_panel.hpp"

namespace vantu::palette {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFileName = "palette-picks.json";
constexpr std::string_view kTempName = "palette-picks.tmp";
// Upper bound on the list after each recording. When a new entry makes it 301, the entry with the
// oldest time is dropped.
constexpr std::size_t kMaxPicks = 300;

// The same description reads and writes the file, so renaming a member here changes the stored
// format and what existing files can be read as.
inline constexpr auto kPickJson = json::record<Pick>(
    "struct Pick", json::required("query", &Pick::query, json::text), json::required("key", &Pick::key, json::text),
    json::required("count", &Pick::count, json::integer<std::uint32_t>),
    json::required("at", &Pick::at, json::integer<std::int64_t>));
inline constexpr auto kPicksJson = json::array_of(kPickJson);

// The prefix keeps equal ids of different kinds apart: "x" becomes "agent:x" for an agent and
// "command:x" for a command. Paths may hold bytes that are not valid UTF-8, and the lossy
// conversion makes the key fit for JSON. Keys are stored on disk, so changing a prefix orphans the
// picks already saved under it.
std::string keyed(std::string_view prefix, std::string_view value) {
  std::string out(prefix);
  out.append(text::utf8_lossy(value));
  return out;
}

struct PickKey {
  std::optional<std::string> operator()(const target::Agent& t) const { return keyed("agent:", t.id); }
  std::optional<std::string> operator()(const target::Console& t) const { return keyed("console:", t.path); }
  std::optional<std::string> operator()(const target::Saved& t) const { return keyed("saved:", t.id); }
  std::optional<std::string> operator()(const target::Command& t) const { return keyed("command:", t.id); }
  std::optional<std::string> operator()(const target::App& t) const { return keyed("app:", t.path); }
  std::optional<std::string> operator()(const target::File& t) const { return keyed("file:", t.path); }
  std::optional<std::string> operator()(const target::Setting& t) const { return keyed("setting:", t.url); }
  std::optional<std::string> operator()(const target::Account& t) const { return keyed("account:", t.sub); }
  // Copies, web searches, sign-in and quick actions are never remembered.
  template <class Other>
  std::optional<std::string> operator()(const Other&) const {
    // The overloads above win over this template for their own types. A target kind added later
    // lands here without a compile error, and so is not remembered until it gets an overload.
    return std::nullopt;
  }
};

}  // namespace

std::optional<std::string> pick_key(const PaletteTarget& target) { return std::visit(PickKey{}, target); }

// Text that is not JSON, or does not have the expected form, gives an empty list rather than an
// error.
std::vector<Pick> parse_picks(std::string_view text) {
  auto doc = json::parse_document(text);
  if (!doc) return {};
  auto picks = kPicksJson(json::Node(*doc));
  if (!picks) return {};
  return std::move(*picks);
}

std::string ser_picks(const std::vector<Pick>& picks) {
  return json::dump_compact(kPicksJson.write(picks, json::Form::File));
}

std::vector<Pick> read_picks(const std::optional<fs::path>& data_dir) {
  if (!data_dir || data_dir->empty()) return {};
  auto picks = atomic_file::load_record(*data_dir / kFileName, atomic_file::kRecordLimit,
                                        [](std::string_view text) -> Result<std::vector<Pick>> {
                                          // This parses by itself instead of calling parse_picks,
                                          // because parse_picks turns a damaged document into an
                                          // empty list and load_record would then not learn of the
                                          // failure.
                                          auto doc = json::parse_document(text);
                                          if (!doc) return doc.error();
                                          return kPicksJson(json::Node(*doc));
                                        });
  return picks ? std::move(*picks) : std::vector<Pick>{};
}

// A first pick already weighs 240, three weigh 320, and from ten on the boost stays at 600. The
// count is capped before the cast, so a huge value cannot overflow the 32-bit result.
std::int32_t pick_boost(std::uint64_t count) {
  if (count == 0) return 0;
  return 200 + 40 * static_cast<std::int32_t>(std::min<std::uint64_t>(count, 10));
}

void record_pick(Palette& palette, const std::optional<fs::path>& data_dir, const PaletteTarget& target, bool alt,
                 const std::optional<std::string>& text, std::int64_t now) {
  // Only the plain run of a row counts. An alternate action or a row given a non-blank text leaves
  // the list untouched.
  if (alt || (text && !text::trim(*text).empty())) return;
  const auto key = pick_key(target);
  if (!key) return;
  std::string query;
  {
    std::lock_guard lock(palette.last_query_mu);
    // Trimmed and lower-cased, so " Mail" and "mail" share one entry. The lock covers only this
    // copy and is released before the file and list locks are taken.
    query = unicode::lower(text::trim(palette.last_query));
  }
  if (query.empty()) return;

  const bool saved = data_dir && !data_dir->empty();
  const fs::path file = saved ? *data_dir / kFileName : fs::path();
  // Held from the change in memory to the rename, so that two recordings reach the file in the order they
  // changed the list, and never share the temporary file.
  std::unique_lock<std::mutex> file_lock;
  if (saved) file_lock = std::unique_lock(atomic_file::lock_for(file));

  std::string json;
  {
    std::lock_guard lock(palette.picks_mu);
    // The stored list is loaded at the first recording, under the lock. Without this, the save
    // below would replace the whole file with just the new pick.
    if (!palette.picks) palette.picks = read_picks(data_dir);
    std::vector<Pick>& picks = *palette.picks;
    const auto same =
        std::find_if(picks.begin(), picks.end(), [&](const Pick& p) { return p.query == query && p.key == *key; });
    if (same != picks.end()) {
      // The count stops at its maximum, since wrapping round to 0 would take away the row's whole
      // boost.
      if (same->count < std::numeric_limits<std::uint32_t>::max()) ++same->count;
      same->at = now;
    } else {
      picks.push_back({query, *key, 1, now});
    }
    if (picks.size() > kMaxPicks) {
      // Newest first, so that the resize cuts off the oldest. The sort is stable: among entries
      // with the same second, those standing later in the list go first.
      std::stable_sort(picks.begin(), picks.end(), [](const Pick& a, const Pick& b) { return a.at > b.at; });
      picks.resize(kMaxPicks);
    }
    // Serialised while the list is locked, so the text is one consistent state. The slower write
    // happens after that lock is released.
    json = ser_picks(picks);
  }
  // Without a data directory the picks live in memory only.
  if (!saved) return;
  // A failed save is not reported: the list in memory stays as it is and the next recording writes it again.
  std::error_code ec;
  atomic_file::make_private_dir(*data_dir, ec);
  (void)atomic_file::write_locked(file, json, {std::string(kTempName), fs::perms::owner_read | fs::perms::owner_write});
}

void record_pick(framework::App& app, const PaletteTarget& target, bool alt, const std::optional<std::string>& text) {
  auto palette = app.try_state<Palette>();
  if (!palette) return;
  record_pick(*palette, data_dir(), target, alt, text, local::now_secs(app));
}

}  // namespace vantu::palette
