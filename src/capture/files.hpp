#pragma once
// Managed state of the `files` module (a minimal form until the module lands).

#include <mutex>

namespace vantu::files {

// Files dropped onto console windows, reachable by token. Starts with none.
struct DroppedFiles {
  std::mutex mu;
};

}  // namespace vantu::files
