#include "src/palette/search.hpp"

#include <algorithm>
#include <array>

#include "base/unicode.hpp"

namespace vantu::search {
namespace {

// A character whose lower-case mapping is several characters gets a key past the scalar range; two such keys
// are compared by their mappings.
constexpr char32_t kMultiple = 0x110000;

char32_t lower_key(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
  const std::u32string mapped = unicode::lower(c);
  return mapped.size() == 1 ? mapped.front() : kMultiple + c;
}

bool same_lower(char32_t query_key, char32_t name_key) {
  if (query_key == name_key) return true;
  if (query_key < kMultiple || name_key < kMultiple) return false;
  return unicode::lower(query_key - kMultiple) == unicode::lower(name_key - kMultiple);
}

// The initial consonants of the Hangul syllables, in syllable order (compatibility jamo).
constexpr std::array<char32_t, 19> kInitials = {0x3131, 0x3132, 0x3134, 0x3137, 0x3138, 0x3139, 0x3141,
                                                0x3142, 0x3143, 0x3145, 0x3146, 0x3147, 0x3148, 0x3149,
                                                0x314A, 0x314B, 0x314C, 0x314D, 0x314E};

bool initial_of(char32_t syllable, char32_t jamo) {
  return syllable >= 0xAC00 && syllable <= 0xD7A3 && kInitials[(syllable - 0xAC00) / 588] == jamo;
}

bool is_initial(char32_t c) { return std::find(kInitials.begin(), kInitials.end(), c) != kInitials.end(); }

bool word_start(char32_t c) {
  return unicode::is_white_space(c) || c == U'(' || c == U'-' || c == U'/' || c == U'_' || c == U'\u00B7';
}

// One bit of the 64 for a key: letters and digits of ASCII one each (queries are mostly these), the rest of ASCII
// twelve, everything else fifteen by a hash; all keys with several lower-case characters share the last, as they
// compare by their mappings.
CharSet bit_of(char32_t key) {
  int bit = 0;
  if (key >= 'a' && key <= 'z') {
    bit = static_cast<int>(key - 'a');
  } else if (key >= '0' && key <= '9') {
    bit = 26 + static_cast<int>(key - '0');
  } else if (key < 0x80) {
    bit = 36 + static_cast<int>(key % 12);
  } else if (key < kMultiple) {
    bit = 48 + static_cast<int>(((key * 2654435761u) >> 16) % 15);
  } else {
    bit = 63;
  }
  return CharSet{1} << bit;
}

}  // namespace

Name::Name(std::string_view text) : chars_(unicode::decode(text)) {
  keys_.reserve(chars_.size());
  for (std::size_t j = 0; j < chars_.size(); ++j) {
    const char32_t c = chars_[j];
    const char32_t key = lower_key(c);
    keys_.push_back(key);
    CharSet bits = bit_of(key);
    if (c >= 0xAC00 && c <= 0xD7A3) bits |= bit_of(kInitials[(c - 0xAC00) / 588]);
    chars_set_ |= bits;
    if (j == 0 || word_start(chars_[j - 1])) starts_set_ |= bits;
  }
}

void Sieve::add(const Name& name) {
  if (name.chars_.empty()) return;
  chars |= name.chars_set_;
  starts |= name.starts_set_;
  const char32_t c = name.chars_.front();
  first |= bit_of(name.keys_.front());
  if (c >= 0xAC00 && c <= 0xD7A3) first |= bit_of(kInitials[(c - 0xAC00) / 588]);
}

std::optional<std::int32_t> score_bound(const Pattern& query, const Sieve& sieve) {
  if (query.chars_.empty() || (query.chars_set_ & ~sieve.chars) != 0) return std::nullopt;
  const CharSet first = bit_of(query.keys_.front());
  const std::int32_t lead = (first & sieve.first) != 0 ? 30 : (first & sieve.starts) != 0 ? 20 : 10;
  return lead + query.after_first_;
}

CharSet char_bit(char32_t c) { return bit_of(c); }

Pattern::Pattern(std::string_view query) {
  for (char32_t c : unicode::decode(query)) {
    if (unicode::is_white_space(c)) continue;
    chars_.push_back(c);
    keys_.push_back(lower_key(c));
    chars_set_ |= bit_of(keys_.back());
    alphabetic_.push_back(unicode::is_alphabetic(c));
    initial_.push_back(is_initial(c));
  }
  // A later character adjacent to the one before gains 25, and 10 more when that one is a word-start character
  // (only itself fits it); apart from it at most 10 + 10 less the gap.
  for (std::size_t c = 1; c < chars_.size(); ++c) after_first_ += word_start(chars_[c - 1]) ? 35 : 25;
}

Match match_name(const Pattern& query, const Name& name) {
  const std::size_t wanted = query.chars_.size();
  const std::u32string& text = name.chars_;
  if (wanted == 0 || text.empty()) return {};
  // A character the name does not hold at all: no walk needed.
  if ((query.chars_set_ & ~name.chars_set_) != 0) return {};
  std::size_t found = 0;
  std::int32_t score = 0;
  std::size_t previous = 0;  // meaningful once found > 0
  // The query character being looked for, kept at hand: the walk is the palette's hottest loop.
  char32_t q = query.chars_[0];
  char32_t q_key = query.keys_[0];
  bool q_letter = query.alphabetic_[0];
  bool q_initial = query.initial_[0];
  for (std::size_t j = 0; j < text.size(); ++j) {
    const char32_t t = text[j];
    const bool fits = q == t || (q_letter && same_lower(q_key, name.keys_[j])) || (q_initial && initial_of(t, q));
    if (!fits) continue;
    score += found > 0 && previous + 1 == j ? 25 : 10;
    if (j == 0) {
      score += 20;
    } else if (word_start(text[j - 1])) {
      score += 10;
    }
    if (found > 0) score -= static_cast<std::int32_t>(std::min<std::size_t>(j - previous - 1, 10));
    previous = j;
    if (++found == wanted) break;
    q = query.chars_[found];
    q_key = query.keys_[found];
    q_letter = query.alphabetic_[found];
    q_initial = query.initial_[found];
  }
  if (found < wanted) return {};
  return {true, score};
}

Match match_name(std::string_view query, std::string_view name) { return match_name(Pattern(query), Name(name)); }

}  // namespace vantu::search
