#pragma once
// Test helpers for services outside the process: a private D-Bus session bus on which nothing starts by itself,
// and child processes started with an explicit environment (no shell).

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantu::testing {

// A child process; ended (SIGTERM, then SIGKILL) when the handle goes away unless waited for.
class Child {
 public:
  Child() = default;
  Child(Child&& o) noexcept : pid_(o.pid_) { o.pid_ = -1; }
  Child& operator=(Child&& o) noexcept;
  ~Child();

  // argv[0] is looked up on PATH. env entries are added to (or replace) the current environment; an empty
  // value removes the variable. stdout_file and stderr_file, when given, receive the child's standard output and
  // standard error; stdin_file, when given, is its standard input.
  static Child spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                     const std::filesystem::path& stdout_file = {}, const std::filesystem::path& stderr_file = {},
                     const std::filesystem::path& stdin_file = {});
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The exit status, or nothing on timeout (the child keeps running).
  std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void stop();

 private:
  explicit Child(pid_t pid) : pid_(pid) {}
  pid_t pid_ = -1;
};

// A dbus-daemon of our own with no service folders, so nothing is started by activation.
class PrivateBus {
 public:
  PrivateBus();
  ~PrivateBus();
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;
  const std::string& address() const { return address_; }
  bool ok() const { return !address_.empty(); }

 private:
  std::filesystem::path dir_;
  Child daemon_;
  std::string address_;
};

// Runs xdotool with the arguments on the current display and answers its standard output. A window that goes away
// between xdotool's listing and its query ends xdotool with an X error; such a run is tried again.
std::string xdotool(std::vector<std::string> args);

// Polls until done() holds; false on timeout.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

}  // namespace vantu::testing
