#include "src/capture/local.hpp"

#include <chrono>

#include "base/clock.hpp"
#include "framework/app.hpp"

namespace vantu::local {

std::int64_t now_secs(const Clock& clock) {
  const auto since = clock.wall().time_since_epoch();
  if (since.count() < 0) return 0;
  return std::chrono::duration_cast<std::chrono::seconds>(since).count();
}

std::int64_t now_secs(const framework::App& app) { return now_secs(app.clock()); }

}  // namespace vantu::local
