#pragma once
// The record line, the same on every output apart from colour:
//   2025-03-01T08:15:30.123456Z  INFO vantu_desktop: vantu desktop starting version="0.1.0"

#include <span>
#include <string>
#include <string_view>

#include "base/clock.hpp"
#include "base/log.hpp"

namespace vantu::log {

// UTC, RFC 3339 with microseconds and "Z".
void append_timestamp(std::string& out, WallTime t);

// Five characters, right-aligned: "ERROR", " WARN", " INFO", "DEBUG", "TRACE".
std::string_view level_text(Level level) noexcept;

// Appends one whole line, ending in a newline. String values are quoted with `"` and `\` escaped; control
// characters in the message and in strings are escaped so that a record always stays on one line.
void append_line(std::string& out, std::string_view timestamp, Level level, std::string_view target,
                 std::string_view message, std::span<const Field> fields, bool colour);

}  // namespace vantu::log
