#include <csignal>

#include "base/log.hpp"
#include "src/startup/diagnostics.hpp"

int main() {
  // A closed standard output (a vanished terminal or log collector) must fail the write, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Logging first, before anything else can log; the guard keeps the log file writer until the process ends.
  auto log_guard = vantu::diagnostics::init_logging();
  vantu::log::info("vantu_desktop", "vantu desktop starting", {{"version", "0.1.0"}});
  return 0;
}
