#pragma once
// Files in the home folder as palette rows: the search behind "palette_files", bounded in time and in size, and
// the preview of a file row.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "src/palette/palette.hpp"

namespace vantu::palette {

inline constexpr std::size_t kMaxFiles = 6;
inline constexpr std::chrono::milliseconds kFileSearchTime{1500};

// The query without line feeds, carriage returns, quotes, apostrophes, asterisks and backslashes, trimmed.
std::string file_search_term(std::string_view query);
// A path with a component that starts with "." or is "node_modules" or "Library".
bool skipped_path(std::string_view path);
// "~/" and the rest of the parent folder when it lies in `home` (component by component), else the parent
// folder; none for a path without one.
std::optional<std::string> folder_subtitle(const std::filesystem::path& path, const std::optional<std::string>& home);

// At most kMaxFiles rows of files whose names hold the term, collected for kFileSearchTime from the start (then
// only what already arrived); none for a term under two characters, without HOME, or when a newer palette query
// started meanwhile. The rows' ids ("f" and their position) and icons join the latest answer's tables. Blocks.
std::vector<PaletteRow> find_files(framework::App& app, std::string_view query);
// "palette_files": [] at once while the files source is off, else the rows.
json::Value files_command(framework::App& app, std::string_view query);
// "palette_preview": a file row's preview; the stale-results text, "훑어볼 수 있는 건 파일이에요" for any other row,
// or the preview's failure.
Status preview(framework::App& app, std::string_view id);

}  // namespace vantu::palette
