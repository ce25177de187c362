// The launcher's rows: what the console published, the built-in commands and the saved commands, ranked by the
// shared matcher on their titles.
#include <algorithm>
#include <array>

#include "base/text.hpp"
#include "src/palette/launcher.hpp"

namespace vantu {
namespace {

// Enough to lift a command over a slightly better match: 38 + 5 = 43 beats a console page's 40.
// Console items of kind "command" get it too.
constexpr std::int32_t kCommandBonus = 5;

// A candidate that matched: its score and where it stood among the candidates.
struct Hit {
  // Includes the bonus.
  std::int32_t score;
  // Position in the joined list of console items, built-ins and saved commands, counted from 0.
  // With 3 console items, "settings" is 4.
  std::size_t order;
};

}  // namespace

// Only kind and title must be there. The kind is not checked against a list: an unknown one is
// kept and simply earns no bonus.
Result<search::Item> search::item_from_json(json::Node node) {
  json::ObjectReader r(node, "struct Item");
  Item item;
  r.required("kind", item.kind, json::as_string);
  r.required("title", item.title, json::as_string);
  r.optional("subtitle", item.subtitle, json::as_string);
  r.optional("path", item.path, json::as_string);
  r.optional("altPath", item.alt_path, json::as_string);
  r.optional("command", item.command, json::as_string);
  return r.finish(std::move(item));
}

void search::replace_items(SearchIndex& index, std::vector<Item> items) {
  // Titles are prepared before the lock: a search waits only for the swap.
  std::vector<IndexedItem> prepared;
  prepared.reserve(items.size());
  for (auto& item : items) {
    // Must come before the next line, which moves the item away together with its title.
    Name title(item.title);
    prepared.push_back({std::move(item), std::move(title)});
  }
  std::vector<IndexedItem> old;
  {
    std::lock_guard lock(index.mu);
    // The old list moves to a variable that outlives this block, so its strings are freed after
    // the lock is released and no search waits for that.
    old.swap(index.items);
    index.items = std::move(prepared);
  }
}

// The id goes into the item's command field; both paths stay empty.
search::Item launcher::command_item(std::string id, std::string title, std::string subtitle) {
  return {"command", std::move(title), std::move(subtitle), std::nullopt, std::nullopt, std::move(id)};
}

const std::vector<search::Item>& launcher::builtin_items() {
  // The order matters: it decides between equal scores, and launcher::search pairs these items
  // with their prepared titles by index.
  static const std::vector<search::Item> items = {
      command_item("new-task", "새 작업", "New task"),
      command_item("settings", "설정", "Settings"),
      command_item("this-computer", "이 컴퓨터 설정", "This computer"),
      command_item("capture", "화면 캡처해 맡기기", "Capture screen"),
      command_item("search", "콘솔에서 검색", "Search in console"),
  };
  return items;
}

// Scores every candidate by position, sorts only the positions, and copies just the winning items
// into rows.
std::vector<launcher::Row> launcher::search(search::SearchIndex& index, std::string_view query,
                                            const std::vector<search::Item>& saved) {
  const std::string_view trimmed = text::trim(query);
  if (trimmed.empty()) return {};
  const search::Pattern pattern(trimmed);
  // Prepared once, on the first query that is not blank, since the built-ins do not change.
  static const std::vector<search::Name> builtin_titles = [] {
    std::vector<search::Name> out;
    for (const auto& item : builtin_items()) out.emplace_back(item.title);
    return out;
  }();

  // No value means no match, which keeps a matched title with score 0 among the hits.
  const auto score = [&](const search::Name& title, const std::string& kind) -> std::optional<std::int32_t> {
    const auto match = search::match_name(pattern, title);
    if (!match.matched) return std::nullopt;
    return match.score + (kind == "command" || kind == "saved" ? kCommandBonus : 0);
  };

  // Saved titles are prepared before the lock, like the file they come from.
  std::vector<search::Name> saved_titles;
  saved_titles.reserve(saved.size());
  for (const auto& item : saved) saved_titles.emplace_back(item.title);

  // Held until the rows are copied: a swap in between would make the recorded positions point at
  // other items.
  std::lock_guard lock(index.mu);
  const std::size_t console_count = index.items.size();
  const auto& builtins = builtin_items();
  // Turns a position back into its item. With 10 console items, 12 gives 12 - 10 = 2,
  // "this-computer", and 15 gives the first saved command.
  const auto candidate = [&](std::size_t order) -> const search::Item& {
    if (order < console_count) return index.items[order].item;
    order -= console_count;
    if (order < builtins.size()) return builtins[order];
    return saved[order - builtins.size()];
  };

  std::vector<Hit> hits;
  std::size_t order = 0;
  for (const auto& entry : index.items) {
    if (auto s = score(entry.title, entry.item.kind)) hits.push_back({*s, order});
    // Misses count too, because candidate() expects positions in the full lists.
    ++order;
  }
  for (std::size_t i = 0; i < builtins.size(); ++i, ++order)
    if (auto s = score(builtin_titles[i], builtins[i].kind)) hits.push_back({*s, order});
  for (std::size_t i = 0; i < saved.size(); ++i, ++order)
    if (auto s = score(saved_titles[i], saved[i].kind)) hits.push_back({*s, order});

  // Best first; equal scores keep the candidates' order (console, built-in, saved).
  const auto better = [](const Hit& a, const Hit& b) {
    // Positions are unique, so no two hits compare equal. partial_sort is not stable and would
    // otherwise mix up ties.
    return a.score != b.score ? a.score > b.score : a.order < b.order;
  };
  // With 3 hits this is 3, which keeps the sort's middle iterator inside the vector.
  const std::size_t kept = std::min(hits.size(), kMaxRows);
  std::partial_sort(hits.begin(), hits.begin() + static_cast<std::ptrdiff_t>(kept), hits.end(), better);

  std::vector<Row> rows;
  rows.reserve(kept);
  for (std::size_t i = 0; i < kept; ++i) rows.push_back({candidate(hits[i].order), hits[i].score});
  return rows;
}

json::Value launcher::rows_json(const std::vector<Row>& rows) {
  // Starts as an array, so no rows give [] and not null.
  json::Value out = json::Value::array();
  for (const auto& row : rows) {
    const auto& item = row.item;
    out.push_back(json::Value{{"kind", item.kind},
                              {"title", item.title},
                              {"subtitle", json::or_null(item.subtitle)},
                              {"path", json::or_null(item.path)},
                              {"altPath", json::or_null(item.alt_path)},
                              {"command", json::or_null(item.command)},
                              {"score", row.score}});
  }
  return out;
}

// Reads in two steps with one reader: first the kind, then the key which that kind needs.
Result<launcher::Run> launcher::run_from_json(json::Node node) {
  static constexpr std::array<std::string_view, 3> kKinds = {"open", "command", "copy-link"};
  if (!node->is_object()) return json::invalid_type(node.value(), "internally tagged enum Run");
  json::ObjectReader r(node, "internally tagged enum Run");
  std::string kind;
  r.required("kind", kind, json::as_string);
  // Stops here when the kind is missing or not text; otherwise the empty string would be reported
  // as an unknown kind.
  if (auto read = r.finish(); !read) return read.error();
  Run run;
  if (kind == "open") {
    run.kind = Run::Kind::Open;
    r.required("path", run.value, json::as_string);
  } else if (kind == "command") {
    run.kind = Run::Kind::Command;
    r.required("id", run.value, json::as_string);
  } else if (kind == "copy-link") {
    run.kind = Run::Kind::CopyLink;
    r.required("path", run.value, json::as_string);
  } else {
    return json::unknown_variant(kind, kKinds);
  }
  // The second finish reports a missing path or id.
  return r.finish(std::move(run));
}

}  // namespace vantu
