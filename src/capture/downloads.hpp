#pragma once
// Managed state of the `downloads` module (a minimal form until the module lands).

#include <mutex>

namespace vantu::downloads {

// Downloads from console windows in progress. Starts empty.
struct Downloads {
  std::mutex mu;
};

}  // namespace vantu::downloads
