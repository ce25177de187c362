#pragma once
// Root reads and writes every file, so a test of a refused read or write runs its scenario as another user.

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace vantu::testing {

// Runs `scenario` as an unprivileged user in a child process when the tests run as root (after handing `root`
// and everything in it to that user), else here; its answer is empty on success, else what went wrong.
inline std::string as_unprivileged(const std::filesystem::path& root, const std::function<std::string()>& scenario) {
  if (geteuid() != 0) return scenario();
  constexpr uid_t kNobody = 65534;
  std::error_code ec;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root, ec))
    (void)lchown(e.path().c_str(), kNobody, kNobody);
  (void)chown(root.c_str(), kNobody, kNobody);
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    std::string answer;
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
      answer = "cannot become unprivileged";
    else answer = scenario();
    (void)!write(pipe_fds[1], answer.data(), answer.size());
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string answer;
  char buf[512];
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return answer;
}

}  // namespace vantu::testing
