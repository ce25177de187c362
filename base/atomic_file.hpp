#pragma once
// Whole-file replacement: the bytes go to a sibling temporary file, which is flushed to disk and renamed over
// the target in one step. Readers see the old file or the new one, never a mix; when any step fails the old
// file is left as it was. Writers of one path are serialised process-wide, so they never share a temporary file.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace vantu::atomic_file {

// The system's description of an errno value, as "Is a directory (os error 21)".
Error os_error(int err);

// What vantu creates under its own folders is for its user alone, whatever the umask: files 0600, folders 0700.
inline constexpr std::filesystem::perms kPrivateFile =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
inline constexpr std::filesystem::perms kPrivateFolder = std::filesystem::perms::owner_all;

struct Options {
  // Name of the temporary file beside the target; empty picks a fresh unique name for each write.
  std::string temp_name = {};
  // Permissions of the new file, set exactly (the umask plays no part): a file replaced this way is tightened
  // on its next write. Only files meant for other programs (an autostart entry) ask for more.
  std::filesystem::perms mode = kPrivateFile;
};

// Creates `dir` and any missing parent owner-only, and tightens `dir` itself to owner-only when it is wider.
// For vantu's own folders only: never a folder the user chose.
Status make_private_dir(const std::filesystem::path& dir);
// The same, reporting as std::filesystem::create_directories does.
void make_private_dir(const std::filesystem::path& dir, std::error_code& ec);

// Opens `path` for appending (O_APPEND plus `extra_flags`), creating it owner-only; a file that exists is tightened
// to owner-only first. Answers the descriptor, or the system's description of what failed (os_error).
Result<int> open_private_append(const std::filesystem::path& path, int extra_flags = 0);

// Tightens a file another program wrote under vantu's folders to owner-only (its execute bit kept).
Status make_private(const std::filesystem::path& path);

// Replaces `target` with `bytes`. Errors carry the system's description of what failed.
Status write(const std::filesystem::path& target, std::string_view bytes, const Options& options = {});

// The lock that write() holds for `target`: one per path in this process. Callers that must keep other work in
// step with the file (read-modify-write, a swap in memory) may hold it around write_locked().
std::mutex& lock_for(const std::filesystem::path& target);

// write() for a caller that already holds lock_for(target).
Status write_locked(const std::filesystem::path& target, std::string_view bytes, const Options& options = {});

// A replacement written in chunks, for files too large to build in memory first: begin() creates a fresh sibling
// temporary file (owner-only), write() appends to it, commit() flushes, closes and renames
// it over the target. Until commit() succeeds the target is untouched; a replacement dropped uncommitted, or one
// whose step failed, removes its temporary file. Errors are the system's description alone (os_error), for the
// caller to put in its own words. Not serialised with write(): for files no other writer replaces.
class Replacement {
 public:
  static Result<Replacement> begin(const std::filesystem::path& target);
  Replacement(Replacement&& other) noexcept;
  Replacement& operator=(Replacement&&) = delete;
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;
  ~Replacement();

  Status write(std::string_view bytes);
  Status commit();

 private:
  Replacement(std::filesystem::path target, std::filesystem::path temp, int fd)
      : target_(std::move(target)), temp_(std::move(temp)), fd_(fd) {}
  Status abandon(int err);

  std::filesystem::path target_;
  std::filesystem::path temp_;
  int fd_ = -1;  // -1 once committed or abandoned
};

// ---------------------------------------------------------------------------------------------------------------
// Reading stored files

// Limit for settings-like records (settings, window state, screen frames, a pending update, ...): far above any
// real one, small enough that a wrong file cannot swell the process.
inline constexpr std::size_t kRecordLimit = 4 * 1024 * 1024;

// Reads a stored file whole without trusting what sits at `path`. Links are followed; what they lead to must be a
// regular file of at most `max_bytes` bytes. The file is opened without blocking (a named pipe would otherwise
// wait for a writer), its size is checked before anything is read, and no more than max_bytes + 1 bytes are ever
// read, should it grow meanwhile or not tell its size.
//
// Answers:
//   - none when nothing is at the path, a link to nothing included: the caller's defaults apply;
//   - the bytes of a regular file within the limit;
//   - an error, carrying the system's description where it has one, when something is there that cannot be
//     taken: a folder, a named pipe, a device or a socket (or a link to one), a file over the limit, or one the
//     system refuses to open or read.
Result<std::optional<std::string>> read_stored(const std::filesystem::path& path, std::size_t max_bytes);
// read_stored() for bytes that are not text (served files), without a copy.
Result<std::optional<std::vector<std::uint8_t>>> read_stored_bytes(const std::filesystem::path& path,
                                                                   std::size_t max_bytes);

// The last `max_bytes` bytes of a regular file (all of a smaller one), for logs and other files that only grow.
// The file is opened without following a link and without blocking; a missing file, a link, or anything but a
// regular file is an error. Errors are the system's description alone (os_error), or "not a regular file".
Result<std::string> read_tail(const std::filesystem::path& path, std::size_t max_bytes);

// read_stored() with the record limit, for callers that take a missing file as an error too.
Result<std::string> read(const std::filesystem::path& path);

// "<name>.invalid" beside a stored file.
std::filesystem::path invalid_path(const std::filesystem::path& path);

// A stored file that exists but cannot be taken (unreadable, the wrong kind of file, not a valid record) is the
// user's only copy of what it held: it is renamed to invalid_path() (the newest replacing one kept earlier) before
// anything can be written in its place, and a warning names both paths and `reason`. Answers where it went.
Result<std::filesystem::path> keep_aside(const std::filesystem::path& path, const Error& reason);

// One stored record read under the keep-aside rule: read_stored() within `max_bytes`, then `parse` (a callable
// taking the bytes and answering a Result). Answers none when there is no file, and none after keeping aside a
// file that could not be read or parsed; `kept_aside`, when given, says whether that happened.
template <class Parse>
auto load_record(const std::filesystem::path& path, std::size_t max_bytes, Parse&& parse, bool* kept_aside = nullptr)
    -> std::optional<std::remove_cvref_t<decltype(*parse(std::string_view()))>> {
  using T = std::remove_cvref_t<decltype(*parse(std::string_view()))>;
  if (kept_aside != nullptr) *kept_aside = false;
  auto bytes = read_stored(path, max_bytes);
  Error reason;
  if (bytes) {
    if (!*bytes) return std::nullopt;
    auto parsed = parse(std::string_view(**bytes));
    if (parsed) return std::optional<T>(std::move(*parsed));
    reason = parsed.error();
  } else {
    reason = bytes.error();
  }
  const bool moved = keep_aside(path, reason).ok();
  if (kept_aside != nullptr) *kept_aside = moved;
  return std::nullopt;
}

}  // namespace vantu::atomic_file
