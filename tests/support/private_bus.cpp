/*
 * Starts and ends child processes, and builds a private message bus and xdotool runs on top of
 * them. Child::spawn yields a handle that owns one pid until wait() reaps it or stop() ends it.
 * PrivateBus writes a configuration, spawns the daemon with its output sent to a file, and polls
 * that file through eventually() for the address. xdotool() also collects output through files, in
 * a folder it removes afterwards.
 */
#include "tests/support/private_bus.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

extern char** environ;

namespace vantu::testing {

namespace fs = std::filesystem;

// The child held so far is ended first, which can block for the waits in stop(); the source is
// left empty so that only one handle signals the pid.
Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    stop();
    pid_ = o.pid_;
    o.pid_ = -1;
  }
  return *this;
}

Child::~Child() { stop(); }

// Builds the child's environment and arguments in full before starting it. argv must not be empty.
// A failed start gives an empty handle, on which running() is false and wait() answers nothing.
Child Child::spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                   const fs::path& stdout_file, const fs::path& stderr_file, const fs::path& stdin_file) {
  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    // Split at the first '=' only: "A=b=c" gives the name A and the value "b=c".
    if (eq != std::string::npos) merged[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : env) {
    if (v.empty()) merged.erase(k);
    else merged[k] = v;
  }
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : merged) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  // Pointers are taken only once env_strings is complete, as growing it could move the strings.
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (auto& s : args) argp.push_back(s.data());
  argp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A stream without a file stays the one inherited from this process.
  if (!stdout_file.empty())
    posix_spawn_file_actions_addopen(&actions, 1, stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!stderr_file.empty())
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!stdin_file.empty()) posix_spawn_file_actions_addopen(&actions, 0, stdin_file.c_str(), O_RDONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? Child(pid) : Child();
}

// Polls every 10 ms and looks at least once, even with a zero timeout. An empty handle answers
// nothing at once.
std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // A reaped pid may be given to another process, so it is forgotten here and stop() can't
      // signal it.
      pid_ = -1;
      // Death by a signal is told as a shell does: SIGKILL, 9, gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Child::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // Tests whether there is a status, not its value, so an exit with 0 counts as ended.
  if (!wait(std::chrono::seconds(2))) {
    ::kill(pid_, SIGKILL);
    (void)wait(std::chrono::seconds(2));
  }
  pid_ = -1;
}

PrivateBus::PrivateBus() {
  char tmpl[] = "/tmp/vantu-bus-XXXXXX";
  // Without a folder no daemon starts, address_ stays empty and ok() is false.
  if (!::mkdtemp(tmpl)) return;
  dir_ = tmpl;
  const fs::path config = dir_ / "bus.conf";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // daemon reads it. With "unix:dir=" the daemon picks the socket's name, hence the address is
  // read back from its output.
  std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\" "
                           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                           "<busconfig><type>session</type><listen>unix:dir="
                        << dir_.string()
                        << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
  const fs::path address_file = dir_ / "address";
  // --nofork keeps the daemon as the direct child, so stopping daemon_ ends the bus itself.
  daemon_ = Child::spawn({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"}, {},
                         address_file);
  // The address is whole once its line has ended: read earlier, a half-written address names no socket.
  eventually(
      [&] {
        std::ifstream in(address_file);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto end = text.find('\n');
        if (end == std::string::npos || end == 0) return false;
        address_ = text.substr(0, end);
        return true;
      },
      std::chrono::seconds(20));
}

PrivateBus::~PrivateBus() {
  // The process's shared session-bus connection (libraries keep it, on this bus) ends the process with SIGTERM
  // once its bus goes away: a test that has passed would be reported killed.
  if (GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
    g_dbus_connection_set_exit_on_close(session, FALSE);
    g_object_unref(session);
  }
  daemon_.stop();
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

std::string xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  char dir_template[] = "/tmp/vantu-xdotool.XXXXXX";
  const char* made = ::mkdtemp(dir_template);
  if (made == nullptr) return {};
  const fs::path dir = made;
  auto slurp = [](const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  };
  std::string out;
  for (int attempt = 0; attempt < 5; ++attempt) {
    // The temporary handle ends a run that exceeds 20 seconds before its output is read. Each try
    // truncates both files; after five X errors the last output is returned.
    Child::spawn(args, {}, dir / "out", dir / "err").wait(std::chrono::seconds(20));
    out = slurp(dir / "out");
    if (slurp(dir / "err").find("X Error") == std::string::npos) break;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return out;
}

// Checks before looking at the clock, so a condition that already holds succeeds even with a zero
// timeout. done() runs on the caller's thread.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace vantu::testing
