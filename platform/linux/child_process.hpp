#pragma once
// Child processes started without a shell: one that runs on its own (reaped by a thread when it ends), and one
// whose standard output is read line by line on a reader thread while the caller waits with a deadline.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/error.hpp"

namespace vantu::platform {

// The program's full path when it is an executable file, looked up in PATH unless it names a folder.
std::optional<std::string> find_program(const std::string& name);

// Starts argv[0] (looked up in PATH) with standard input, output and error on /dev/null and returns at once; a
// thread waits for the child, so it never lingers as a zombie. An error when it could not be started.
Status spawn_detached(const std::vector<std::string>& argv);

// A child whose standard output comes back as lines. The reader thread reads 8192 bytes at a time, splits at line
// feeds (dropping a carriage return before one; the last line needs none) and stops at the first line that is
// not UTF-8, at the end of the output or at a read error. Standard error goes to /dev/null.
class ChildLines {
 public:
  using Clock = std::chrono::steady_clock;

  // Fails when the program could not be started.
  static Result<std::unique_ptr<ChildLines>> start(const std::vector<std::string>& argv);
  ~ChildLines();
  ChildLines(const ChildLines&) = delete;
  ChildLines& operator=(const ChildLines&) = delete;

  // The next line, waiting for it at most until `until`; none when time is up or no more lines will come.
  std::optional<std::string> next(Clock::time_point until);
  // A line already read, without waiting.
  std::optional<std::string> poll();
  // True once the reader has stopped and every line it read was taken.
  bool drained();
  // Kills the child with SIGKILL unless it was reaped already, then waits for it and for the reader.
  void kill_and_wait();
  // Waits for the child to end by itself, at most until `until`; its exit status (0 for success, 128 + signal
  // for a signal), or none when it is still running then.
  std::optional<int> wait_exit(Clock::time_point until);

 private:
  ChildLines() = default;
  void read_loop(int fd);

  pid_t pid_ = -1;
  std::optional<int> status_;  // once reaped
  std::thread reader_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::string> lines_;
  bool done_ = false;
};

}  // namespace vantu::platform
