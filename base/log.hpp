#pragma once
// Structured logging: a level, a target (the module path, "vantu_desktop::state"), a message and named fields.
// Checking the filter comes first and is cheap, so a record nobody wants costs almost nothing.
//
//   log::info("vantu_desktop", "vantu desktop starting", {{"version", "0.1.0"}});

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace vantu::log {

enum class Level : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// One name=value field. Strings are referenced, not copied: a field lives only as long as the call that logs it.
struct Field {
  using Value = std::variant<std::string_view, std::int64_t, std::uint64_t, double, bool>;

  Field(std::string_view n, std::string_view v) : name(n), value(v) {}
  Field(std::string_view n, const char* v) : name(n), value(std::string_view(v)) {}
  Field(std::string_view n, const std::string& v) : name(n), value(std::string_view(v)) {}
  Field(std::string_view n, bool v) : name(n), value(v) {}
  Field(std::string_view n, double v) : name(n), value(v) {}
  // clang-format off
  template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>)
  Field(std::string_view n, I v) : name(n) {
    // clang-format on
    if constexpr (std::is_signed_v<I>) value = static_cast<std::int64_t>(v);
    else value = static_cast<std::uint64_t>(v);
  }

  std::string_view name;
  Value value;
};

// What a log line may show of a URL: no query and no fragment (they carry codes, tokens and what the user typed),
// cut to kMaxValueBytes like every other value. Every URL written to a log goes through it.
std::string url(std::string_view url);

// Longer string values and messages are cut at a character boundary and end in "…(+N bytes)".
inline constexpr std::size_t kMaxValueBytes = 2048;
// `text` within kMaxValueBytes, marked as above when cut.
std::string cut(std::string_view text);

// Whether a record of this level and target passes the installed filter.
bool enabled(Level level, std::string_view target) noexcept;

// Formats and writes a record to every output whose filter lets it through. Callers check enabled() first.
void emit(Level level, std::string_view target, std::string_view message, std::span<const Field> fields) noexcept;

inline void write(Level level, std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) noexcept {
  if (enabled(level, target)) emit(level, target, message, std::span<const Field>(fields.begin(), fields.size()));
}

inline void error(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) noexcept {
  write(Level::Error, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) noexcept {
  write(Level::Warn, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) noexcept {
  write(Level::Info, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) noexcept {
  write(Level::Debug, target, message, fields);
}
inline void trace(std::string_view target, std::string_view message,
                  std::initializer_list<Field> fields = {}) noexcept {
  write(Level::Trace, target, message, fields);
}

}  // namespace vantu::log
