#pragma once
// The desktop's opener: xdg-open with the URL as its one argument, started without a shell.

#include <chrono>

#include "platform/opener.hpp"

namespace vantu::platform {

class XdgOpener final : public Opener {
 public:
  static constexpr std::chrono::milliseconds kReportLimit{5000};
  explicit XdgOpener(std::chrono::milliseconds report_limit = kReportLimit) : report_limit_(report_limit) {}

  // Waits a few seconds for xdg-open to report: a non-zero exit is a failure, and one still running its handler
  // then counts as opened.
  Status open(std::string_view url) override;

 private:
  std::chrono::milliseconds report_limit_;
};

}  // namespace vantu::platform
