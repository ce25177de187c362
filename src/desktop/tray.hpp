#pragma once
// Managed state of the `tray` module (a minimal form until the module lands).

#include <mutex>

namespace vantu::tray {

// The last feed of the status-bar menu. Starts with no feed received.
struct Tray {
  std::mutex mu;
};

}  // namespace vantu::tray
