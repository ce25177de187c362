#pragma once
// For tests: put a pipeline of the test's own in place of the process-wide one, and catch its lines.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/log_sink.hpp"

namespace vantu::log::testing {

// Keeps every line in memory.
class CaptureSink final : public Sink {
 public:
  void write(std::string_view line, WallTime time) noexcept override;
  std::vector<std::string> lines() const;
  std::string text() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// Serves log::enabled/log::emit from `pipeline` while it lives, then puts back what was there before. No other
// thread may be logging when it is created or destroyed.
class ScopedPipeline {
 public:
  explicit ScopedPipeline(std::unique_ptr<Pipeline> pipeline);
  ~ScopedPipeline();
  ScopedPipeline(const ScopedPipeline&) = delete;
  ScopedPipeline& operator=(const ScopedPipeline&) = delete;

 private:
  std::unique_ptr<Pipeline> pipeline_;
  const Pipeline* previous_;
};

}  // namespace vantu::log::testing
