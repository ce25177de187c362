#pragma once
// Managed state of the `local` module (a minimal form until the module lands).

#include <mutex>

namespace vantu::local {

// Serialises every read-modify-write of the local-access files; holds no data.
struct LocalAccess {
  std::mutex lock;
};

}  // namespace vantu::local
