#pragma once
// Managed state of the `app_update` module (a minimal form until the module lands).

#include <mutex>

namespace vantu::app_update {

// The self-update's state: the downloaded update, the last error and whether a check or install runs.
// Starts with no downloaded update, no last error, idle.
struct AppUpdate {
  std::mutex mu;
};

}  // namespace vantu::app_update
