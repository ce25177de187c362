#pragma once
// The test console as files with its version written in, and as the gzip tar that the service publishes.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vantu::devservice {

struct ConsoleFile {
  std::string name;  // at the bundle's root: app.html, console.js, console.css
  std::string bytes;
};

std::vector<ConsoleFile> console_files(std::string_view version);
// Writes the files into dir (created when missing), as an installed bundle holds them.
Status write_console(const std::filesystem::path& dir, std::string_view version);
// The gzip-compressed tar of the files, entries at its root.
Result<std::string> pack_console(std::string_view version);

}  // namespace vantu::devservice
