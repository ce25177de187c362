#pragma once
// Managed state of the `call` module (a minimal form until the module lands).

#include <mutex>

namespace vantu::call {

// The live call and the call island. Starts with no call.
struct Calls {
  std::mutex mu;
};

}  // namespace vantu::call
