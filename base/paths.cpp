/*
 * Names the application's folders from environment variables, read anew on each call; nothing here
 * creates a folder. The XDG lookups for config, data and logs fall back to a place under home(),
 * which falls back to the temporary folder. The runtime folder skips home() and goes straight to
 * the temporary one.
 */
#include "base/paths.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <system_error>

namespace vantu::paths {

namespace {
namespace fs = std::filesystem;

// An XDG variable counts only when it holds an absolute path.
fs::path xdg(const char* var, const char* fallback_under_home) {
  if (const char* v = std::getenv(var); v != nullptr && v[0] == '/') return fs::path(v);
  return home() / fallback_under_home;
}
// The system's temporary folder; a TMPDIR that names no folder must not stop the folders from being named.
fs::path temp_dir() {
  std::error_code ec;
  fs::path p = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : p;
}
}  // namespace

fs::path home() {
  // Unlike the XDG variables, a relative HOME is taken as it stands.
  if (const char* h = std::getenv("HOME"); h != nullptr && h[0] != '\0') return fs::path(h);
  return temp_dir();
}

fs::path config_dir() { return xdg("XDG_CONFIG_HOME", ".config") / kBundleId; }
fs::path data_dir() { return xdg("XDG_DATA_HOME", ".local/share") / kBundleId; }
fs::path log_dir() { return xdg("XDG_STATE_HOME", ".local/state") / kBundleId / "logs"; }

std::vector<fs::path> data_search_dirs() {
  std::vector<fs::path> dirs{xdg("XDG_DATA_HOME", ".local/share")};
  const char* v = std::getenv("XDG_DATA_DIRS");
  const std::string list = v != nullptr && v[0] != '\0' ? v : "/usr/local/share:/usr/share";
  std::size_t start = 0;
  // The last entry sets end to list.size(), so start passes it and the loop stops. "/a::b" splits
  // into "/a", "" and "b", of which only "/a" is kept.
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    const std::string entry = list.substr(start, end - start);
    if (!entry.empty() && entry.front() == '/') dirs.emplace_back(entry);
    start = end + 1;
  }
  return dirs;
}

fs::path runtime_dir() {
  if (const char* v = std::getenv("XDG_RUNTIME_DIR"); v != nullptr && v[0] == '/') return fs::path(v) / kBundleId;
  // The user id keeps users who share one temporary folder apart: user 1000 gets
  // "io.vantu.desktop-1000".
  return temp_dir() / (std::string(kBundleId) + "-" + std::to_string(getuid()));
}

}  // namespace vantu::paths
