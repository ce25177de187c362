/*
 * Turns repeated launches by one user into a single running process. A launch goes through claim,
 * which either takes the file lock and returns a handle owning the lock and a bound socket, or
 * sends the launch as length-prefixed JSON through hand_over and returns null. The primary then
 * calls listen, which starts one thread running serve; that thread collects bytes per peer, passes
 * whole messages to take, and sends back its answer. The lock decides who is primary, and the
 * socket file is only created or removed while it is held.
 */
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
#include <vector>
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

// Loops because send may accept only part of the data. MSG_NOSIGNAL makes a peer that has closed
// show up as a false return instead of a SIGPIPE that would end the process.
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

// The limit applies to each send or recv call, not to the exchange as a whole. A call that runs
// out fails with EAGAIN, which write_all and the receive loop in hand_over treat as the end.
void set_timeouts(int fd, int seconds) {
  timeval tv{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

Result<sockaddr_un> socket_address(const fs::path& path) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string s = path.string();
  // The path and its terminating null must both fit. With the 108 bytes Linux gives sun_path, a
  // path of 107 bytes passes and one of 108 is refused.
  if (s.size() >= sizeof a.sun_path) return Error("socket path too long: " + s);
  std::memcpy(a.sun_path, s.c_str(), s.size() + 1);
  return a;
}

}  // namespace

bool plausible_activation_token(std::string_view token) {
  if (token.empty() || token.size() > 512) return false;
  // A byte of 0x80 or more is rejected whether char is signed (it is then below the blank) or
  // unsigned (it is above the tilde).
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
    // stat follows links here, so a linked parent is judged by the folder it leads to. The folder
    // itself is checked with lstat below, where a link fails the S_ISDIR test.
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
  // Only group and other bits matter: 0755 & 0077 leaves 0055 and leads to a chmod, while 0700
  // leaves 0 and is not touched.
  if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
    return Error(os_error("cannot restrict " + dir.string()));
  return {};
}

HandOver hand_over(const fs::path& socket_path, const std::string& message, uid_t owner, std::string* refusal) {
  auto addr = socket_address(socket_path);
  if (!addr) return HandOver::Failed;
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return HandOver::Failed;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_un)) != 0) {
    ::close(fd);
    return HandOver::NoListener;
  }
  // Links with sign-in callbacks travel this way: nothing goes to a listener another user runs.
  ucred cred{};
  // On a connected Unix socket these are the credentials the kernel recorded when the other side
  // called listen, so the peer cannot make them up. The check has to come before the first write.
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != owner) {
    ::close(fd);
    return HandOver::WrongOwner;
  }
  set_timeouts(fd, 5);
  const std::uint32_t n = static_cast<std::uint32_t>(message.size());
  if (!write_all(fd, &n, sizeof n) || !write_all(fd, message.data(), message.size())) {
    ::close(fd);
    return HandOver::Failed;
  }
  std::string answer;
  char buf[512];
  // Bounds what a listener can make us store: the last read may start at 4095 bytes and add 512,
  // so the answer never exceeds 4607.
  while (answer.size() < 4096) {
    ssize_t r = ::recv(fd, buf, sizeof buf, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    answer.append(buf, static_cast<std::size_t>(r));
  }
  ::close(fd);
  // An empty answer falls through to Failed. That is what a launch sees when take finds its
  // message malformed, since serve then closes without sending anything.
  if (answer == "ok") return HandOver::Taken;
  if (answer.rfind("no", 0) == 0) {
    // The reason follows the prefix directly: "nobusy" gives "busy".
    if (refusal != nullptr) *refusal = answer.substr(2);
    return HandOver::Refused;
  }
  return HandOver::Failed;
}

fs::path SingleInstance::default_dir() { return paths::runtime_dir() / "instance"; }

SingleInstance::SingleInstance(int lock_fd, int listen_fd, fs::path socket_path)
    : lock_fd_(lock_fd), listen_fd_(listen_fd), socket_path_(std::move(socket_path)) {}

SingleInstance::~SingleInstance() {
  // The thread must be gone before the descriptors it polls are closed. Nobody reads the eventfd,
  // so it stays readable and the wake-up is not lost if serve is busy when the write happens.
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

Result<std::unique_ptr<SingleInstance>> SingleInstance::claim(const fs::path& dir, const Launch& launch,
                                                              std::string* refusal) {
  if (auto st = ensure_private_dir(dir); !st) return st.error().context("single instance");
  const fs::path lock_path = dir / "instance.lock";
  const fs::path sock_path = dir / "instance.sock";
  nlohmann::json record{{"args", launch.args}, {"cwd", launch.cwd}};
  if (!launch.activation_token.empty()) record["activation_token"] = launch.activation_token;
  const std::string message = record.dump();

  const auto deadline = std::chrono::steady_clock::now() + kForwardPatience;
  // Each round tries the lock again before the socket, so when the primary ends in the meantime
  // this launch takes its place instead of waiting for an answer.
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
      // From here on launches can connect and wait in the backlog, even before listen() starts the
      // thread. Each waits at most its own 5-second receive timeout for an answer.
      if (s < 0 || ::bind(s, reinterpret_cast<const sockaddr*>(&*addr), sizeof(sockaddr_un)) != 0 ||
          ::listen(s, 16) != 0) {
        // Built before the closes, which could overwrite the errno that os_error reads.
        Error e(os_error("cannot listen on " + sock_path.string()));
        if (s >= 0) ::close(s);
        ::close(lock_fd);
        return e.context("single instance");
      }
      ::chmod(sock_path.c_str(), 0600);
      return std::unique_ptr<SingleInstance>(new SingleInstance(lock_fd, s, sock_path));
    }
    ::close(lock_fd);
    std::string refused;
    switch (hand_over(sock_path, message, ::getuid(), &refused)) {
      case HandOver::Taken:
        log::info(kTarget, "launch handed to the running instance");
        return std::unique_ptr<SingleInstance>();
      case HandOver::Refused:
        if (refusal != nullptr) *refusal = refused.empty() ? std::string("refused") : refused;
        return std::unique_ptr<SingleInstance>();
      case HandOver::WrongOwner:
        return Error("the instance socket " + sock_path.string() + " is not this user's").context("single instance");
      case HandOver::Failed: return Error("the running instance did not take the launch").context("single instance");
      case HandOver::NoListener:
        break;  // the primary holds the lock but is not listening yet, or is just ending: try again
    }
    // Checked after the attempt, so at least one is made. Only the NoListener case gets here; the
    // other outcomes return at once.
    if (std::chrono::steady_clock::now() > deadline)
      return Error("the running instance does not answer").context("single instance");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Status SingleInstance::listen(MainDispatcher dispatch, Callback callback, Vet vet) {
  if (thread_.joinable()) return Error("single instance: already listening");
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (wake_fd_ < 0) return Error(os_error("single instance: eventfd"));
  // Accepting must never wait: a peer that connects and goes away before accept() is no reason to stop.
  ::fcntl(listen_fd_, F_SETFL, ::fcntl(listen_fd_, F_GETFL) | O_NONBLOCK);
  // Set before the thread starts, because serve and take read these members without a lock.
  dispatch_ = std::move(dispatch);
  callback_ = std::move(callback);
  vet_ = std::move(vet);
  thread_ = std::thread([this] { serve(); });
  return {};
}

namespace {
struct Peer {
  int fd = -1;
  std::chrono::steady_clock::time_point deadline;
  std::string in;  // the length prefix and the body as they arrive
};
}  // namespace

void SingleInstance::serve() {
  using Clock = std::chrono::steady_clock;
  std::vector<Peer> peers;  // oldest first
  const auto drop = [&peers](std::size_t i) {
    ::close(peers[i].fd);
    peers.erase(peers.begin() + static_cast<std::ptrdiff_t>(i));
  };
  std::vector<pollfd> fds;
  while (true) {
    const auto now = Clock::now();
    int timeout = -1;
    for (std::size_t i = peers.size(); i-- > 0;) {
      if (peers[i].deadline <= now) {
        log::debug(kTarget, "a launching peer took too long");
        drop(i);
        continue;
      }
      // Rounded up so poll does not return just before the deadline and spin: 1.2 ms left becomes
      // 2 ms. With no peers the timeout stays -1 and poll waits until something happens.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(peers[i].deadline - now).count();
      if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
    }
    fds.assign({{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}});
    for (const auto& p : peers) fds.push_back({p.fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      log::error(kTarget, "poll failed", {{"error", std::strerror(errno)}});
      break;
    }
    if (fds[1].revents != 0) break;
    // Peers first (their slots in `fds` follow the order of `peers`), newest last so that drops keep indices.
    for (std::size_t i = peers.size(); i-- > 0;) {
      if (fds[i + 2].revents == 0) continue;
      Peer& p = peers[i];
      char buf[4096];
      ssize_t r = ::recv(p.fd, buf, sizeof buf, MSG_DONTWAIT);
      if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (r <= 0) {
        drop(i);
        continue;
      }
      p.in.append(buf, static_cast<std::size_t>(r));
      if (p.in.size() < sizeof(std::uint32_t)) continue;
      std::uint32_t n = 0;
      std::memcpy(&n, p.in.data(), sizeof n);
      // The length is checked as soon as its 4 bytes are in, before a large body can pile up. For
      // n = 10 the message is 14 bytes in total: 13 keep waiting, 14 are taken, and 15 drop the
      // peer.
      if (n > kMaxMessage || p.in.size() > sizeof n + n) {
        drop(i);
        continue;
      }
      if (p.in.size() < sizeof n + n) continue;
      const std::string answer = take(p.in.substr(sizeof n));
      if (!answer.empty()) ::send(p.fd, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      drop(i);
    }
    // Accepting comes after the peer loop because new peers have no slot in fds yet; they are
    // polled from the next round.
    if ((fds[0].revents & POLLIN) != 0) {
      while (true) {
        // Drains the backlog until accept4 fails, which relies on listen() having made the socket
        // non-blocking.
        int c = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (c < 0) break;
        ucred cred{};
        socklen_t len = sizeof cred;
        if (::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::getuid()) {
          log::warn(kTarget, "refused a launch from another user", {{"uid", static_cast<std::int64_t>(cred.uid)}});
          ::close(c);
          continue;
        }
        // New peers go to the back with the same patience, so index 0 is both the oldest and the
        // nearest to its deadline.
        if (peers.size() >= kMaxPeers) drop(0);
        peers.push_back({c, Clock::now() + std::chrono::milliseconds(kPeerPatienceMs), {}});
      }
    }
  }
  for (const auto& p : peers) ::close(p.fd);
}

std::string SingleInstance::take(const std::string& body) {
  Launch launch;
  // at() throws when args or cwd is missing, and get throws on a wrong type. An exception leaving
  // the thread would end the process, so a bad message is turned into the empty answer here.
  try {
    auto j = nlohmann::json::parse(body);
    launch.args = j.at("args").get<std::vector<std::string>>();
    launch.cwd = j.at("cwd").get<std::string>();
    if (auto t = j.find("activation_token"); t != j.end()) launch.activation_token = t->get<std::string>();
  } catch (const std::exception& e) {
    log::warn(kTarget, "malformed launch message", {{"error", e.what()}});
    return {};
  }
  // It ends up in a window property the desktop reads: nothing but what a launcher makes gets that far.
  if (!plausible_activation_token(launch.activation_token)) launch.activation_token.clear();
  // The vet sees the token after the check above. The launcher gets its answer only once the vet
  // returns, and gives up after 5 seconds without one.
  std::string refusal = vet_ ? vet_(launch) : std::string();
  log::info(kTarget, "second instance",
            {{"args", static_cast<std::uint64_t>(launch.args.size())},
             {"activation_token", !launch.activation_token.empty()}});
  // The closure owns its copy of the callback and the launch and does not refer to this object, so
  // it may run after serve has moved on.
  dispatch_([cb = callback_, launch = std::move(launch)] { cb(launch); });
  return refusal.empty() ? std::string("ok") : "no" + refusal;
}

}  // namespace vantu::framework::plugins
