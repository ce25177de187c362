#pragma once
// Sets logging up once, first thing in the process: the terminal (standard output) and a daily log file in the
// log folder, each with its own filter from VANTU_LOG.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "base/clock.hpp"
#include "base/log_file.hpp"
#include "base/log_filter.hpp"
#include "base/log_sink.hpp"

namespace vantu::diagnostics {

inline constexpr const char* kFilterVariable = "VANTU_LOG";
inline constexpr std::string_view kTarget = "vantu_desktop::diagnostics";

using WriterGuard = log::WriterGuard;

// Installs the process-wide pipeline. The guard is there when the log file is; hold it until the process ends.
// Calling it a second time is a fatal error.
std::optional<WriterGuard> init_logging();

// A filter from VANTU_LOG, or the default "vantu_desktop=info".
log::Filter log_filter();

// $XDG_STATE_HOME/io.vantu.desktop/logs. Creates nothing.
std::filesystem::path log_dir();

// Colour on the terminal unless NO_COLOR holds a non-empty UTF-8 value (null: unset).
bool terminal_colour(const char* no_color);

// What init_logging reads from the process, so that tests can build the same pipeline without installing it.
struct LoggingSetup {
  std::filesystem::path dir;
  std::function<log::Filter()> filter;  // called once per output
  bool colour = true;
  std::shared_ptr<log::Sink> terminal;
  const Clock* clock = &system_clock();
};

struct Logging {
  std::unique_ptr<log::Pipeline> pipeline;
  std::optional<WriterGuard> guard;
};

// The terminal output, plus the file output when the log file opens; otherwise the terminal alone and a
// warning through it saying why.
Logging build_logging(const LoggingSetup& setup);

}  // namespace vantu::diagnostics
