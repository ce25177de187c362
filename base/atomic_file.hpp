#pragma once
// Whole-file replacement: the bytes go to a sibling temporary file, which is flushed to disk and renamed over
// the target in one step. Readers see the old file or the new one, never a mix; when any step fails the old
// file is left as it was. Writers of one path are serialised process-wide, so they never share a temporary file.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace vantu::atomic_file {

struct Options {
  // Name of the temporary file beside the target; empty picks a fresh unique name for each write.
  std::string temp_name = {};
  // Permissions of the new file (for instance owner read/write only); none keeps the process default.
  std::optional<std::filesystem::perms> mode = {};
};

// Replaces `target` with `bytes`. Errors carry the system's description of what failed.
Status write(const std::filesystem::path& target, std::string_view bytes, const Options& options = {});

// The lock that write() holds for `target`: one per path in this process. Callers that must keep other work in
// step with the file (read-modify-write, a swap in memory) may hold it around write_locked().
std::mutex& lock_for(const std::filesystem::path& target);

// write() for a caller that already holds lock_for(target).
Status write_locked(const std::filesystem::path& target, std::string_view bytes, const Options& options = {});

// Reads a whole file; errors carry the system's description.
Result<std::string> read(const std::filesystem::path& path);

// Reads a whole stored record: only a regular file (links followed) of at most `limit` bytes, opened without
// blocking. Anything else is an error.
Result<std::string> read_regular(const std::filesystem::path& path, std::size_t limit);
// The same as bytes.
Result<std::vector<std::uint8_t>> read_regular_bytes(const std::filesystem::path& path, std::size_t limit);

}  // namespace vantu::atomic_file
