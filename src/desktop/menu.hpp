#pragma once
// Managed state of the `menu` module (a minimal form until the module lands).

#include <mutex>

namespace vantu::menu {

// The console's zoom factor.
struct Zoom {
  std::mutex mu;
  double factor = 1.0;
};

}  // namespace vantu::menu
