// Reads the #include lines of our sources and reports every edge the layer table forbids.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace vantu::layers {

// A folder of the tree and what its files may include. An entry is a folder (everything below it) or one exact
// header file; "*" allows anything of ours. The row with the longest matching folder owns a file.
struct Layer {
  std::string folder;
  std::vector<std::string> may_include;
};

struct Rules {
  std::vector<std::string> scanned;  // top-level folders whose sources are checked
  std::vector<Layer> layers;
  // Toolkit and desktop-service headers (a folder prefix ending in "/" or a file name) and the only folders that
  // may include them.
  std::vector<std::string> native_headers;
  std::vector<std::string> native_places;
};

// The project's table; edit it in rules.cpp.
Rules project_rules();

struct Report {
  std::size_t files = 0;
  std::size_t own_includes = 0;  // includes that resolved to a file of ours
  std::vector<std::string> violations;
};

Report check_tree(const std::filesystem::path& root, const Rules& rules);

}  // namespace vantu::layers
