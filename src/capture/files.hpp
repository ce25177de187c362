#pragma once
// Files handed to the quick launcher (dropped on it, captured, selected, sent through a notification). Pages never
// see a path: each file is registered under a random token, and only the token, its name and its size travel. The
// console reads a file's bytes once by its token.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"

namespace vantu::files {

// The largest file that may be handed over.
inline constexpr std::uint64_t kMaxBytes = 104'857'600;

// A file dropped onto a window or handed to an agent, as pages know it: the token it is reached by, its name and
// size in bytes.
struct DroppedFile {
  std::string token;  // 32 lower-case hex digits from the CSPRNG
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

// Managed record: the registered files by token. Starts with none; an entry leaves only when it is read.
struct DroppedFiles {
  struct Entry {
    DroppedFile file;
    std::string path;  // as it was given
  };
  std::mutex mu;
  std::map<std::string, Entry, std::less<>> entries;  // under mu
};

// The last component of a path as the name a file is shown by: "/a/b/" gives "b"; a path ending in ".." and the
// root have none. Invalid UTF-8 becomes U+FFFD.
std::optional<std::string> last_component(std::string_view path);

// One path: a regular file (after following links) of at most kMaxBytes gets a new token; anything else is
// skipped (too large with the warning "dropped file too large"). The caller holds the registry's lock.
std::optional<DroppedFile> register_dropped(DroppedFiles& files, const std::string& path);
// Registers each path under the lock held across the call and answers the records of those accepted, in order.
std::vector<DroppedFile> register_paths(DroppedFiles& files, const std::vector<std::string>& paths);
// One path shown by `name` rather than its file name (a capture is "화면 캡처 14:05", not its file's name).
std::optional<DroppedFile> register_named(DroppedFiles& files, const std::string& path, std::string name);
// The record registered under the token; the entry stays.
std::optional<DroppedFile> dropped_file(DroppedFiles& files, std::string_view token);
// The local path registered under the token; the entry stays.
std::optional<std::string> resolve_dropped(DroppedFiles& files, std::string_view token);

// Takes the entry out (the token is used up whatever follows), then reads the file outside the lock: "모르는
// 파일이에요" for a token not registered; the system's text when the file cannot be read, is no longer a regular file
// or has grown past kMaxBytes.
Result<std::vector<std::uint8_t>> read_dropped_file(DroppedFiles& files, std::string_view token);

}  // namespace vantu::files
