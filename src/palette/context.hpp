#pragma once
// Managed state of the `context` module (a minimal form until the module lands).

#include <mutex>

namespace vantu::context {

// The context slots of the palette surfaces. Start empty.
struct Contexts {
  std::mutex mu;
};

}  // namespace vantu::context
