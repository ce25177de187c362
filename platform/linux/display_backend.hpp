#pragma once
// Which display GTK opens. Under a Wayland session windows go through XWayland: there they can be placed, kept
// above and moved between monitors, and the clipboard can be watched while another program has the focus, none of
// which a Wayland client may do. A GDK_BACKEND the user set is left alone.

#include <optional>
#include <string>

namespace vantu::platform {

struct SessionDisplays {
  std::optional<std::string> gdk_backend;      // GDK_BACKEND
  std::optional<std::string> session_type;     // XDG_SESSION_TYPE
  std::optional<std::string> wayland_display;  // WAYLAND_DISPLAY
  std::optional<std::string> x_display;        // DISPLAY
};

struct DisplayChoice {
  std::optional<std::string> only;  // the one backend GTK may open; none: GTK's own order
  std::string reason;
};

// Whether the desktop session is a Wayland one (XWayland's DISPLAY may be set as well).
bool wayland_session(const SessionDisplays& env);

// The choice for these variables (empty values count as unset).
DisplayChoice choose_display_backend(const SessionDisplays& env);

// The variables of this process.
SessionDisplays session_displays();

// Applies the choice for this process and logs it once. Must run before GTK opens a display; it changes no
// variable, so programs started from here open their own default backend.
DisplayChoice use_display_backend();

}  // namespace vantu::platform
