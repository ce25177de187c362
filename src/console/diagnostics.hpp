#pragma once
// The support screen's helpers: the diagnostics archive (a summary of the application and this computer with the
// newest log tails, as a gzip tar the user saves), this computer's information, and the log folder. Logging
// itself is set up by start-up; the log folder is paths::log_dir().

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.hpp"
#include "base/error.hpp"
#include "framework/app.hpp"
#include "platform/system_info.hpp"

namespace vantu::diagnostics {

// Every archive entry is named below this folder.
inline constexpr std::string_view kArchiveFolder = "vantu-diagnostics/";
// Log files are the log folder's regular files whose names begin so.
inline constexpr std::string_view kLogPrefix = "vantu";
// The newest this many log files go in, each with at most its last kLogTail bytes.
inline constexpr std::size_t kLogCount = 3;
inline constexpr std::size_t kLogTail = 5 * 1024 * 1024;

// "vantu-diagnostics-%Y%m%d-%H%M%S.tar.gz" in local time.
std::string default_archive_name(WallTime now);

// Asks where to save (the save dialog in the download folder, the default name proposed, replacing an existing
// file only once the user agrees), writes the archive there and shows it in the file manager. None when the user
// cancelled. It waits for the user: run it on the blocking pool, never on the main thread or a runtime worker.
Result<std::optional<std::filesystem::path>> export_diagnostics(framework::App& app);

// Writes the archive of this moment to `path` and logs "diagnostics exported". A file already there is replaced
// only once the new one is whole; a failure leaves nothing behind.
Status write_diagnostics_archive(framework::App& app, const std::filesystem::path& path);

// info.json: the application, this computer and the settings in force, indented, keys in byte order.
Result<std::string> info_json(framework::App& app);

// What goes into an archive besides the headers.
struct ArchiveContents {
  std::string info;                         // info.json
  std::vector<std::filesystem::path> logs;  // their tails, in this order
};

// Where the archive's bytes go, in order.
using Sink = std::function<Status(std::string_view)>;
// Stands between the compressor and the file; tests put a failing one there.
using SinkFilter = std::function<Sink(Sink)>;

// The gzip tar itself: a sibling temporary file renamed over `path` at the end. Creating it fails with
// "{path} 에 쓸 수 없어요" and the system's reason; a log that cannot be read, or a write that fails, with the
// system's reason alone. Entries are stamped `now`.
Status write_archive(const std::filesystem::path& path, const ArchiveContents& contents, WallTime now,
                     const SinkFilter& filter = {});

// The newest kLogCount log files of `dir`, newest first (equal times keep the folder's order); links, folders
// and anything else that is not a regular file are passed over. Empty when the folder cannot be read.
std::vector<std::filesystem::path> recent_log_files(const std::filesystem::path& dir);

// Creates the log folder when missing, then opens it in the file manager through the desktop's opener.
Status open_log_dir(framework::App& app);

// host_computer_info's reply, keys in its order. The accent colour is read on the main thread.
Result<framework::Json> computer_info(framework::App& app);

// "#rrggbb": each component clamped to 0..1, times 255, rounded half away from zero. None when a component is
// not a number.
std::optional<std::string> colour_hex(const platform::Colour& colour);

}  // namespace vantu::diagnostics
