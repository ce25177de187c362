/*
 * Moves finished log lines from the threads that log to a dated file through a queue and one
 * writer thread. write() only copies a line into the queue; run() takes whole batches, writes each
 * stretch of lines in one call, and changes file when a line of a later day turns up. Once the
 * thread runs, file_ and day_ belong to it without a lock, so stop() must close the queue and join
 * before it touches the file.
 */
#include "base/log_file.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "base/atomic_file.hpp"
#include "base/log_format.hpp"

namespace vantu::log {

namespace fs = std::filesystem;

namespace {

void report(const std::string& what, const std::string& why) {
  std::fprintf(stderr, "vantu log writer: %s: %s\n", what.c_str(), why.c_str());
}

// True for an empty view as well; prune() passes slices of fixed width.
bool digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Rounds down, not towards zero: one second before the epoch is day -1, not day 0.
std::int64_t utc_day(WallTime t) noexcept {
  return std::chrono::floor<std::chrono::days>(t.time_since_epoch()).count();
}

bool LineQueue::push(std::string_view line, std::int64_t day) noexcept {
  bool wake;
  {
    std::lock_guard lock(mu_);
    // Capacity counts lines, not bytes, and covers only what is pending: a batch already swapped
    // out to the writer no longer takes up room.
    if (closed_ || pending_.ends.size() >= capacity_) {
      ++dropped_;
      return false;
    }
    try {
      // Room first, so that a failed append leaves both as they were; doubling, not one more each time.
      if (pending_.ends.size() == pending_.ends.capacity())
        pending_.ends.reserve(std::max<std::size_t>(256, 2 * pending_.ends.capacity()));
      pending_.bytes.append(line);
      pending_.ends.emplace_back(pending_.bytes.size(), day);
    } catch (...) {
      // Cuts off the bytes of a line that got no entry in `ends`, or they would become the start
      // of the next line.
      pending_.bytes.resize(pending_.ends.empty() ? 0 : pending_.ends.back().first);
      ++dropped_;
      return false;
    }
    // Only a sleeping writer needs the wake-up, and only once.
    wake = waiting_;
    waiting_ = false;
  }
  if (wake) cv_.notify_one();
  return true;
}

// After close() this still hands out what is pending, and returns false only on a later call that
// finds nothing. The swap also gives the queue the emptied buffers of the last batch, so their
// capacity is used again.
bool LineQueue::pop_all(Batch& out) {
  std::unique_lock lock(mu_);
  waiting_ = true;
  cv_.wait(lock, [&] { return !pending_.ends.empty() || closed_; });
  waiting_ = false;
  if (pending_.ends.empty()) return false;
  std::swap(out, pending_);
  return true;
}

// waiting_ stays false here, so push() sends no wake-up during the pause; close() ends it at once.
void LineQueue::linger(std::chrono::milliseconds d) {
  std::unique_lock lock(mu_);
  cv_.wait_for(lock, d, [&] { return closed_; });
}

void LineQueue::close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
  }
  cv_.notify_all();
}

std::uint64_t LineQueue::dropped() const {
  std::lock_guard lock(mu_);
  return dropped_;
}

namespace {

// A day's file for appending, owner-only: logs hold what the user did.
Result<std::FILE*> open_log(const fs::path& path) {
  auto fd = atomic_file::open_private_append(path);
  if (!fd) return fd.error();
  std::FILE* file = ::fdopen(*fd, "a");
  if (file == nullptr) {
    // Saved first, because close() may overwrite errno.
    const int err = errno;
    ::close(*fd);
    return atomic_file::os_error(err);
  }
  return file;
}

}  // namespace

Result<std::shared_ptr<FileWriter>> FileWriter::open(FileOptions options, WallTime now) {
  std::error_code ec;
  atomic_file::make_private_dir(options.dir, ec);
  // A path that exists but is no directory sets no error code, so one is supplied; a failed check
  // keeps its own.
  if (!ec && !fs::is_directory(options.dir, ec) && !ec) ec = std::make_error_code(std::errc::not_a_directory);
  if (ec) return Error(options.dir.string() + ": " + ec.message()).context("failed to create log directory");

  std::int64_t day = utc_day(now);
  // Built without a file because file_path() needs the options. If opening then fails, the
  // destructor copes with a null file and a thread that never started.
  std::shared_ptr<FileWriter> writer(new FileWriter(std::move(options), nullptr, day));
  auto path = writer->file_path(day);
  auto opened = open_log(path);
  if (!opened) return Error(path.string() + ": " + opened.error().text()).context("failed to create log file");
  writer->file_ = *opened;
  writer->prune();
  try {
    // Started last, so the thread sees file_ and day_ settled. It holds a plain pointer, which
    // stays valid because the destructor joins.
    writer->thread_ = std::thread(&FileWriter::run, writer.get());
  } catch (const std::system_error& e) {
    detail::fatal(std::string("failed to spawn the non-blocking log worker thread: ") + e.what());
  }
  return writer;
}

FileWriter::FileWriter(FileOptions options, std::FILE* file, std::int64_t day)
    : options_(std::move(options)), queue_(options_.queue_lines), file_(file), day_(day) {}

FileWriter::~FileWriter() { stop(); }

fs::path FileWriter::file_path(std::int64_t day) const {
  std::string stamp;
  // The first ten characters of the timestamp are the date: day 19723 gives 2024-01-01.
  append_timestamp(stamp, WallTime{std::chrono::days{day}});
  return options_.dir / (options_.prefix + "." + stamp.substr(0, 10) + "." + options_.suffix);
}

void FileWriter::write(std::string_view line, WallTime time) noexcept { queue_.push(line, utc_day(time)); }

// May be called again, as WriterGuard and the destructor both do: the second call finds no thread
// to join and no file to close.
void FileWriter::stop() noexcept {
  std::lock_guard lock(stop_mu_);
  queue_.close();
  if (thread_.joinable()) thread_.join();
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

void FileWriter::run() {
  LineQueue::Batch batch;
  while (queue_.pop_all(batch)) {
    // Lines of one day go out in one write; a later day rolls the file first.
    for (std::size_t i = 0; i < batch.size();) {
      // Never back to an earlier day: a line from just before midnight that arrives late joins the new file.
      if (batch.day(i) > day_) roll_to(batch.day(i));
      // With day_ 100 and lines of days 100, 100, 101, 100, the first two go out together, then
      // the file rolls and the last two go to day 101's file.
      std::size_t end = i + 1;
      while (end < batch.size() && batch.day(end) <= day_) ++end;
      const std::size_t from = i == 0 ? 0 : batch.ends[i - 1].first;
      if (file_ != nullptr) std::fwrite(batch.bytes.data() + from, 1, batch.ends[end - 1].first - from, file_);
      i = end;
    }
    if (file_ != nullptr) std::fflush(file_);
    batch.clear();
    // After a burst, give the memory back rather than keep a buffer sized for the whole queue.
    if (batch.bytes.capacity() > (std::size_t{1} << 20)) batch = LineQueue::Batch{};
    queue_.linger(kFileBatchPause);
  }
}

void FileWriter::roll_to(std::int64_t day) {
  // Set even if the open below fails, so the failure is reported once and not retried for every
  // line of that day.
  day_ = day;
  auto path = file_path(day);
  std::error_code ec;
  atomic_file::make_private_dir(options_.dir, ec);
  auto opened = open_log(path);
  if (!opened) {
    // Keep writing to the old file rather than losing the lines.
    report("failed to create log file " + path.string(), opened.error().text());
    return;
  }
  std::FILE* next = *opened;
  if (file_ != nullptr) std::fclose(file_);
  file_ = next;
  prune();
}

// The oldest files are those with the earliest date in their name; the open file is never removed.
void FileWriter::prune() {
  const std::string head = options_.prefix + ".";
  const std::string tail = "." + options_.suffix;
  const auto current = file_path(day_).filename().string();
  std::vector<std::string> names;
  std::error_code ec;
  fs::directory_iterator it(options_.dir, ec);
  if (ec) {
    report("failed to read log directory " + options_.dir.string(), ec.message());
    return;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code type_ec;
    auto name = it->path().filename().string();
    // The exact length comes first, so the slices below stay in range: "vantu.2024-01-01.log" is 6
    // + 10 + 4 characters. Files with other names are left alone.
    if (name.size() != head.size() + 10 + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
      continue;
    std::string_view date(name.data() + head.size(), 10);
    if (!digits(date.substr(0, 4)) || date[4] != '-' || !digits(date.substr(5, 2)) || date[7] != '-' ||
        !digits(date.substr(8, 2)))
      continue;
    if (!it->is_regular_file(type_ec)) continue;
    names.push_back(std::move(name));
  }
  if (ec) report("failed to read log directory " + options_.dir.string(), ec.message());
  if (names.size() <= options_.max_files) return;
  // Names differ only in a fixed-width date, so descending text order is newest first. With nine
  // files and max_files 7, indexes 7 and 8 go.
  std::sort(names.begin(), names.end(), std::greater<>());
  for (std::size_t i = options_.max_files; i < names.size(); ++i) {
    // The open file can sort among the oldest when later-dated files exist, for example after the
    // clock was set back.
    if (names[i] == current) continue;
    std::error_code rm;
    // remove() returns false without an error when the file is already gone, which is not worth a
    // report.
    if (!fs::remove(options_.dir / names[i], rm) && rm)
      report("failed to delete old log file " + (options_.dir / names[i]).string(), rm.message());
  }
}

}  // namespace vantu::log
