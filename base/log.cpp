#include "base/log.hpp"

#include <cstdio>

// Placeholder until the pipeline lands: everything at info and above goes to standard error.
namespace vantu::log {

bool enabled(Level level, std::string_view) noexcept { return level <= Level::Info && level != Level::Off; }

void emit(Level, std::string_view target, std::string_view message, std::span<const Field>) noexcept {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(target.size()), target.data(), static_cast<int>(message.size()),
               message.data());
}

}  // namespace vantu::log
