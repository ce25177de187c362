#pragma once
// SIGTERM, SIGINT and SIGHUP as a request to quit: the first one is handed to a callback on a thread of its own
// (which asks the main loop for the application's ordered quit), a second one ends the process at once, as the
// system's default would have. The signal handler itself only writes a byte to a pipe and puts the default
// handling back.

#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "base/error.hpp"

namespace vantu::framework {

class QuitOnSignals {
 public:
  using Callback = std::function<void(int signal)>;

  // One at a time in a process.
  static Result<std::unique_ptr<QuitOnSignals>> install(Callback on_signal);
  // Puts the default handling back; a signal already caught has reached the callback or never will.
  ~QuitOnSignals();
  QuitOnSignals(const QuitOnSignals&) = delete;
  QuitOnSignals& operator=(const QuitOnSignals&) = delete;

  // "SIGTERM", "SIGINT", "SIGHUP" (or "signal <n>").
  static std::string signal_name(int signal);

 private:
  QuitOnSignals(int read_fd, int write_fd, Callback on_signal);

  int read_fd_ = -1;
  int write_fd_ = -1;
  Callback on_signal_;
  std::thread reader_;
};

}  // namespace vantu::framework
