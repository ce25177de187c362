#pragma once
// The fuzzy name matcher the palette and the launcher share, and the launcher's search items.
//
// A query fits a name when its characters appear in the name in order; the score rewards characters that follow
// each other, the name's start and word starts, and charges for the gaps. Both sides are prepared once (a name
// when its owner stores it, a query once per search), so that matching a query against many names only walks
// them.

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"

namespace vantu::search {

class Pattern;
struct Sieve;

struct Match {
  bool matched = false;
  std::int32_t score = 0;
  friend bool operator==(const Match&, const Match&) = default;
};

// Which characters a text holds, folded into 64 bits: a query whose bits a name lacks cannot fit it, which a
// search learns without walking the name.
using CharSet = std::uint64_t;

// A text to match against: its scalar values and, for each, its lower-case key.
class Name {
 public:
  Name() = default;
  explicit Name(std::string_view text);
  bool empty() const { return chars_.empty(); }

 private:
  friend Match match_name(const Pattern& query, const Name& name);
  friend struct Sieve;
  std::u32string chars_;
  std::u32string keys_;
  CharSet chars_set_ = 0;   // every key, and the initial consonant of every Hangul syllable
  CharSet starts_set_ = 0;  // the same of the characters at the start and after a word-start character
};

// A query: its scalar values without any white space, with their lower-case keys and letter flags.
class Pattern {
 public:
  Pattern() = default;
  explicit Pattern(std::string_view query);
  bool empty() const { return chars_.empty(); }

 private:
  friend Match match_name(const Pattern& query, const Name& name);
  friend std::optional<std::int32_t> score_bound(const Pattern& query, const Sieve& sieve);
  std::u32string chars_;
  std::u32string keys_;
  std::basic_string<bool> alphabetic_;
  std::basic_string<bool> initial_;  // a jamo that stands for the syllables it starts
  CharSet chars_set_ = 0;            // every key
  std::int32_t after_first_ = 0;     // the most the characters after the first can add
};

// What some names hold, in a few words: enough to bound a query's score over them without walking any. A
// search keeps these side by side, so that rejecting a name costs a few operations on memory read in order.
struct Sieve {
  CharSet chars = 0;   // every key of every name
  CharSet first = 0;   // the keys names start with
  CharSet starts = 0;  // the keys at a name's start or after a word-start character
  void add(const Name& name);
};

// The highest score `match_name` can give the query over the names the sieve holds; none when it fits none of
// them. The first character scores at most 30 at a name's start, 20 at a word start, else 10; every later one at
// most 25 (35 after a word-start character of the query).
std::optional<std::int32_t> score_bound(const Pattern& query, const Sieve& sieve);

// The bit of a character in a `CharSet` (a character as it is, not its lower-case key).
CharSet char_bit(char32_t c);

// Greedy, left to right, never going back: each query character takes the first fitting name character after
// the previous one. A character fits when it is the same, when the query's is a letter and both lower-case the
// same, or when the name's is a Hangul syllable whose initial consonant is the query's jamo. Each fit adds 25
// when it follows the previous fit, else 10; 20 more at the name's start, else 10 after a word-start character
// (white space, "(", "-", "/", "_", "·"); and loses the gap since the previous fit, at most 10.
Match match_name(const Pattern& query, const Name& name);
Match match_name(std::string_view query, std::string_view name);

// The launcher's search items; the saved commands come as items too.
struct Item {
  std::string kind;
  std::string title;
  std::optional<std::string> subtitle;
  std::optional<std::string> path;
  std::optional<std::string> alt_path;
  std::optional<std::string> command;
  friend bool operator==(const Item&, const Item&) = default;
};

// "kind" and "title" required; "subtitle", "path", "altPath" and "command" absent or null for none; other keys
// skipped.
Result<Item> item_from_json(json::Node node);

// A console-fed item with its title ready for matching.
struct IndexedItem {
  Item item;
  Name title;
};

// The items the console published for the launcher, in its order; replaced whole, never edited. Starts empty.
struct SearchIndex {
  std::mutex mu;
  std::vector<IndexedItem> items;  // under mu
};

// Swaps the whole list in one step: a search sees the old or the new one.
void replace_items(SearchIndex& index, std::vector<Item> items);

}  // namespace vantu::search
