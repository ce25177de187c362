/*
 * Passes signals from the handler to a reader thread through a pipe, one byte per signal.
 * g_write_fd links the two, as a handler is given no object to work on. install opens the pipe,
 * starts the reader and then sets the handlers; the destructor restores the default handling
 * first, then stops and joins the reader.
 */
#include "framework/quit_signals.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

namespace vantu::framework {

namespace {

constexpr std::array kQuitSignals = {SIGTERM, SIGINT, SIGHUP};
// The pipe's writing end while handlers are installed; -1 otherwise. Read in the handler.
std::atomic<int> g_write_fd{-1};

void set_handling(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Holds back the other two while the handler runs: a SIGINT arriving during SIGTERM waits until
  // the default handling is in place, then ends the process.
  for (int s : kQuitSignals) sigaddset(&action.sa_mask, s);
  action.sa_flags = SA_RESTART;
  for (int s : kQuitSignals) ::sigaction(s, &action, nullptr);
}

extern "C" void on_quit_signal(int signal) {
  // write may change errno, which the interrupted code could be about to read.
  const int saved = errno;
  // Only async-signal-safe calls here: the next signal gets the default handling (the process ends at once),
  // and the reader thread hears of this one.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (int s : kQuitSignals) ::sigaction(s, &fallback, nullptr);
  const int fd = g_write_fd.load();
  const auto byte = static_cast<unsigned char>(signal);
  if (fd >= 0) {
    const ssize_t written = ::write(fd, &byte, 1);
    (void)written;
  }
  errno = saved;
}

}  // namespace

Result<std::unique_ptr<QuitOnSignals>> QuitOnSignals::install(Callback on_signal) {
  if (g_write_fd.load() >= 0) return Error("quit signals: already installed");
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error(std::string("quit signals: pipe: ") + std::strerror(errno));
  std::unique_ptr<QuitOnSignals> out(new QuitOnSignals(fds[0], fds[1], std::move(on_signal)));
  // Set before the handlers, so the first signal finds the pipe.
  g_write_fd.store(fds[1]);
  set_handling(on_quit_signal);
  return out;
}

QuitOnSignals::QuitOnSignals(int read_fd, int write_fd, Callback on_signal)
    : read_fd_(read_fd), write_fd_(write_fd), on_signal_(std::move(on_signal)) {
  // Started last, once the descriptors and the callback are set.
  reader_ = std::thread([this] {
    while (true) {
      unsigned char byte = 0;
      const ssize_t r = ::read(read_fd_, &byte, 1);
      if (r < 0 && errno == EINTR) continue;
      if (r != 1 || byte == 0) return;  // 0: the owner is going away
      if (on_signal_) on_signal_(byte);
    }
  });
}

QuitOnSignals::~QuitOnSignals() {
  set_handling(SIG_DFL);
  g_write_fd.store(-1);
  // No signal has the number 0, so it can mean stop. Signal bytes already in the pipe are read
  // first.
  const unsigned char stop = 0;
  const ssize_t written = ::write(write_fd_, &stop, 1);
  (void)written;
  if (reader_.joinable()) reader_.join();
  ::close(read_fd_);
  ::close(write_fd_);
}

std::string QuitOnSignals::signal_name(int signal) {
  switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
  }
}

}  // namespace vantu::framework
