#pragma once
// Whether the console can load and, when it cannot, why: the cause the connection page shows. Without a
// development console, a reachable service with no bundle installed yet gets the bundle installed on the way.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "src/app/http_client.hpp"

namespace vantu::framework {
class App;
}
namespace vantu::state {
struct AppState;
}

namespace vantu::connection {

// In this order everywhere: the index is the cause's number.
enum class OfflineCause : std::uint8_t { Offline, Server, Console, Missing };
// "offline", "server", "console", "missing".
std::string_view cause_name(OfflineCause cause);

// One GET with 4 s for the whole request, redirects not followed: true when any response arrives.
inline constexpr std::chrono::seconds kProbeTimeout{4};
bool probe(const http::Client& client, const std::string& url);

// None when the console can load, else the cause. At most three probes, one after another; may install the
// bundle, so it blocks: call it on the blocking pool.
std::optional<OfflineCause> check(const state::AppState& state);

// Checks a development console once and shows the connection page in `main` when it cannot be reached.
void watch_task(framework::App& app);

}  // namespace vantu::connection
