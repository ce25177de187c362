#pragma once
// Removal of day-old shared files (texts sent through the desktop, captures, selections).

#include <chrono>
#include <filesystem>

#include "base/clock.hpp"

namespace vantu::state {

inline constexpr std::chrono::seconds kTempFileAge{86'400};

// Removes the folder's entries last modified more than kTempFileAge before `now`: a folder with its contents,
// anything else (a link included) as the entry itself, never what a link points to. Entries from the future are
// kept. Never fails: a folder that cannot be listed, an entry that cannot be examined or removed is skipped.
void prune_temp_dir(const std::filesystem::path& folder, WallTime now);

}  // namespace vantu::state
