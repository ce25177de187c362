#pragma once
// The console bundle: the manifest the service publishes, the check against the installed bundle, and the
// verified install. console/current.json in the data folder names the version's folder under console/versions,
// from which the scheme "vantu" serves the console.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "src/app/http_client.hpp"

namespace vantu::state {
struct AppState;
}

namespace vantu::updater {

// The manifest: what the service offers.
struct Manifest {
  std::string version;
  std::string url;     // absolute, or relative to the manifest's address
  std::string sha256;  // hexadecimal, either case
  std::optional<std::string> min_host_version;
  std::optional<std::string> notes;
  friend bool operator==(const Manifest&, const Manifest&) = default;
};

// Strict: a key given twice, a missing required key, a wrong type or anything but white space after the
// document is an error. Unknown keys are skipped; null is the same as absent.
Result<Manifest> read_manifest(std::string_view bytes);
// {"version", "url", "sha256", "minHostVersion", "notes"}, the last two null when absent.
json::Value to_json(const Manifest& manifest);

struct UpdateCheck {
  std::optional<std::string> current;  // the installed bundle's version
  Manifest latest;
  bool update_available = false;
  bool compatible = false;
};
// {"current", "latest", "updateAvailable", "compatible"}.
json::Value to_json(const UpdateCheck& check);

// Whether the offered version should replace the installed one: always without a bundle; by precedence when both
// are strict semantic versions (equal precedence with build metadata that differ counts too); otherwise
// whenever the texts differ.
bool update_available(const std::optional<std::string>& installed, std::string_view offered);
// Whether this application may run a bundle that needs at least `min_host_version`: true without one, false
// when either version is not a semantic version.
bool host_compatible(const std::optional<std::string>& min_host_version);

// consoleManifestUrl trimmed and parsed; "콘솔 매니페스트 주소가 올바르지 않아요: " and the stored value otherwise.
Result<std::string> manifest_url(const state::AppState& state);

// The whole content of a file: URL (a local path only) or an http(s) one; a status from 400 to 599 is an error.
// Redirects are followed to https only.
Result<std::string> fetch_bytes(const http::Client& client, const std::string& url);

// Fetches the manifest with the shared client and compares it with the installed bundle and this application.
// Manifests come only over https, from a loopback host or from a file.
Result<UpdateCheck> check_console_update(const state::AppState& state);

// The folder name of a version: every character but ASCII letters, digits, "+", "-", "." and "_" becomes "_".
std::string dir_name(std::string_view version);

// The client bundles are downloaded with, built on first use and kept: a connect time-out of 15 s, a read
// time-out of 30 s and no limit on the whole download.
Result<http::Client> download_client();

// Unpacks a gzip-compressed tar into `staging`. Only folders and regular files are written, all beneath
// `staging`: leading "/" and "." are dropped, entries with ".." and links of either kind are skipped, setuid,
// setgid and sticky bits are cleared, modification times are kept.
Status unpack_bundle(std::string_view archive, const std::filesystem::path& staging);

// Waits between download attempts; tests count the waits instead.
using Sleeper = std::function<void(std::chrono::seconds)>;
void sleep_thread(std::chrono::seconds duration);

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
// As current.json holds it: pretty, without a final line feed.
std::string write_installed(const Installed& installed);

// data folder/console/versions.
std::filesystem::path versions_dir(const std::filesystem::path& data_dir);

// The record of current.json; none when the file is missing, unreadable, not a regular file, lacks a key, has
// a key of the wrong type or twice, or names a folder that is not a plain name (empty, ".", ".." or holding a
// separator), which could otherwise point the scheme anywhere on disk.
std::optional<Installed> read_installed(const std::filesystem::path& data_dir);

// console/versions/<dir> of the record when it is a folder (links followed); none otherwise. The console is
// installed exactly when this answers a folder.
std::optional<std::filesystem::path> installed_bundle_dir(const std::filesystem::path& data_dir);

// Downloads, verifies and unpacks the manifest's bundle, records it in current.json and keeps only it and the
// bundle that was current before. One install runs at a time. Blocks: call it on the blocking pool.
// The bundle must come from the manifest's own origin (https, or a loopback service), or be a file beside a
// file manifest; any address only while a development console is set.
Result<Installed> install_console_bundle(const state::AppState& state, const Manifest& manifest,
                                         const Sleeper& sleep = sleep_thread);

}  // namespace vantu::updater
