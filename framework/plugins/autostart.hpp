#pragma once
// Launch at login through an XDG autostart entry ($XDG_CONFIG_HOME/autostart/io.vantu.desktop.desktop).
// Enabled means the entry exists and is not hidden; enabling writes it, disabling removes it.

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace vantu::framework::plugins {

struct AutostartOptions {
  std::string app_name;              // empty: the bundle identifier
  std::filesystem::path executable;  // empty: the running program
  std::vector<std::string> args;
  std::filesystem::path entry;  // empty: the default entry path below
};

class LaunchAtLogin {
 public:
  explicit LaunchAtLogin(AutostartOptions options = {});

  Status enable() const;
  Status disable() const;
  Result<bool> is_enabled() const;

  const std::filesystem::path& entry() const { return options_.entry; }
  // The entry's text for the current options.
  std::string entry_text() const;

  static std::filesystem::path default_entry();

 private:
  AutostartOptions options_;
};

// One argument of a desktop entry's Exec line, quoted and escaped as the desktop entry format requires.
std::string desktop_exec_arg(std::string_view arg);

}  // namespace vantu::framework::plugins
