// File search on a freedesktop desktop: the desktop's file index through "tracker3 search --files" when it is
// installed and answers, else "find" over the home folder. Both run without a shell; their output is read on a
// reader thread (ChildLines).
#include <memory>
#include <string_view>

#include "base/text.hpp"
#include "platform/file_search.hpp"
#include "platform/linux/child_process.hpp"

namespace vantu::platform {

namespace {

// find's -iname treats these as pattern characters; the term keeps them as plain characters.
std::string escape_pattern(std::string_view term) {
  std::string out;
  for (char c : term) {
    if (c == '?' || c == '[' || c == ']' || c == '*' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// The local path of a "file://" URI line of tracker3's listing; none for any other line.
std::optional<std::string> uri_path(std::string_view line) {
  line = text::trim(line);
  constexpr std::string_view scheme = "file://";
  if (!line.starts_with(scheme)) return std::nullopt;
  std::string_view rest = line.substr(scheme.size());
  if (rest.starts_with("localhost/")) rest.remove_prefix(9);
  if (!rest.starts_with('/')) return std::nullopt;
  return text::percent_decode(rest);
}

bool under(const std::string& path, const std::filesystem::path& home) {
  std::string root = home.string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return path.size() > root.size() && path.starts_with(root) && (root == "/" || path[root.size()] == '/');
}

class LinuxFileSearch final : public FileSearch {
 public:
  explicit LinuxFileSearch(LinuxFileSearchOptions options) : options_(std::move(options)) {}

  Result<std::unique_ptr<Run>> start(const std::string& term, const std::filesystem::path& home) override;

 private:
  LinuxFileSearchOptions options_;
};

class LinuxRun final : public FileSearch::Run {
 public:
  using Clock = FileSearch::Clock;

  LinuxRun(std::string term, std::filesystem::path home, LinuxFileSearchOptions options)
      : term_(std::move(term)), home_(std::move(home)), options_(std::move(options)) {}

  // Tracker first when it is installed; find when tracker cannot be started.
  Status begin() {
    if (!options_.tracker.empty()) {
      if (auto tracker = find_program(options_.tracker)) {
        // After "--" a term such as "--help" is searched for, never taken as an option. The tool has no other
        // way in for it: the term shows in the process list while the search runs.
        auto started = ChildLines::start({*tracker, "search", "--files", "--", term_});
        if (started) {
          child_ = std::move(*started);
          tracker_ = true;
          return {};
        }
      }
    }
    return begin_find();
  }

  std::optional<std::string> next(Clock::time_point until) override { return take(until, true); }
  std::optional<std::string> poll() override { return take(Clock::now(), false); }
  void stop() override {
    if (child_) child_->kill_and_wait();
  }

 private:
  Status begin_find() {
    tracker_ = false;
    // The term only ever sits inside the pattern after -iname; a starting point that could read as an option
    // gets "./" in front.
    const std::string start = home_.is_absolute() ? home_.string() : "./" + home_.string();
    auto started = ChildLines::start({options_.find, start, "-mindepth", "1", "(", "-name", ".*", "-o", "-name",
                                      "node_modules", "-o", "-name", "Library", ")", "-prune", "-o", "-iname",
                                      "*" + escape_pattern(term_) + "*", "-print"});
    if (!started) return started.error();
    child_ = std::move(*started);
    return {};
  }

  std::optional<std::string> take(Clock::time_point until, bool wait) {
    while (child_) {
      auto line = wait ? child_->next(until) : child_->poll();
      if (line) {
        if (!tracker_) return line;
        if (auto path = uri_path(*line); path && under(*path, home_)) {
          answered_ = true;
          return path;
        }
        continue;
      }
      // Tracker said nothing and failed (no index running): walk the folder instead.
      if (tracker_ && !answered_ && child_->drained()) {
        const auto status = child_->wait_exit(Clock::now() + std::chrono::milliseconds(200));
        if (status && *status != 0) {
          child_.reset();
          if (!begin_find()) return std::nullopt;
          continue;
        }
      }
      return std::nullopt;
    }
    return std::nullopt;
  }

  std::string term_;
  std::filesystem::path home_;
  LinuxFileSearchOptions options_;
  std::unique_ptr<ChildLines> child_;
  bool tracker_ = false;
  bool answered_ = false;
};

Result<std::unique_ptr<FileSearch::Run>> LinuxFileSearch::start(const std::string& term,
                                                                const std::filesystem::path& home) {
  auto run = std::make_unique<LinuxRun>(term, home, options_);
  if (auto begun = run->begin(); !begun) return begun.error();
  return std::unique_ptr<FileSearch::Run>(std::move(run));
}

}  // namespace

std::shared_ptr<FileSearch> linux_file_search(LinuxFileSearchOptions options) {
  return std::make_shared<LinuxFileSearch>(std::move(options));
}

}  // namespace vantu::platform
