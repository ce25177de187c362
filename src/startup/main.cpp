#include "base/log.hpp"
#include "src/startup/diagnostics.hpp"

int main() {
  // Logging first, before anything else can log; the guard keeps the log file writer until the process ends.
  auto log_guard = vantu::diagnostics::init_logging();
  vantu::log::info("vantu_desktop", "vantu desktop starting", {{"version", "0.1.0"}});
  return 0;
}
