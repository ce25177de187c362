#pragma once
// The hand-off activity of the focused console window: at most one, its title kept current, replaced when the
// page changes and withdrawn when the page has no web address. Main thread only.

#include <optional>
#include <string>

#include "platform/handoff.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::handoff {

// Managed record; touched on the main thread only.
struct Handoff {
  std::optional<std::string> published;  // the web address of the current activity
  std::optional<platform::HandoffSink::Activity> current;
};

// No address: the activity goes. The same address: its title is updated and it becomes current again. A new
// valid address: a new activity replaces the old one. An address that is no valid URL changes nothing.
void publish(Handoff& state, platform::HandoffSink& sink, const std::string& title,
             const std::optional<std::string>& address);

// publish() with the application's record and sink. Main thread.
void publish_activity(framework::App& app, const std::string& title, const std::optional<std::string>& address);

}  // namespace vantu::handoff
