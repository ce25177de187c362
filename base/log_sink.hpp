#pragma once
// Where formatted record lines go, and the pipeline that filters, formats and hands them out.

#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/log_filter.hpp"

namespace vantu::log {

class Sink {
 public:
  virtual ~Sink() = default;
  // One whole line, newline included; copy what is kept. `time` is the record's time. Must not block for long.
  virtual void write(std::string_view line, WallTime time) noexcept = 0;
};

// Writes each line straight to a file descriptor (the terminal: standard output).
class FdSink final : public Sink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void write(std::string_view line, WallTime time) noexcept override;

 private:
  int fd_;
};

// One output: its own filter, whether it is coloured, and where its lines go.
struct Output {
  Filter filter;
  bool colour = false;
  std::shared_ptr<Sink> sink;
};

class Pipeline {
 public:
  explicit Pipeline(std::vector<Output> outputs, const Clock& clock = system_clock());

  bool enabled(Level level, std::string_view target) const noexcept {
    if (level > max_level_) return false;
    for (const auto& o : outputs_) {
      if (o.filter.enabled(level, target)) return true;
    }
    return false;
  }

  void emit(Level level, std::string_view target, std::string_view message,
            std::span<const Field> fields) const noexcept;

  void write(Level level, std::string_view target, std::string_view message,
             std::initializer_list<Field> fields = {}) const noexcept {
    if (enabled(level, target)) emit(level, target, message, std::span<const Field>(fields.begin(), fields.size()));
  }

 private:
  std::vector<Output> outputs_;
  const Clock& clock_;
  Level max_level_ = Level::Off;
};

// Makes `pipeline` the process-wide one behind log::enabled/log::emit, for the rest of the process. A second
// install is a fatal error.
void install(std::unique_ptr<Pipeline> pipeline);

namespace detail {
// The installed pipeline, or null. Tests swap it through log::testing::ScopedPipeline.
extern std::atomic<const Pipeline*> g_pipeline;
[[noreturn]] void fatal(std::string_view message) noexcept;
}  // namespace detail

}  // namespace vantu::log
