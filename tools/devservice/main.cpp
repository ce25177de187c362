// vantu-devservice: the loopback stand-in for the service and the identity server.
//
//   vantu-devservice --service-port 0 --identity-port 0 [--state FILE] [--console-version V] [--secret-file FILE]
//     prints {"service", "identity", "manifest"} once both listen (the scripting secret of this run into FILE,
//     readable by its owner alone, when asked), logs each request to stderr, and exits on
//     SIGTERM, SIGINT or when its stdin closes (so that a test or script that dies leaves no process behind).
//   vantu-devservice --browse URL
//     a browser for machines without one: GETs the sign-in URL and follows its redirect to the loopback callback.

#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "tools/devservice/dev_service.hpp"

namespace {

using vantu::devservice::DevService;

constexpr const char* kUsage =
    "usage: vantu-devservice --service-port N --identity-port N [--state FILE] [--console-version V] "
    "[--secret-file FILE]\n"
    "       vantu-devservice --browse URL\n";

std::optional<std::uint16_t> parse_port(std::string_view s) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

// Splits "http://host:port/path?query" into the client's origin and the target.
std::optional<std::pair<std::string, std::string>> split_url(const std::string& url) {
  constexpr std::string_view kHttp = "http://";
  if (!std::string_view(url).starts_with(kHttp)) return std::nullopt;
  auto slash = url.find('/', kHttp.size());
  if (slash == std::string::npos) return std::make_pair(url, std::string("/"));
  return std::make_pair(url.substr(0, slash), url.substr(slash));
}

std::optional<httplib::Result> get(const std::string& url) {
  auto parts = split_url(url);
  if (!parts) return std::nullopt;
  httplib::Client client(parts->first);
  client.set_follow_location(false);
  client.set_connection_timeout(5);
  client.set_read_timeout(30);
  return client.Get(parts->second);
}

// Follows one sign-in: the identity server's redirect, then the application's loopback callback. Neither URL is
// printed: both carry the state, the second the authorization code.
int browse(const std::string& url) {
  auto first = get(url);
  if (!first || !*first) {
    std::fprintf(stderr, "vantu-devservice --browse: the sign-in page cannot be reached\n");
    return 1;
  }
  const auto& answer = **first;
  if (answer.status != 302 || !answer.has_header("Location")) {
    std::fprintf(stderr, "vantu-devservice --browse: the sign-in page answered %d without a redirect\n", answer.status);
    return 1;
  }
  const std::string location = answer.get_header_value("Location");
  if (!location.starts_with("http://localhost:") && !location.starts_with("http://127.0.0.1:")) {
    std::fprintf(stderr, "vantu-devservice --browse: the redirect is not a loopback callback; open it yourself\n");
    return 1;
  }
  auto callback = get(location);
  if (!callback || !*callback) {
    std::fprintf(stderr, "vantu-devservice --browse: the application's callback cannot be reached\n");
    return 1;
  }
  std::fprintf(stderr, "vantu-devservice --browse: the application answered %d\n", (*callback)->status);
  return (*callback)->status >= 200 && (*callback)->status < 300 ? 0 : 1;
}

// The secret into a file of the owner's alone; a file that was there is emptied first and made private.
bool write_secret(const std::string& path, const std::string& secret) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0;
  std::string line = secret + "\n";
  for (std::size_t done = 0; ok && done < line.size();) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && ok;
}

// Blocks until SIGTERM or SIGINT arrives or stdin reaches its end.
void wait_for_end(int signal_fd) {
  pollfd fds[2] = {{signal_fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents != 0) return;
    if (fds[1].revents != 0) {
      char buf[256];
      const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n <= 0 && !(n < 0 && errno == EINTR)) return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::uint16_t> service_port, identity_port;
  std::optional<std::string> state_file, browse_url, console_version, secret_file;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (value == nullptr) {
      std::fputs(kUsage, stderr);
      return 2;
    }
    ++i;
    if (arg == "--service-port") service_port = parse_port(value);
    else if (arg == "--identity-port") identity_port = parse_port(value);
    else if (arg == "--state") state_file = value;
    else if (arg == "--browse") browse_url = value;
    else if (arg == "--console-version") console_version = value;
    else if (arg == "--secret-file") secret_file = value;
    else {
      std::fputs(kUsage, stderr);
      return 2;
    }
    if ((arg == "--service-port" && !service_port) || (arg == "--identity-port" && !identity_port)) {
      std::fprintf(stderr, "vantu-devservice: %s is not a port\n", value);
      return 2;
    }
  }
  if (browse_url) return browse(*browse_url);
  if (!service_port || !identity_port) {
    std::fputs(kUsage, stderr);
    return 2;
  }

  // Signals are taken through a descriptor; every thread started later inherits the mask.
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  pthread_sigmask(SIG_BLOCK, &mask, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  const int signal_fd = ::signalfd(-1, &mask, SFD_CLOEXEC);
  if (signal_fd < 0) {
    std::perror("vantu-devservice: signalfd");
    return 1;
  }

  vantu::devservice::Options options;
  options.service_port = *service_port;
  options.identity_port = *identity_port;
  if (state_file) options.state_file = *state_file;
  if (console_version) options.console_version = *console_version;
  options.on_request = [](const vantu::devservice::RequestRecord& r) {
    std::fprintf(stderr, "%s %s %s %d\n", r.listener.c_str(), r.method.c_str(), r.path.c_str(), r.status);
  };
  auto service = DevService::start(std::move(options));
  if (!service) {
    std::fprintf(stderr, "vantu-devservice: %s\n", service.error().text().c_str());
    return 1;
  }
  if (secret_file && !write_secret(*secret_file, (*service)->dev_secret())) {
    std::fprintf(stderr, "vantu-devservice: cannot write %s\n", secret_file->c_str());
    return 1;
  }
  std::cout << (*service)->urls().dump() << std::endl;

  wait_for_end(signal_fd);
  service->reset();
  return 0;
}
