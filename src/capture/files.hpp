#pragma once
// Managed state of the `files` module (a minimal form until the module lands).

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace vantu::files {

// A file dropped onto a window or handed to an agent, as pages know it: the token it is reached by, its name and
// size in bytes.
struct DroppedFile {
  std::string token;
  std::string name;
  std::uint64_t size = 0;
  friend bool operator==(const DroppedFile&, const DroppedFile&) = default;
};

// {"token", "name", "size"}.
inline json::Value to_json(const DroppedFile& file) {
  json::Value out = json::Value::object();
  out["token"] = file.token;
  out["name"] = file.name;
  out["size"] = file.size;
  return out;
}

// Files dropped onto console windows, reachable by token. Starts with none.
struct DroppedFiles {
  std::mutex mu;
};

// Registers each local path as a dropped file and answers their records in order; a path that cannot be registered
// (gone, too large) is left out (stand-in: registers none).
std::vector<DroppedFile> register_paths(DroppedFiles& files, const std::vector<std::string>& paths);
// The record registered under the token (stand-in: none).
std::optional<DroppedFile> dropped_file(DroppedFiles& files, std::string_view token);
// The local path registered under the token (stand-in: none).
std::optional<std::string> resolve_dropped(DroppedFiles& files, std::string_view token);

}  // namespace vantu::files
