#include "base/log_format.hpp"

#include <fmt/format.h>

#include <cmath>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>

namespace vantu::log {

namespace {

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kItalic = "\x1b[3m";

std::string_view level_colour(Level level) {
  switch (level) {
    case Level::Error: return "\x1b[31m";
    case Level::Warn: return "\x1b[33m";
    case Level::Info: return "\x1b[32m";
    case Level::Debug: return "\x1b[34m";
    case Level::Trace: return "\x1b[35m";
    case Level::Off: break;
  }
  return "";
}

// Control characters as \n, \r, \t or \u{XX}; with `quoted`, also `"` and `\`.
// Per byte: 1 a control character, 2 a quote or backslash.
constexpr auto kSpecial = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = 1;
  t[0x7f] = 1;
  t['"'] = 2;
  t['\\'] = 2;
  return t;
}();

// Whether none of the eight bytes at `p` needs escaping (bytes of UTF-8 sequences never do).
bool plain8(const char* p, bool quoted) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  std::uint64_t w;
  std::memcpy(&w, p, sizeof w);
  const auto has_zero = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
  const auto has = [&](unsigned char c) { return has_zero(w ^ (kOnes * c)); };
  if (((w - kOnes * 0x20) & ~w & kHigh) != 0 || has(0x7f)) return false;  // a byte below 0x20, or DEL
  return !(quoted && (has('"') || has('\\')));
}

void append_escaped(std::string& out, std::string_view s, bool quoted) {
  const std::uint8_t mask = quoted ? 3 : 1;
  std::size_t run = 0;  // start of the characters not yet copied
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Eight plain bytes at a time: no control character, and with `quoted` no quote or backslash.
    while (i + 8 <= s.size() && plain8(s.data() + i, quoted)) i += 8;
    if (i >= s.size()) break;
    char ch = s[i];
    auto c = static_cast<unsigned char>(ch);
    if ((kSpecial[c] & mask) == 0) continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\r') {
      out += "\\r";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7f) {
      fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", c);
    } else {
      out += '\\';
      out += ch;
    }
  }
  out.append(s.data() + run, s.size() - run);
}

// `text` cut to kMaxValueBytes on a character boundary; the bytes left out, or 0.
std::pair<std::string_view, std::size_t> cut_view(std::string_view text) {
  if (text.size() <= kMaxValueBytes) return {text, 0};
  std::size_t end = kMaxValueBytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return {text.substr(0, end), text.size() - end};
}

void append_cut(std::string& out, std::string_view text, bool quoted) {
  const auto [kept, left] = cut_view(text);
  append_escaped(out, kept, quoted);
  if (left > 0) fmt::format_to(std::back_inserter(out), "…(+{} bytes)", left);
}

void append_value(std::string& out, const Field::Value& v) {
  if (const auto* s = std::get_if<std::string_view>(&v)) {
    out += '"';
    append_cut(out, *s, true);
    out += '"';
  } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
    const fmt::format_int digits(*i);
    out.append(digits.data(), digits.size());
  } else if (const auto* u = std::get_if<std::uint64_t>(&v)) {
    const fmt::format_int digits(*u);
    out.append(digits.data(), digits.size());
  } else if (const auto* d = std::get_if<double>(&v)) {
    // Shortest form that reads back the same; whole numbers keep a ".0" so they still read as floating point.
    auto start = out.size();
    fmt::format_to(std::back_inserter(out), "{}", *d);
    if (std::isfinite(*d) && out.find_first_of(".e", start) == std::string::npos) out += ".0";
  } else {
    out += std::get<bool>(v) ? "true" : "false";
  }
}

}  // namespace

std::string cut(std::string_view text) {
  const auto [kept, left] = cut_view(text);
  std::string out(kept);
  if (left > 0) fmt::format_to(std::back_inserter(out), "…(+{} bytes)", left);
  return out;
}

std::string url(std::string_view url) { return cut(url.substr(0, url.find_first_of("?#"))); }

namespace {

// "YYYY-MM-DDTHH:MM:SS." of the second `us` falls in.
void format_second(char* out, std::int64_t us) {
  std::int64_t days = us >= 0 ? us / 86'400'000'000 : -((-us - 1) / 86'400'000'000) - 1;
  std::int64_t in_day = us - days * 86'400'000'000;

  // Civil date from days since 1970-01-01 (proleptic Gregorian).
  std::int64_t z = days + 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

  auto put = [&out](std::int64_t v, int width, char after) {
    for (int i = width - 1; i >= 0; --i) {
      out[i] = static_cast<char>('0' + v % 10);
      v /= 10;
    }
    out[width] = after;
    out += width + 1;
  };
  put(year, 4, '-');
  put(month, 2, '-');
  put(day, 2, 'T');
  put(in_day / 3'600'000'000, 2, ':');
  put(in_day / 60'000'000 % 60, 2, ':');
  put(in_day / 1'000'000 % 60, 2, '.');
}

}  // namespace

void append_timestamp(std::string& out, WallTime t) {
  using namespace std::chrono;
  const auto us = floor<microseconds>(t).time_since_epoch().count();
  const std::int64_t second = us >= 0 ? us / 1'000'000 : -((-us - 1) / 1'000'000) - 1;
  // Records come many to the second: the date and time of day are worked out once a second per thread.
  thread_local std::int64_t cached_second = INT64_MIN;
  thread_local char cached[20];
  if (second != cached_second) {
    format_second(cached, us);
    cached_second = second;
  }
  char buf[27];
  std::memcpy(buf, cached, sizeof cached);
  std::int64_t micros = us - second * 1'000'000;
  for (int i = 25; i >= 20; --i) {
    buf[i] = static_cast<char>('0' + micros % 10);
    micros /= 10;
  }
  buf[26] = 'Z';
  out.append(buf, sizeof buf);
}

std::string_view level_text(Level level) noexcept {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return " WARN";
    case Level::Info: return " INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    case Level::Off: break;
  }
  return "  OFF";
}

void append_line(std::string& out, std::string_view timestamp, Level level, std::string_view target,
                 std::string_view message, std::span<const Field> fields, bool colour) {
  if (colour) {
    out += kDim;
    out += timestamp;
    out += kReset;
    out += ' ';
    out += level_colour(level);
    out += level_text(level);
    out += kReset;
    out += ' ';
    out += kDim;
    out += target;
    out += ':';
    out += kReset;
  } else {
    out += timestamp;
    out += ' ';
    out += level_text(level);
    out += ' ';
    out += target;
    out += ':';
  }
  if (!message.empty()) {
    out += ' ';
    append_cut(out, message, false);
  }
  for (const auto& f : fields) {
    out += ' ';
    if (colour) out += kItalic;
    out += f.name;
    if (colour) out += kReset;
    out += '=';
    append_value(out, f.value);
  }
  out += '\n';
}

}  // namespace vantu::log
