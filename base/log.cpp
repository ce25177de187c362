#include "base/log.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/log_format.hpp"
#include "base/log_sink.hpp"

namespace vantu::log {

namespace detail {
std::atomic<const Pipeline*> g_pipeline{nullptr};

void fatal(std::string_view message) noexcept {
  std::fprintf(stderr, "fatal: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}
}  // namespace detail

// Nothing is installed before the process sets logging up: records are dropped.
bool enabled(Level level, std::string_view target) noexcept {
  const Pipeline* p = detail::g_pipeline.load(std::memory_order_acquire);
  return p != nullptr && p->enabled(level, target);
}

void emit(Level level, std::string_view target, std::string_view message, std::span<const Field> fields) noexcept {
  if (const Pipeline* p = detail::g_pipeline.load(std::memory_order_acquire)) p->emit(level, target, message, fields);
}

void install(std::unique_ptr<Pipeline> pipeline) {
  const Pipeline* expected = nullptr;
  if (!detail::g_pipeline.compare_exchange_strong(expected, pipeline.get(), std::memory_order_acq_rel))
    detail::fatal("failed to set global default subscriber");
  // Stays installed for the life of the process.
  (void)pipeline.release();
}

void FdSink::write(std::string_view line, WallTime) noexcept {
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere to report a broken terminal
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

Pipeline::Pipeline(std::vector<Output> outputs, const Clock& clock) : outputs_(std::move(outputs)), clock_(clock) {
  for (const auto& o : outputs_) max_level_ = std::max(max_level_, o.filter.max_level());
}

void Pipeline::emit(Level level, std::string_view target, std::string_view message,
                    std::span<const Field> fields) const noexcept {
  try {
    WallTime now = clock_.wall();
    // One buffer per thread, reused, so an accepted record allocates nothing once the buffer has grown.
    thread_local std::string stamp, line;
    stamp.clear();
    append_timestamp(stamp, now);
    for (const auto& o : outputs_) {
      if (!o.filter.enabled(level, target)) continue;
      line.clear();
      append_line(line, stamp, level, target, message, fields, o.colour);
      o.sink->write(line, now);
    }
    if (line.capacity() > 65536) std::string().swap(line);
  } catch (...) {
    // Out of memory while formatting: the record is lost, the caller goes on.
  }
}

}  // namespace vantu::log
