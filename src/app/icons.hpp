#pragma once
// Icons that a built-in page shows by file path through the scheme "vantu": the paths its owner allows, and the
// PNGs rendered so far. The palette and the gadget keep one each.

#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace vantu::icons {

// Each member has its own lock; no code holds both.
struct IconStore {
  std::mutex paths_mu;
  std::set<std::string, std::less<>> paths;

  std::mutex cache_mu;
  std::unordered_map<std::string, std::vector<std::uint8_t>> cache;
};

}  // namespace vantu::icons
