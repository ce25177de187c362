#pragma once
// Writes a whole file through a sibling temporary file and one rename, so readers see the old or the new
// contents, never a part. Concurrent writers each use their own temporary name.

#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace vantu::framework::plugins {

Status write_file_atomically(const std::filesystem::path& path, std::string_view contents, unsigned mode = 0644);

}  // namespace vantu::framework::plugins
