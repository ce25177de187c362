// Screen pictures with maim on an X11 desktop: "maim PATH" for the whole screen, "maim -s PATH" for a region the
// user drags (slop draws it). Started with an argument vector, never through a shell, and awaited.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/screen_capture.hpp"

extern char** environ;

namespace vantu::platform {
namespace {

// What maim says on standard error when the user pressed Escape or the right button during a selection.
constexpr std::string_view kCancelled = "Selection was cancelled by keystroke or right-click.";

bool on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view dirs(path);
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + std::string(program);
    if (::access(candidate.c_str(), X_OK) == 0) return true;
  }
  return false;
}

class Maim final : public ScreenCapture {
 public:
  bool preflight() override {
    const char* display = std::getenv("DISPLAY");
    const char* session = std::getenv("XDG_SESSION_TYPE");
    if (display == nullptr || *display == '\0') return false;
    if (session != nullptr && std::string_view(session) == "wayland") return false;
    return on_path("maim");
  }

  void request() override {}

  Result<bool> capture(const std::filesystem::path& path, bool whole_screen) override {
    int err[2];
    if (::pipe2(err, O_CLOEXEC) != 0) return Error("maim could not be started", Error(std::strerror(errno)));
    std::string program = "maim";
    std::string select = "-s";
    std::string file = path.string();
    char* argv_whole[] = {program.data(), file.data(), nullptr};
    char* argv_region[] = {program.data(), select.data(), file.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, "maim", &actions, nullptr, whole_screen ? argv_whole : argv_region, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(err[1]);
    if (rc != 0) {
      ::close(err[0]);
      return Error("maim could not be started", Error(std::strerror(rc)));
    }
    // Read to the end before waiting, so that a chatty child never blocks on a full pipe.
    std::string said;
    char buffer[4096];
    while (true) {
      const ssize_t n = ::read(err[0], buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (said.size() < 65536) said.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(err[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::error_code ec;
    const bool written = std::filesystem::is_regular_file(path, ec);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return written;
    if (!written && said.find(kCancelled) != std::string::npos) return false;
    if (WIFEXITED(status))
      return Error("screencapture 실패 (exit status: " + std::to_string(WEXITSTATUS(status)) + ")");
    return Error("screencapture 실패 (signal: " + std::to_string(WTERMSIG(status)) + ")");
  }
};

}  // namespace

std::shared_ptr<ScreenCapture> maim_screen_capture() { return std::make_shared<Maim>(); }

}  // namespace vantu::platform
