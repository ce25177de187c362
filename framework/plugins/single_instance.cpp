#include "framework/plugins/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "base/paths.hpp"

namespace vantu::framework::plugins {

namespace {
namespace fs = std::filesystem;
constexpr std::string_view kTarget = "vantu_desktop::single_instance";
constexpr std::uint32_t kMaxMessage = 1u << 20;
// How long a second launch keeps trying while the primary is starting up or going away.
constexpr auto kForwardPatience = std::chrono::seconds(5);

std::string os_error(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

bool write_all(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

bool read_all(int fd, void* data, std::size_t n) {
  auto* p = static_cast<char*>(data);
  while (n > 0) {
    ssize_t r = ::recv(fd, p, n, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

void set_timeouts(int fd, int seconds) {
  timeval tv{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

Result<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string s = path.string();
  if (s.size() >= sizeof a.sun_path) return Error("socket path too long: " + s);
  std::memcpy(a.sun_path, s.c_str(), s.size() + 1);
  return a;
}

enum class Forward { Done, NoListener, Failed };

// One attempt to hand the launch to the primary: connect, send a length-prefixed JSON record, wait for "ok".
Forward forward(const fs::path& socket_path, const std::string& message) {
  auto addr = socket_address(socket_path);
  if (!addr) return Forward::Failed;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Forward::Failed;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_un)) != 0) {
    ::close(fd);
    return Forward::NoListener;
  }
  set_timeouts(fd, 5);
  const std::uint32_t n = static_cast<std::uint32_t>(message.size());
  char ok[2] = {};
  bool sent = write_all(fd, &n, sizeof n) && write_all(fd, message.data(), message.size()) && read_all(fd, ok, 2);
  ::close(fd);
  return sent && ok[0] == 'o' && ok[1] == 'k' ? Forward::Done : Forward::Failed;
}
}  // namespace

bool plausible_activation_token(std::string_view token) {
  if (token.empty() || token.size() > 512) return false;
  for (char c : token)
    if (c <= ' ' || c > '~') return false;
  return true;
}

Status ensure_private_dir(const fs::path& dir) {
  // Missing folders on the way are made private too; an existing parent must be ours or the system's, so that
  // nobody else can swap the folder under us.
  fs::path partial;
  for (const auto& part : dir.parent_path()) {
    partial /= part;
    if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST)
      return Error(os_error("cannot create " + partial.string()));
  }
  if (dir.has_parent_path()) {
    struct stat parent {};
    if (::stat(dir.parent_path().c_str(), &parent) != 0)
      return Error(os_error("cannot inspect " + dir.parent_path().string()));
    if (parent.st_uid != ::getuid() && parent.st_uid != 0)
      return Error(dir.parent_path().string() + " belongs to another user");
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return Error(os_error("cannot create " + dir.string()));
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return Error(os_error("cannot inspect " + dir.string()));
  if (!S_ISDIR(st.st_mode)) return Error(dir.string() + " is not a folder");
  if (st.st_uid != ::getuid()) return Error(dir.string() + " belongs to another user");
  if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return Error(os_error("cannot restrict " + dir.string()));
  return {};
}

fs::path SingleInstance::default_dir() { return paths::runtime_dir() / "instance"; }

SingleInstance::SingleInstance(int lock_fd, int listen_fd, fs::path socket_path)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}

SingleInstance::~SingleInstance() {
  if (thread_.joinable()) {
    std::uint64_t one = 1;
    [[maybe_unused]] auto w = ::write(wake_fd_, &one, sizeof one);
    thread_.join();
  }
  if (wake_fd_ >= 0) ::close(wake_fd_);
  if (listen_fd_ >= 0) {
    ::close(listen_fd_);
    ::unlink(socket_path_.c_str());  // still ours: we hold the lock until the next line
  }
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

Result<std::unique_ptr<SingleInstance>> SingleInstance::claim(const fs::path& dir, const Launch& launch) {
  if (auto st = ensure_private_dir(dir); !st) return st.error().context("single instance");
  const fs::path lock_path = dir / "instance.lock";
  const fs::path sock_path = dir / "instance.sock";
  nlohmann::json record{{"args", launch.args}, {"cwd", launch.cwd}};
  if (!launch.activation_token.empty()) record["activation_token"] = launch.activation_token;
  const std::string message = record.dump();

  const auto deadline = std::chrono::steady_clock::now() + kForwardPatience;
  while (true) {
    int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0) return Error(os_error("cannot open " + lock_path.string())).context("single instance");
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
      // We are the primary. A socket file left by a primary that crashed is stale: the lock proves it.
      ::unlink(sock_path.c_str());
      auto addr = socket_address(sock_path);
      if (!addr) {
        ::close(lock_fd);
        return addr.error().context("single instance");
      }
      int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (s < 0 || ::bind(s, reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_un)) != 0 ||
          ::listen(s, 16) != 0) {
        Error e(os_error("cannot listen on " + sock_path.string()));
        if (s >= 0) ::close(s);
        ::close(lock_fd);
        return e.context("single instance");
      }
      ::chmod(sock_path.c_str(), 0600);
      return std::unique_ptr<SingleInstance>(new SingleInstance(lock_fd, s, sock_path));
    }
    ::close(lock_fd);
    switch (forward(sock_path, message)) {
      case Forward::Done:
        log::info(kTarget, "launch handed to the running instance");
        return std::unique_ptr<SingleInstance>();
      case Forward::Failed: return Error("the running instance did not take the launch").context("single instance");
      case Forward::NoListener:
        break;  // the primary holds the lock but is not listening yet, or is just ending: try again
    }
    if (std::chrono::steady_clock::now() > deadline)
      return Error("the running instance does not answer").context("single instance");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Status SingleInstance::listen(MainDispatcher dispatch, Callback callback) {
  if (thread_.joinable()) return Error("single instance: already listening");
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (wake_fd_ < 0) return Error(os_error("single instance: eventfd"));
  dispatch_ = std::move(dispatch);
  callback_ = std::move(callback);
  thread_ = std::thread([this] { serve(); });
  return {};
}

void SingleInstance::serve() {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      log::error(kTarget, "poll failed", {{"error", std::strerror(errno)}});
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents & POLLIN) {
      int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) {
        handle_client(c);
        ::close(c);
      }
    }
  }
}

void SingleInstance::handle_client(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
    log::warn(kTarget, "refused a launch from another user", {{"uid", static_cast<std::int64_t>(cred.uid)}});
    return;
  }
  set_timeouts(fd, 2);  // a peer that stalls must not block later launches for long
  std::uint32_t n = 0;
  if (!read_all(fd, &n, sizeof n) || n > kMaxMessage) return;
  std::string body(n, '\0');
  if (!read_all(fd, body.data(), n)) return;
  Launch launch;
  try {
    auto j = nlohmann::json::parse(body);
    launch.args = j.at("args").get<std::vector<std::string>>();
    launch.cwd = j.at("cwd").get<std::string>();
    if (auto t = j.find("activation_token"); t != j.end()) launch.activation_token = t->get<std::string>();
  } catch (const std::exception& e) {
    log::warn(kTarget, "malformed launch message", {{"error", e.what()}});
    return;
  }
  write_all(fd, "ok", 2);
  // It ends up in a window property the desktop reads: nothing but what a launcher makes gets that far.
  if (!plausible_activation_token(launch.activation_token)) launch.activation_token.clear();
  log::info(kTarget, "second instance",
            {{"args", static_cast<std::uint64_t>(launch.args.size())},
             {"activation_token", !launch.activation_token.empty()}});
  dispatch_([cb = callback_, launch = std::move(launch)] { cb(launch); });
}

}  // namespace vantu::framework::plugins
