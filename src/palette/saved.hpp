#pragma once
// Saved commands: named texts the console keeps, offered as palette and launcher rows.

#include <filesystem>
#include <vector>

#include "src/palette/search.hpp"

namespace vantu::saved {

// The saved commands as search items of kind "saved": title the name, subtitle the body, command "saved:<id>".
std::vector<search::Item> saved_items(const std::filesystem::path& data_dir);

}  // namespace vantu::saved
