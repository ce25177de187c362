#pragma once
// Managed state of the `screens` module (a minimal form until the module lands).

#include <mutex>

namespace vantu::screens {

// The current screen-layout key and the saved window frames per layout.
struct Screens {
  std::mutex mu;
};

}  // namespace vantu::screens
