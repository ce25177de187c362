#pragma once
// Unpacking downloaded code: a gzip-compressed tar, written only beneath one folder.

#include <filesystem>
#include <string_view>

#include "base/error.hpp"

namespace vantu::tar {

// Unpacks the archive into `dir` (created when missing). Only folders and regular files are written, all beneath
// `dir`: leading "/" and "." are dropped, entries with a ".." component and links of either kind are skipped,
// setuid, setgid and sticky bits are cleared, modification times are kept. Existing files are overwritten.
// Errors carry the archive reader's or the system's description. With `owner_only`, for a folder of vantu's own,
// folders are made 0700 and files keep only their owner's bits.
Status unpack_gz(std::string_view archive, const std::filesystem::path& dir, bool owner_only = false);

}  // namespace vantu::tar
