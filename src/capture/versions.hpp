#pragma once
// Saved versions of files in connected folders: the outside agent runtime copies a file into the data folder's
// "local-access/versions" before it changes it and lists the copy in versions.json; this program lists,
// restores and forgets them. A version's id is also its copy's file name, so only a single plain name is ever
// used as one.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "framework/dialog.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::versions {

struct Version {
  std::string id;
  std::string folder;       // the connected folder's id
  std::string folder_name;  // its name when saved
  std::string path;         // relative to the folder, "/"-separated
  std::uint64_t saved_at = 0;
  std::uint64_t size = 0;
  std::string requester;  // empty when the index has none
  friend bool operator==(const Version&, const Version&) = default;
};

// {"id", "folder", "folderName", "path", "savedAt", "size", "requester"}.
json::Value to_json(const Version& version);

std::filesystem::path versions_dir(const std::filesystem::path& data_dir);
std::filesystem::path index_path(const std::filesystem::path& data_dir);

// The process-wide lock of every read-modify-write of versions.json; taken after LocalAccess when both are held.
std::mutex& index_lock();

Result<std::vector<Version>> parse_index(std::string_view bytes);
// Pretty, keys in order, "requester" always written.
std::string index_text(const std::vector<Version>& versions);
// For readers: a missing, unreadable or invalid index is empty.
std::vector<Version> load_index(const std::filesystem::path& data_dir);
// For changes: a missing index is empty; one that exists but does not read is an error
// ("보관한 버전 목록을 읽을 수 없어요: <reason>").
Result<std::vector<Version>> load_index_for_change(const std::filesystem::path& data_dir);
// Writes versions.json through a temporary file and one rename, creating the folder when missing.
Status save_index(const std::filesystem::path& data_dir, const std::vector<Version>& versions);

// Whether `id` may name a copy: one plain file name, not the index's own.
bool is_copy_name(std::string_view id);
// The copy's path; none for an id that cannot name one.
std::optional<std::filesystem::path> copy_path(const std::filesystem::path& data_dir, std::string_view id);

// Drops the folder's versions from the index, then deletes their copies (a failed save keeps both and is logged).
void forget_folder(const std::filesystem::path& data_dir, std::string_view folder_id);

// Limits the index keeps after a restore's backup: per file (folder and path), in all, and bytes of copies.
inline constexpr std::size_t kMaxPerFile = 10;
inline constexpr std::size_t kMaxVersions = 200;
inline constexpr std::uint64_t kMaxBytes = 104'857'600;
// A restore keeps the current content of a regular file up to this size as a version first.
inline constexpr std::uint64_t kMaxBackup = 10'485'760;

// Newest first: savedAt descending, then id descending byte by byte.
void sort_newest_first(std::vector<Version>& versions);
// On a list sorted newest first, drops what the limits do not keep (a dropped version still counts for its file);
// answers the dropped ones.
std::vector<Version> prune(std::vector<Version>& versions);

// The index's versions of that folder and that path (leading "/" of the argument ignored), newest first; an
// unusable index lists nothing.
std::vector<Version> list_versions(const std::filesystem::path& data_dir, const std::optional<std::string>& folder,
                                   const std::optional<std::string>& path);

// Writes the version's saved content back into its connected folder, never outside it nor through a link, keeping
// the current content (a regular file up to kMaxBackup) as a new version first. Answers the version as it was
// found, or the user-facing error.
Result<Version> restore(const std::filesystem::path& data_dir, const Clock& clock, std::string_view id);
Result<Version> restore(framework::App& app, std::string_view id);

// On the blocking pool: shows the prepared confirmation and, when it is accepted (OK, or the accepting button
// labelled `accept_label`), restores and reports the outcome in a message dialog it does not wait for.
void restore_last_dialog(framework::App& app, framework::MessageDialog confirmation, std::string id,
                         std::string accept_label);

}  // namespace vantu::versions
