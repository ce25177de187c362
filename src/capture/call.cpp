// Holds stand-ins: the capture area's calls and call island will answer here.
#include "src/capture/call.hpp"

#include "base/log.hpp"
#include "framework/app.hpp"

namespace vantu::call {

namespace {
constexpr std::string_view kTarget = "vantu_desktop::call";
}

void schedule_drag_end(framework::App& app, std::uint64_t generation) {
  app.after(kDragSettle, [&app, generation] {
    auto calls = app.try_state<Calls>();
    if (!calls || calls->drag_generation.load() != generation) return;
    app.run_on_main([&app] { finish_drag(app); });
  });
}

void finish_drag(framework::App& app) {
  auto& calls = app.state<Calls>();
  if (!calls.dragging.exchange(false)) return;
  log::debug(kTarget, "drag end stand-in");
}

void show_island(framework::App&) { log::debug(kTarget, "call island stand-in"); }

void mark_lost(framework::App&) { log::debug(kTarget, "lost call stand-in"); }

}  // namespace vantu::call
