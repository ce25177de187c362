#pragma once
// Which records pass: a list of directives, each a target prefix and the most verbose level allowed for it.
// The directive whose target matches a record's target most specifically (longest prefix, at "::" boundaries)
// decides; a directive without a target matches every record, least specifically. No match: the record is dropped.

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/log.hpp"

namespace vantu::log {

inline constexpr std::string_view kDefaultFilter = "vantu_desktop=info";

struct Directive {
  std::string target;  // empty: every target
  Level level = Level::Trace;
  friend bool operator==(const Directive&, const Directive&) = default;
};

// "off", "error", "warn", "info", "debug", "trace", any case.
bool parse_level(std::string_view text, Level& out) noexcept;

// One directive: "target=level", a bare level (every target) or a bare target (every level).
Result<Directive> parse_directive(std::string_view text);

class Filter {
 public:
  Filter() = default;  // no directives: nothing passes
  explicit Filter(std::vector<Directive> directives);

  // Every non-empty comma-separated part must parse, else the whole text fails.
  static Result<Filter> parse_strict(std::string_view text);
  // Parts that fail are skipped, each reported on `report` in a line beginning "ignoring `".
  static Filter parse_lenient(std::string_view text, std::FILE* report = stderr);
  // From the value of the filter variable (null when unset): unset or not UTF-8 → the default; "" → nothing
  // passes; a value with any bad part → the default, silently.
  static Filter from_variable(const char* value);

  bool enabled(Level level, std::string_view target) const noexcept {
    if (level == Level::Off || level > max_level_) return false;
    for (const auto& d : directives_) {
      if (matches(d.target, target)) return level <= d.level;
    }
    return false;
  }

  // The most verbose level any directive allows.
  Level max_level() const noexcept { return max_level_; }
  // Most specific first.
  const std::vector<Directive>& directives() const noexcept { return directives_; }

 private:
  static bool matches(std::string_view prefix, std::string_view target) noexcept {
    if (target.size() < prefix.size() || target.compare(0, prefix.size(), prefix) != 0) return false;
    if (target.size() == prefix.size() || prefix.empty()) return true;
    return target.size() >= prefix.size() + 2 && target[prefix.size()] == ':' && target[prefix.size() + 1] == ':';
  }

  std::vector<Directive> directives_;
  Level max_level_ = Level::Off;
};

namespace detail {
bool valid_utf8(std::string_view s) noexcept;
}

}  // namespace vantu::log
