/*
 * Reads the display variables of the session and decides from them whether to ask for the x11
 * backend, giving the reason in words with either answer.
 */
#include "platform/linux/display_backend.hpp"

#include <cstdlib>

namespace vantu::platform {
namespace {

// An empty variable counts as unset.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

bool set(const std::optional<std::string>& value) { return value && !value->empty(); }

}  // namespace

bool wayland_session(const SessionDisplays& env) {
  return (env.session_type && *env.session_type == "wayland") || set(env.wayland_display);
}

DisplayChoice choose_display_backend(const SessionDisplays& env) {
  // Tested first, so a backend chosen in the environment wins even in a Wayland session; x11 is
  // named only once DISPLAY is known to be set.
  if (set(env.gdk_backend)) return {std::nullopt, "GDK_BACKEND is set to " + *env.gdk_backend};
  if (!wayland_session(env)) return {std::nullopt, "not a Wayland session"};
  if (!set(env.x_display)) return {std::nullopt, "Wayland session without XWayland (DISPLAY is not set)"};
  return {std::string("x11"), "Wayland session: XWayland places windows and sees every copy"};
}

SessionDisplays session_displays() {
  return {variable("GDK_BACKEND"), variable("XDG_SESSION_TYPE"), variable("WAYLAND_DISPLAY"), variable("DISPLAY")};
}

}  // namespace vantu::platform
