/*
 * Turns filter text such as "info,net=debug" into a list of directives, each a target with a
 * level. The text is split at commas, each part goes through parse_directive(), and the Filter
 * constructor merges and orders the results. The strict parser gives up on a bad part and the
 * lenient one skips it; from_variable() tries the strict one and falls back to the default filter.
 */
#include "base/log_filter.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

namespace vantu::log {

namespace {

constexpr std::string_view kSpace = " \t\r\n";

// The result points into the input, so it lives no longer than that text; blank input gives an
// empty view.
std::string_view trim(std::string_view s) {
  auto b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(kSpace);
  return s.substr(b, e - b + 1);
}

bool target_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
         c == '-' || c == '.';
}

Status check_target(std::string_view t) {
  if (t.empty()) return Error("empty target");
  if (!std::all_of(t.begin(), t.end(), target_char))
    return Error("invalid character in target `" + std::string(t) + "`");
  if (t.front() == ':' || t.back() == ':') return Error("target `" + std::string(t) + "` begins or ends with a colon");
  return {};
}

// Blank parts are passed over, so "info,,net=debug," calls f twice. f has no way to stop the loop.
template <class F>
void for_each_part(std::string_view text, F&& f) {
  while (true) {
    auto comma = text.find(',');
    auto part = trim(text.substr(0, comma));
    if (!part.empty()) f(part);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace

// Ignores ASCII case by lowering only the input, so the names in the table must stay lower case.
// `out` is untouched on failure.
bool parse_level(std::string_view text, Level& out) noexcept {
  static constexpr std::pair<std::string_view, Level> kNames[] = {
      {"off", Level::Off},   {"error", Level::Error}, {"warn", Level::Warn},
      {"info", Level::Info}, {"debug", Level::Debug}, {"trace", Level::Trace},
  };
  for (const auto& [name, level] : kNames) {
    if (name.size() == text.size() && std::equal(name.begin(), name.end(), text.begin(), [](char a, char b) {
          return a == ((b >= 'A' && b <= 'Z') ? static_cast<char>(b - 'A' + 'a') : b);
        })) {
      out = level;
      return true;
    }
  }
  return false;
}

// "debug" sets a level for the empty target, "net" alone means net at Trace, and "net=warn" sets
// both. The split is at the first "=", so "a=b=info" fails on the level "b=info".
Result<Directive> parse_directive(std::string_view text) {
  text = trim(text);
  auto eq = text.find('=');
  Level level{};
  if (eq == std::string_view::npos) {
    // Level names are tried first, so a bare "info" is never taken as a target.
    if (parse_level(text, level)) return Directive{"", level};
    if (auto st = check_target(text); !st) return st.error();
    return Directive{std::string(text), Level::Trace};
  }
  auto target = trim(text.substr(0, eq));
  auto name = trim(text.substr(eq + 1));
  if (auto st = check_target(target); !st) return st.error();
  if (!parse_level(name, level)) return Error("invalid level `" + std::string(name) + "`");
  return Directive{std::string(target), level};
}

Filter::Filter(std::vector<Directive> directives) {
  // A target given twice: the later directive holds.
  for (auto& d : directives) {
    auto same =
        std::find_if(directives_.begin(), directives_.end(), [&](const Directive& e) { return e.target == d.target; });
    if (same != directives_.end()) same->level = d.level;
    else directives_.push_back(std::move(d));
  }
  // Longest target first, so a search from the front meets the most specific one before its
  // shorter prefixes.
  std::stable_sort(directives_.begin(), directives_.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  // Pipeline combines this value across its outputs.
  for (const auto& d : directives_) max_level_ = std::max(max_level_, d.level);
}

Result<Filter> Filter::parse_strict(std::string_view text) {
  std::vector<Directive> out;
  std::optional<Error> failed;
  for_each_part(text, [&](std::string_view part) {
    // Keeps the first error and ignores the parts after it.
    if (failed) return;
    auto d = parse_directive(part);
    if (d) out.push_back(std::move(*d));
    else failed = d.error();
  });
  if (failed) return *failed;
  return Filter(std::move(out));
}

// A bad part costs only itself: "info,net=loud" keeps info. With a null `report` it is dropped
// silently.
Filter Filter::parse_lenient(std::string_view text, std::FILE* report) {
  std::vector<Directive> out;
  for_each_part(text, [&](std::string_view part) {
    auto d = parse_directive(part);
    if (d) {
      out.push_back(std::move(*d));
    } else if (report != nullptr) {
      auto reason = d.error().text();
      std::fprintf(report, "ignoring `%.*s`: %s\n", static_cast<int>(part.size()), part.data(), reason.c_str());
    }
  });
  return Filter(std::move(out));
}

// One bad directive discards the whole value, not just that part. A variable that is set but blank
// parses to no directives and does not fall back.
Filter Filter::from_variable(const char* value) {
  if (value != nullptr && detail::valid_utf8(value)) {
    auto parsed = parse_strict(value);
    if (parsed) return std::move(*parsed);
  }
  return parse_lenient(kDefaultFilter);
}

namespace detail {

// Decodes each character in full, since the bit patterns alone do not rule out every bad sequence.
// E2 82 AC gives 0x2, then 0x82, then 0x20AC, which passes the 0x800 minimum for three bytes.
bool valid_utf8(std::string_view s) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    unsigned c = *p++;
    if (c < 0x80) continue;
    int extra;
    unsigned min;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, min = 0x80, c &= 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, min = 0x800, c &= 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, min = 0x10000, c &= 0x07;
    } else {
      return false;
    }
    // Must come before the loop, which would otherwise read past the end of a cut-off sequence.
    if (end - p < extra) return false;
    for (int i = 0; i < extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      c = (c << 6) | (p[i] & 0x3F);
    }
    p += extra;
    // Refuses values encoded in more bytes than needed (C0 80 decodes to 0, below 0x80), values
    // beyond Unicode's range, and surrogates.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  }
  return true;
}

}  // namespace detail

}  // namespace vantu::log
