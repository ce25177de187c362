#pragma once
// The daily log file: one file per UTC day, "<prefix>.YYYY-MM-DD.<suffix>", at most `max_files` kept. Lines reach
// it through a bounded queue drained by one writer thread, so a logging thread never waits for the disk.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <thread>
#include <vector>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/log_sink.hpp"

namespace vantu::log {

inline constexpr std::size_t kFileQueueLines = 128'000;
// After writing a batch the writer waits this long before taking the next: a busy logger then neither wakes it
// for every line nor meets it at the queue's lock. Lines reach the file at most this much later.
inline constexpr std::chrono::milliseconds kFileBatchPause{10};

// Lossy: push() never waits; a line that does not fit is dropped and counted. Lines are copied back to back into
// one buffer that the writer swaps out whole, so neither side allocates per line.
class LineQueue {
 public:
  struct Batch {
    std::string bytes;
    std::vector<std::pair<std::size_t, std::int64_t>> ends;  // where each line ends; UTC day of its record

    std::size_t size() const { return ends.size(); }
    std::string_view line(std::size_t i) const {
      std::size_t begin = i == 0 ? 0 : ends[i - 1].first;
      return std::string_view(bytes).substr(begin, ends[i].first - begin);
    }
    std::int64_t day(std::size_t i) const { return ends[i].second; }
    void clear() {
      bytes.clear();
      ends.clear();
    }
  };

  explicit LineQueue(std::size_t capacity) : capacity_(capacity) {}

  bool push(std::string_view line, std::int64_t day) noexcept;
  // Waits for lines, then swaps all of them into `out` (which should be empty). False once closed and drained.
  bool pop_all(Batch& out);
  // Waits up to `d` unless the queue is closed: the writer lets lines gather between batches.
  void linger(std::chrono::milliseconds d);
  void close();
  std::uint64_t dropped() const;

 private:
  const std::size_t capacity_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  Batch pending_;
  std::uint64_t dropped_ = 0;
  bool waiting_ = false;
  bool closed_ = false;
};

struct FileOptions {
  std::filesystem::path dir;
  std::string prefix = "vantu";
  std::string suffix = "log";
  std::size_t max_files = 7;
  std::size_t queue_lines = kFileQueueLines;
};

class FileWriter final : public Sink {
 public:
  // Creates the folder when missing, opens today's file (UTC, from `now`) for appending, removes the oldest files
  // beyond max_files and starts the writer thread. Errors begin "failed to create log directory" or
  // "failed to create log file".
  static Result<std::shared_ptr<FileWriter>> open(FileOptions options, WallTime now);

  ~FileWriter() override;
  FileWriter(const FileWriter&) = delete;
  FileWriter& operator=(const FileWriter&) = delete;

  // Queues the line for the file of the record's UTC day; drops it when the queue is full or stopped.
  void write(std::string_view line, WallTime time) noexcept override;
  // Writes what is queued, closes the file and ends the thread. Lines written afterwards are dropped.
  void stop() noexcept;
  std::uint64_t dropped() const { return queue_.dropped(); }

  std::filesystem::path file_path(std::int64_t day) const;

 private:
  FileWriter(FileOptions options, std::FILE* file, std::int64_t day);
  void run();
  void roll_to(std::int64_t day);
  void prune();

  const FileOptions options_;
  LineQueue queue_;
  std::FILE* file_;
  std::int64_t day_;
  std::mutex stop_mu_;
  std::thread thread_;
};

// Keeps the writer thread alive; when destroyed it writes out what is queued and stops the thread.
class WriterGuard {
 public:
  explicit WriterGuard(std::shared_ptr<FileWriter> writer) : writer_(std::move(writer)) {}
  WriterGuard(WriterGuard&&) noexcept = default;
  WriterGuard& operator=(WriterGuard&& other) noexcept {
    if (this != &other) {
      reset();
      writer_ = std::move(other.writer_);
    }
    return *this;
  }
  ~WriterGuard() { reset(); }

 private:
  void reset() noexcept {
    if (writer_) writer_->stop();
    writer_.reset();
  }
  std::shared_ptr<FileWriter> writer_;
};

std::int64_t utc_day(WallTime t) noexcept;

}  // namespace vantu::log
