#pragma once
// Managed state of the `local` module (a minimal form until the module lands).

#include <cstdint>
#include <mutex>

namespace vantu {
class Clock;
namespace framework {
class App;
}
}  // namespace vantu

namespace vantu::local {

// Now in whole seconds since the Unix epoch (0 when the clock reads earlier), on the application's clock.
std::int64_t now_secs(const Clock& clock);
std::int64_t now_secs(const framework::App& app);

// Serialises every read-modify-write of the local-access files; holds no data.
struct LocalAccess {
  std::mutex lock;
};

}  // namespace vantu::local
