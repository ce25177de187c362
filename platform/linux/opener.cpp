/*
 * Opens a URL by running external programs one after another until one succeeds.
 * browser_commands() turns the BROWSER value into finished argument vectors, and XdgOpener::open()
 * hands them to run() in order, with xdg-open last. run() blocks its caller for up to the limit
 * per command, so the waits of several failing commands add up.
 */
#include "platform/linux/opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

namespace vantu::platform {

namespace {

// Starts argv and waits up to `limit` for its exit; still running past it counts as success.
Status run(const std::vector<std::string>& command, std::chrono::milliseconds limit) {
  // posix_spawnp takes pointers to mutable characters, hence the copy. argv points into these
  // strings, so words must not change once it is filled.
  std::vector<std::string> words = command;
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string& name = command.front();
  pid_t pid = -1;
  if (const int rc = ::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ); rc != 0)
    return Error(name + " could not be started", Error(std::strerror(rc)));

  // Past the limit the program is still running the handler in the foreground (a browser started without a
  // running instance): that counts as opened.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    // With WNOHANG this returns 0 while the child runs, so the loop polls about every 20 ms and
    // can overrun the limit by roughly one sleep.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return Error(name + " could not be waited for", Error(std::strerror(errno)));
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
  if (WIFEXITED(status)) return Error(name + " exited with status " + std::to_string(WEXITSTATUS(status)));
  return Error(name + " ended by signal " + std::to_string(WTERMSIG(status)));
}

}  // namespace

std::vector<std::vector<std::string>> browser_commands(std::string_view browser, std::string_view url) {
  std::vector<std::vector<std::string>> commands;
  // For the last entry end is the full size, so at becomes size + 1 and ends the loop. With URL U,
  // "a:b -n %s" gives {a, U} and {b, -n, U}.
  for (std::size_t at = 0; at <= browser.size();) {
    std::size_t end = browser.find(':', at);
    if (end == std::string_view::npos) end = browser.size();
    const std::string_view entry = browser.substr(at, end - at);
    at = end + 1;
    std::vector<std::string> words;
    bool substituted = false;
    for (std::size_t w = 0; w < entry.size();) {
      if (entry[w] == ' ' || entry[w] == '\t') {
        ++w;
        continue;
      }
      std::size_t stop = entry.find_first_of(" \t", w);
      if (stop == std::string_view::npos) stop = entry.size();
      const std::string_view word = entry.substr(w, stop - w);
      w = stop;
      std::string out;
      for (std::size_t i = 0; i < word.size(); ++i) {
        // The URL is appended without being scanned again, so spaces or percent signs in it
        // survive. "%%s" yields a literal "%s", because the "%%" pair is consumed first.
        if (word[i] == '%' && i + 1 < word.size() && word[i + 1] == 's') {
          out += url;
          substituted = true;
          ++i;
        } else if (word[i] == '%' && i + 1 < word.size() && word[i + 1] == '%') {
          out += '%';
          ++i;
        } else {
          out += word[i];
        }
      }
      words.push_back(std::move(out));
    }
    if (words.empty()) continue;
    if (!substituted) words.emplace_back(url);
    commands.push_back(std::move(words));
  }
  return commands;
}

Status XdgOpener::open(std::string_view url) {
  if (const char* browser = std::getenv("BROWSER"); browser != nullptr) {
    for (const auto& command : browser_commands(browser, url)) {
      if (run(command, report_limit_).ok()) return {};
    }
  }
  // Errors of the browser commands are dropped; the caller sees only the outcome of xdg-open.
  return run({"xdg-open", std::string(url)}, report_limit_);
}

}  // namespace vantu::platform
