/*
 * Checks where the log folder lies, when terminal colour is on, and how one logging pipeline
 * writes the same records to a captured terminal and to a dated file. The output tests build
 * logging from a fixture with a temporary folder and a manual clock, write records, then compare
 * the text of both outputs. The guard returned beside the pipeline belongs to the file output: it
 * is empty when the file cannot be opened, and is released before the file is read.
 */
#include "src/startup/diagnostics.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/log_testing.hpp"
#include "tests/support/scoped_env.hpp"
#include "tests/support/temp_dir.hpp"

namespace vantu::diagnostics {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

using vantu::testing::read_file;
using vantu::testing::TempDir;

struct Fixture {
  TempDir tmp;
  // 1 March 2025 at 08:00 UTC. The expected time stamps and the date in the file name below both
  // follow from this value, so they change together.
  ManualClock clock{WallTime{sys_days{2025y / March / 1}} + 8h};
  std::shared_ptr<log::testing::CaptureSink> terminal = std::make_shared<log::testing::CaptureSink>();
  fs::path file = tmp.path() / "logs" / "vantu.2025-03-01.log";

  // An empty dir stands for the "logs" folder under the temporary one. A null variable means the
  // filter variable is unset. The setup receives a plain pointer to the fixture's clock, so the
  // fixture must be declared before the logging it builds and outlive it.
  Logging build(const char* variable, bool colour, fs::path dir = {}) {
    return build_logging(LoggingSetup{
        .dir = dir.empty() ? tmp.path() / "logs" : dir,
        .filter = [variable] { return log::Filter::from_variable(variable); },
        .colour = colour,
        .terminal = terminal,
        .clock = &clock,
    });
  }
};

void start_record(const log::Pipeline& p) {
  p.write(log::Level::Info, "vantu_desktop", "vantu desktop starting", {{"version", "0.1.0"}});
}

// The folder is named whatever the environment holds, and naming it never throws.
TEST(DiagnosticsTest, LogDirFromTheEnvironment) {
  // A null pointer in a row means that the variable is unset for that case.
  struct Case {
    const char* name;
    const char* home;
    const char* state_home;
    const char* tmpdir;
    const char* want;
  };
  // XDG_STATE_HOME takes the application folder directly, while HOME and the temporary folder get
  // ".local/state" in between. The "no HOME" row needs /var/tmp to exist on the machine running
  // the test, since a TMPDIR that names no folder gives way to /tmp.
  const Case cases[] = {
      {"under HOME", "/home/u", nullptr, nullptr, "/home/u/.local/state/io.vantu.desktop/logs"},
      {"XDG_STATE_HOME", "/home/u", "/var/state", nullptr, "/var/state/io.vantu.desktop/logs"},
      {"relative XDG_STATE_HOME is ignored", "/home/u", "state", nullptr, "/home/u/.local/state/io.vantu.desktop/logs"},
      {"no HOME", nullptr, nullptr, "/var/tmp", "/var/tmp/.local/state/io.vantu.desktop/logs"},
      {"no HOME, TMPDIR names no folder", nullptr, nullptr, "/nonexistent/tmp",
       "/tmp/.local/state/io.vantu.desktop/logs"},
  };
  vantu::testing::ScopedEnv env{"HOME", "XDG_STATE_HOME", "TMPDIR"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case sets all three variables, so no value carries over from the row before.
    vantu::testing::ScopedEnv::set("HOME", c.home);
    vantu::testing::ScopedEnv::set("XDG_STATE_HOME", c.state_home);
    vantu::testing::ScopedEnv::set("TMPDIR", c.tmpdir);
    EXPECT_EQ(log_dir(), fs::path(c.want));
  }
}

TEST(DiagnosticsTest, NoColorVariable) {
  EXPECT_TRUE(terminal_colour(nullptr));
  EXPECT_TRUE(terminal_colour(""));
  EXPECT_TRUE(terminal_colour("\xff"));  // not UTF-8 counts as unset
  EXPECT_FALSE(terminal_colour("1"));
}

TEST(DiagnosticsTest, TerminalColourFollowsSettingButFileNeverHasEscapes) {
  for (bool colour : {true, false}) {
    Fixture f;
    auto logging = f.build(nullptr, colour);
    ASSERT_TRUE(logging.guard);
    start_record(*logging.pipeline);
    // Release the guard before reading, so that the file output is finished when its whole content
    // is compared.
    logging.guard.reset();
    EXPECT_EQ(f.terminal->text().find('\x1b') != std::string::npos, colour) << f.terminal->text();
    EXPECT_EQ(read_file(f.file),
              "2025-03-01T08:00:00.000000Z  INFO vantu_desktop: vantu desktop starting version=\"0.1.0\"\n");
  }
}

TEST(DiagnosticsTest, FilterVariableAppliesToBothOutputs) {
  struct Case {
    const char* variable;
    bool debug_passes, info_passes;
  };
  // An empty variable silences both records. In the second row "bar" is no level, and the valid
  // debug part beside it is not kept either: info passes and debug does not. The last row lets
  // both through.
  for (const Case& c : {Case{"", false, false}, Case{"vantu_desktop=debug,foo=bar", false, true},
                        Case{"vantu_desktop=debug", true, true}}) {
    Fixture f;
    auto logging = f.build(c.variable, false);
    // The target lies below vantu_desktop, so the last row also shows that a directive covers the
    // targets nested under it.
    logging.pipeline->write(log::Level::Debug, "vantu_desktop::diagnostics", "debug record");
    start_record(*logging.pipeline);
    logging.guard.reset();
    for (const std::string& out : {f.terminal->text(), read_file(f.file)}) {
      EXPECT_EQ(out.find("debug record") != std::string::npos, c.debug_passes) << c.variable << ": " << out;
      EXPECT_EQ(out.find("vantu desktop starting") != std::string::npos, c.info_passes) << c.variable << ": " << out;
    }
  }
}

TEST(DiagnosticsTest, UnavailableLogFileLeavesTerminalWithWarning) {
  struct Case {
    const char* name;
    std::function<fs::path(const fs::path&)> prepare;  // returns the log folder
    const char* reason;
  };
  const Case cases[] = {
      {"folder path runs through a regular file",
       [](const fs::path& tmp) {
         // The temporary stream closes at the end of the statement and leaves a regular file named
         // "state", below which no folder can be created.
         std::ofstream(tmp / "state") << "x";
         return tmp / "state" / "io.vantu.desktop" / "logs";
       },
       "failed to create log directory"},
      {"today's file is a folder",
       [](const fs::path& tmp) {
         // The log folder itself is fine here; a folder already holds the name of the day's file,
         // so opening that file fails.
         fs::create_directories(tmp / "logs" / "vantu.2025-03-01.log");
         return tmp / "logs";
       },
       "failed to create log file"},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto logging = f.build(nullptr, false, c.prepare(f.tmp.path()));
    // No guard means no file output, but the pipeline still works and the record written next
    // reaches the terminal.
    EXPECT_FALSE(logging.guard) << c.name;
    start_record(*logging.pipeline);
    auto lines = f.terminal->lines();
    ASSERT_EQ(lines.size(), 2u) << c.name;
    // rfind with position 0 tests for a prefix. The text after the reason is left open.
    EXPECT_EQ(lines[0].rfind(std::string("2025-03-01T08:00:00.000000Z  WARN vantu_desktop::diagnostics: "
                                         "log file unavailable: ") +
                                 c.reason,
                             0),
              0u)
        << lines[0];
    EXPECT_EQ(lines[1], "2025-03-01T08:00:00.000000Z  INFO vantu_desktop: vantu desktop starting version=\"0.1.0\"\n");
  }
}

}  // namespace
}  // namespace vantu::diagnostics
