#pragma once
// Finding files in the home folder by name. The Linux search asks the desktop's file index and walks the folder
// itself when there is none; tests use a scripted fake. The caller decides how long to listen and which paths to
// keep; the search only delivers them as the tool finds them.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace vantu::platform {

class FileSearch {
 public:
  using Clock = std::chrono::steady_clock;

  // One search while it runs.
  class Run {
   public:
    virtual ~Run() = default;
    // The next path found, waiting for it at most until `until`; none when time is up or the search has ended.
    virtual std::optional<std::string> next(Clock::time_point until) = 0;
    // A path already found, without waiting.
    virtual std::optional<std::string> poll() = 0;
    // Ends the search at once (a tool still running is killed and waited for).
    virtual void stop() = 0;
  };

  virtual ~FileSearch() = default;
  // Starts looking under `home` for files whose names contain `term` (ignoring case). An error when no search
  // could be started.
  virtual Result<std::unique_ptr<Run>> start(const std::string& term, const std::filesystem::path& home) = 0;
};

// No way to search: every start fails.
class UnavailableFileSearch final : public FileSearch {
 public:
  Result<std::unique_ptr<Run>> start(const std::string&, const std::filesystem::path&) override {
    return Error("no file search on this assembly");
  }
};

struct LinuxFileSearchOptions {
  // The desktop's file index ("tracker3 search --files"), used when it is installed and answers; empty: never.
  std::string tracker = "tracker3";
  // The folder walk used otherwise.
  std::string find = "find";
};
std::shared_ptr<FileSearch> linux_file_search(LinuxFileSearchOptions options = {});

}  // namespace vantu::platform
