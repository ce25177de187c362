#pragma once
// What a palette query may list, prepared once: the entries built from the service index, the application list,
// the built-in commands and the settings panes, and the matcher's forms the ranking reads.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/palette/palette.hpp"

namespace vantu::palette {

// What a query reads of an entry before it walks any name: whether and how well it can fit, which words its texts
// start with (for "top"), its pick key's hash and its bonus. Kept side by side for the long lists.
struct EntrySieve {
  search::Sieve names;
  search::CharSet text_starts = ~search::CharSet{0};  // first characters of the promotion matcher's words
  std::size_t key_hash = 0;
  std::int32_t bonus = 0;
  bool has_key = false;
};

// Something a query may list, prepared once: the row it becomes and what ranking reads.
struct Entry {
  std::string_view kind;
  std::string title;
  std::optional<std::string> subtitle;
  std::optional<std::string> icon;       // an image address
  std::optional<std::string> icon_path;  // a local file whose icon the row shows
  std::optional<std::string> badge;
  PaletteTarget target;
  std::optional<std::string> pick_key;
  std::int32_t bonus = 0;
  std::vector<search::Name> names;  // the matcher's candidates, in order
  // The promotion matcher's forms of title and subtitle, when prepared (entries kept across queries).
  bool lowered = false;
  std::string title_lower;
  std::optional<std::string> subtitle_lower;
  EntrySieve sieve;
};

struct IndexSnapshot {
  PaletteIndex index;
  std::vector<Entry> agents;
  std::vector<Entry> conversations;  // the titled ones
  std::vector<Entry> spaces;
  // The entries' sieves, in the same order (a query reads these in a row and few of the entries).
  std::vector<EntrySieve> agent_sieves;
  std::vector<EntrySieve> conversation_sieves;
  std::vector<EntrySieve> space_sieves;
  std::unordered_map<std::string, std::string> agent_names;  // id -> name of the first agent with that id
};

struct AppList {
  std::vector<Entry> entries;
  std::vector<EntrySieve> sieves;  // in the same order
};

// The promotion matcher's form of a text: lowered, leading '@'s dropped.
std::string top_form(std::string_view text);
// True when t starts with q, or continues with q at an alphanumeric character right after a separator. Both sides
// are already in the matcher's form (valid UTF-8, so a separator byte never sits inside a longer character).
bool starts_or_word_starts(std::string_view q, std::string_view t);

Entry make_entry(std::string_view kind, std::string title, std::optional<std::string> subtitle, PaletteTarget target,
                 std::int32_t bonus, std::initializer_list<std::string_view> names, bool lowered);

// The built-in commands and the offered settings panes, prepared once for each language.
const std::vector<Entry>& command_entries(bool ko);
const std::vector<Entry>& settings_entries(bool ko);

struct QuickNames {
  std::array<search::Name, 3> names;
};
// The matcher's candidates of each quick action, in the order of quick_actions().
const std::vector<QuickNames>& quick_names();

std::optional<std::string> badge_of(const PaletteConversation& c);

}  // namespace vantu::palette
