#pragma once
// Managed state of the `search` module (a minimal form until the module lands).

#include <mutex>

namespace vantu::search {

// The palette's search items. Starts as an empty list.
struct SearchIndex {
  std::mutex mu;
};

}  // namespace vantu::search
