/*
 * Builds the log pipeline from a terminal output and, when it opens, a file output, then installs
 * it process-wide and hands the file's guard to the caller.
 */
#include "src/startup/diagnostics.hpp"

#include <unistd.h>

#include <cstdlib>

#include "base/paths.hpp"

namespace vantu::diagnostics {

log::Filter log_filter() { return log::Filter::from_variable(std::getenv(kFilterVariable)); }

std::filesystem::path log_dir() { return paths::log_dir(); }

bool terminal_colour(const char* no_color) {
  // Only emptiness and encoding count, not the value: "0" turns colour off just as "1" does.
  return no_color == nullptr || no_color[0] == '\0' || !log::detail::valid_utf8(no_color);
}

Logging build_logging(const LoggingSetup& setup) {
  std::vector<log::Output> outputs;
  outputs.push_back(log::Output{setup.filter(), setup.colour, setup.terminal});

  auto file = log::FileWriter::open(log::FileOptions{.dir = setup.dir}, setup.clock->wall());
  Logging out;
  if (!file) {
    // The pipeline has to exist before the warning can be written through it; the guard stays
    // empty.
    out.pipeline = std::make_unique<log::Pipeline>(std::move(outputs), *setup.clock);
    out.pipeline->write(log::Level::Warn, kTarget, "log file unavailable: " + file.error().text());
    return out;
  }
  // Colour is off for the file whatever the terminal uses.
  outputs.push_back(log::Output{setup.filter(), false, *file});
  out.pipeline = std::make_unique<log::Pipeline>(std::move(outputs), *setup.clock);
  // The guard refers to the same writer as the file output above.
  out.guard.emplace(*file);
  return out;
}

std::optional<WriterGuard> init_logging() {
  LoggingSetup setup{
      .dir = log_dir(),
      .filter = &log_filter,
      .colour = terminal_colour(std::getenv("NO_COLOR")),
      .terminal = std::make_shared<log::FdSink>(STDOUT_FILENO),
  };
  auto logging = build_logging(setup);
  log::install(std::move(logging.pipeline));
  return std::move(logging.guard);
}

}  // namespace vantu::diagnostics
