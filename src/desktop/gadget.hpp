#pragma once
// Managed state of the `gadget` module (a minimal form until the module lands).

#include <mutex>

namespace vantu::gadget {

// The system-metrics sampler. Starts fresh, with nothing sampled.
struct Gadget {
  std::mutex mu;
};

}  // namespace vantu::gadget
