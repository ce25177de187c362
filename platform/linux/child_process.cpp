/*
 * Runs other programs without a shell, either detached or with their output read as lines.
 * ChildLines::start gives the pipe's read end to a reader thread, which queues lines under mu_ and
 * sets done_ when reading ends; next, poll and drained look at that queue. The exit status takes a
 * separate path: wait_exit and kill_and_wait collect it into status_, which mu_ does not guard, so
 * those two must not run at the same time.
 */
#include "platform/linux/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/text.hpp"

extern char** environ;

namespace vantu::platform {

namespace {

// The result points into the strings of args, which must outlive it unchanged; the closing null
// ends the list.
std::vector<char*> c_argv(std::vector<std::string>& args) {
  std::vector<char*> out;
  out.reserve(args.size() + 1);
  for (auto& a : args) out.push_back(a.data());
  out.push_back(nullptr);
  return out;
}

// Follows the shell convention: exit 3 gives 3, death by SIGKILL (9) gives 128 + 9 = 137.
int exit_code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace

std::optional<std::string> find_program(const std::string& name) {
  // Directories can pass the X_OK test too, hence the check for a regular file.
  auto runnable = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
  };
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) return runnable(name) ? std::optional<std::string>(name) : std::nullopt;
  const char* path = std::getenv("PATH");
  std::string_view rest = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const auto colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    // An empty PATH entry means the current directory: "/bin::/opt" tries /bin, then ".", then
    // /opt.
    std::string candidate(dir.empty() ? std::string_view(".") : dir);
    candidate.append("/").append(name);
    if (runnable(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    rest = rest.substr(colon + 1);
  }
  return std::nullopt;
}

Status spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return Error("nothing to start");
  std::vector<std::string> args = argv;
  auto cargs = c_argv(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd : {0, 1, 2})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, cargs[0], &actions, nullptr, cargs.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Error(argv[0] + " could not be started", Error(std::strerror(rc)));
  // An exited child stays a zombie until it is waited for; this thread does that so the caller
  // need not.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

Result<std::unique_ptr<ChildLines>> ChildLines::start(const std::vector<std::string>& argv) {
  if (argv.empty()) return Error("nothing to start");
  int fds[2];
  // Close-on-exec keeps the pipe out of other children, where a stray write end would hold back
  // the end of output. The parent closes its own write end after the spawn for the same reason.
  if (::pipe2(fds, O_CLOEXEC) != 0) return Error("no pipe for " + argv[0], Error(std::strerror(errno)));
  std::vector<std::string> args = argv;
  auto cargs = c_argv(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The duplicate on descriptor 1 does not inherit close-on-exec, so it survives into the program.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // A group of its own, so that a kill also reaches what it started (which would hold the pipe open).
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, cargs[0], &actions, &attributes, cargs.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return Error(argv[0] + " could not be started", Error(std::strerror(rc)));
  }
  std::unique_ptr<ChildLines> child(new ChildLines());
  child->pid_ = pid;
  // The raw pointer stays valid because the destructor joins this thread before the members go.
  child->reader_ = std::thread([raw = child.get(), fd = fds[0]] { raw->read_loop(fd); });
  return child;
}

ChildLines::~ChildLines() { kill_and_wait(); }

void ChildLines::read_loop(int fd) {
  std::string pending;
  char buffer[8192];
  bool stop = false;
  auto deliver = [&](std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line that is not UTF-8 ends the reading; lines queued before it can still be taken.
    if (!text::is_utf8(line)) {
      stop = true;
      return;
    }
    std::lock_guard lock(mu_);
    lines_.push_back(std::move(line));
    cv_.notify_all();
  };
  while (!stop) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (auto nl = pending.find('\n'); nl != std::string::npos && !stop; nl = pending.find('\n', start)) {
      deliver(pending.substr(start, nl - start));
      start = nl + 1;
    }
    // Keeps the unfinished tail: "ab\ncd" delivers "ab" and leaves "cd" for the next read.
    pending.erase(0, start);
  }
  // Output that ends without a newline still yields its last line.
  if (!stop && !pending.empty()) deliver(std::move(pending));
  ::close(fd);
  std::lock_guard lock(mu_);
  done_ = true;
  cv_.notify_all();
}

std::optional<std::string> ChildLines::next(Clock::time_point until) {
  std::unique_lock lock(mu_);
  // Queued lines are handed out even after done_; none means the time ran out or nothing more will
  // come, which drained tells apart.
  cv_.wait_until(lock, until, [&] { return !lines_.empty() || done_; });
  if (lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

std::optional<std::string> ChildLines::poll() {
  std::lock_guard lock(mu_);
  if (lines_.empty()) return std::nullopt;
  std::string line = std::move(lines_.front());
  lines_.pop_front();
  return line;
}

bool ChildLines::drained() {
  std::lock_guard lock(mu_);
  return done_ && lines_.empty();
}

std::optional<int> ChildLines::wait_exit(Clock::time_point until) {
  // A child can be collected only once, so later calls answer from the stored status.
  if (status_) return status_;
  while (true) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = exit_code(status);
      return status_;
    }
    if (done < 0 && errno != EINTR) return std::nullopt;
    // Tested after waitpid, so a deadline already past still collects a child that has exited.
    if (Clock::now() >= until) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChildLines::kill_and_wait() {
  // Once the status is collected, the system may reuse the process number, so no signal is sent
  // then.
  if (pid_ > 0 && !status_) {
    ::kill(-pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    status_ = exit_code(status);
  }
  // The reader ends at the end of the output, once the child's group is gone.
  if (reader_.joinable()) reader_.join();
}

}  // namespace vantu::platform
