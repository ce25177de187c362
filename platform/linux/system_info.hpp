#pragma once
// This computer as Linux describes it: /etc/os-release (else /usr/lib/os-release) for the system's name and
// version, uname for the node name, the locale variables for the first language, and the desktop's accent colour
// through a reader given by the program (the toolkit's, in platform/linux/accent_colour.hpp).

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/system_info.hpp"

namespace vantu::platform {

class LinuxSystemInfo final : public SystemInfo {
 public:
  struct Options {
    std::filesystem::path root = "/";  // where etc/os-release is looked up
    // The process environment by default.
    std::function<const char*(const char*)> env = [](const char* name) -> const char* { return std::getenv(name); };
    // None: no accent colour.
    std::function<std::optional<Colour>()> accent = {};
  };

  LinuxSystemInfo() : LinuxSystemInfo(Options{}) {}
  explicit LinuxSystemInfo(Options options) : options_(std::move(options)) {}

  // NAME, "Linux" when the file has none (as os-release says).
  std::string os_name() const override;
  // VERSION_ID; none when missing or empty.
  std::optional<std::string> os_version() const override;
  std::string hostname() const override;
  // As a tag ("ko_KR.UTF-8" gives "ko-KR"): the first entry of LANGUAGE's list that names a language ("C" and
  // "POSIX" do not), else the first of LC_ALL, LC_MESSAGES and LANG that is set, when it names one.
  std::optional<std::string> locale() const override;
  std::optional<Colour> accent_color() const override;

 private:
  std::optional<std::string> os_release(const std::string& key) const;
  Options options_;
};

}  // namespace vantu::platform
