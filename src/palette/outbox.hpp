#pragma once
// Managed state of the `outbox` module (a minimal form until the module lands).

#include <mutex>

namespace vantu::outbox {

// Serialises the outbox file's read-modify-writes; its scheduler starts separately.
struct Outbox {
  std::mutex mu;
};

}  // namespace vantu::outbox
