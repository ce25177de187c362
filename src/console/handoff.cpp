/*
 * Keeps one activity in step with a window's title and address. The sink does the platform's work,
 * while the record remembers what was last published, so each call can choose between withdrawing,
 * refreshing and replacing.
 */
#include "src/console/handoff.hpp"

#include "framework/app.hpp"
#include "src/console/web_url.hpp"

namespace vantu::handoff {

void publish(Handoff& state, platform::HandoffSink& sink, const std::string& title,
             const std::optional<std::string>& address) {
  if (!address) {
    if (state.current) sink.invalidate(*state.current);
    state.current.reset();
    state.published.reset();
    return;
  }
  if (state.current && address == state.published) {
    sink.set_title(*state.current, title);
    sink.become_current(*state.current);
    return;
  }
  if (auto url = weburl::parse(*address); !url || !url->has_host) return;
  const auto activity = sink.create(*address, title);
  sink.become_current(activity);
  // The old activity is copied before the record is overwritten, and is invalidated only after its
  // successor has become current.
  const auto replaced = state.current;
  state.published = *address;
  state.current = activity;
  if (replaced) sink.invalidate(*replaced);
}

// Does nothing when either the record or the sink is not registered.
void publish_activity(framework::App& app, const std::string& title, const std::optional<std::string>& address) {
  auto state = app.try_state<Handoff>();
  auto sink = app.try_state<platform::HandoffSink>();
  if (state && sink) publish(*state, *sink, title, address);
}

}  // namespace vantu::handoff
