#pragma once
// The installed console bundle: console/current.json in the data folder names the version's folder under
// console/versions, from which the scheme "vantu" serves the console.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/json.hpp"

namespace vantu::updater {

// current.json.
struct Installed {
  std::string version;
  std::string dir;             // a plain folder name under console/versions
  std::uint64_t installed_at;  // whole seconds since the epoch
  std::string source;          // the absolute URL the bundle came from
  friend bool operator==(const Installed&, const Installed&) = default;
};

// {"version", "dir", "installedAt", "source"}.
json::Value to_json(const Installed& installed);

// data folder/console/versions.
std::filesystem::path versions_dir(const std::filesystem::path& data_dir);

// The record of current.json; none when the file is missing, unreadable, not a regular file, lacks a key, has
// a key of the wrong type or twice, or names a folder that is not a plain name (empty, ".", ".." or holding a
// separator), which could otherwise point the scheme anywhere on disk.
std::optional<Installed> read_installed(const std::filesystem::path& data_dir);

// console/versions/<dir> of the record when it is a folder (links followed); none otherwise. The console is
// installed exactly when this answers a folder.
std::optional<std::filesystem::path> installed_bundle_dir(const std::filesystem::path& data_dir);

}  // namespace vantu::updater
