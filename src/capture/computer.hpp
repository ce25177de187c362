#pragma once
// Managed state of the `computer` module (a minimal form until the module lands).

#include <mutex>

namespace vantu::computer {

// The computer-use session. Starts with none.
struct ComputerUse {
  std::mutex mu;
};

}  // namespace vantu::computer
