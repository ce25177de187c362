#pragma once
// Managed state of the `palette` module (a minimal form until the module lands).

#include <mutex>

namespace vantu::palette {

// The command palette's caches. Start empty.
struct Palette {
  std::mutex mu;
};

}  // namespace vantu::palette
