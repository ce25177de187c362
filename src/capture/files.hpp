#pragma once
// Managed state of the `files` module (a minimal form until the module lands).

#include <cstdint>
#include <mutex>
#include <string>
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

// Registers the acceptable paths and answers their entries in input order (stand-in: none).
std::vector<DroppedFile> register_paths(DroppedFiles& files, const std::vector<std::string>& paths);

}  // namespace vantu::files
