#pragma once
// The desktop's opener: the browsers the person named in $BROWSER first, then xdg-open, each started without a
// shell with the URL as one argument. (xdg-open alone is not enough: on some desktops it hands links to a tool that
// ignores $BROWSER.)

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/opener.hpp"

namespace vantu::platform {

// The commands $BROWSER names for `url`, in order: entries separated by ":" (empty ones skipped), each split into
// words at spaces; "%s" in a word stands for the URL ("%%" for "%"), and an entry without "%s" gets the URL as its
// last argument. The URL is always one argument, whatever it holds.
std::vector<std::vector<std::string>> browser_commands(std::string_view browser, std::string_view url);

class XdgOpener final : public Opener {
 public:
  static constexpr std::chrono::milliseconds kReportLimit{5000};
  explicit XdgOpener(std::chrono::milliseconds report_limit = kReportLimit) : report_limit_(report_limit) {}

  // Tries each $BROWSER command, then xdg-open, until one opens the URL. Waits a few seconds for each to report: a
  // non-zero exit (or a program that cannot be started) is a failure, and one still running then counts as opened.
  Status open(std::string_view url) override;

 private:
  std::chrono::milliseconds report_limit_;
};

}  // namespace vantu::platform
