#include "platform/linux/opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

namespace vantu::platform {

Status XdgOpener::open(std::string_view url) {
  std::string program = "xdg-open";
  std::string argument(url);
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t pid = -1;
  if (const int rc = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ); rc != 0)
    return Error("xdg-open could not be started", Error(std::strerror(rc)));

  // Past the limit xdg-open is still running the handler in the foreground (a browser started without a running
  // instance): that counts as opened.
  const auto deadline = std::chrono::steady_clock::now() + report_limit_;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return Error("xdg-open could not be waited for", Error(std::strerror(errno)));
    if (std::chrono::steady_clock::now() >= deadline) {
      // Reaped whenever it ends.
      std::thread([pid] {
        int ignored = 0;
        while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
        }
      }).detach();
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  if (WIFEXITED(status)) return Error("xdg-open exited with status " + std::to_string(WEXITSTATUS(status)));
  return Error("xdg-open ended by signal " + std::to_string(WTERMSIG(status)));
}

}  // namespace vantu::platform
