/*
 * Captures formatted lines under a mutex, so a test can read them while other threads log, and
 * swaps the global pipeline pointer for a scope.
 */
#include "base/log_testing.hpp"

namespace vantu::log::testing {

void CaptureSink::write(std::string_view line, WallTime) noexcept {
  std::lock_guard lock(mu_);
  try {
    lines_.emplace_back(line);
  } catch (...) {
  }
}

std::vector<std::string> CaptureSink::lines() const {
  std::lock_guard lock(mu_);
  return lines_;
}

std::string CaptureSink::text() const {
  std::lock_guard lock(mu_);
  std::string out;
  for (const auto& l : lines_) out += l;
  return out;
}

ScopedPipeline::ScopedPipeline(std::unique_ptr<Pipeline> pipeline)
    : pipeline_(std::move(pipeline)),
      previous_(detail::g_pipeline.exchange(pipeline_.get(), std::memory_order_acq_rel)) {}

// Nested scopes must end in reverse order, as each restores the pointer it found.
ScopedPipeline::~ScopedPipeline() { detail::g_pipeline.store(previous_, std::memory_order_release); }

}  // namespace vantu::log::testing
