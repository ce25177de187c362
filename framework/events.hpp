#pragma once
// Events the framework hands to the application: window events, page loads, downloads, menu clicks, run events.

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framework/types.hpp"

namespace vantu::framework {

// ---- window events (to the window-event handlers and plugins, on the main thread) ----

struct WindowMoved {
  PhysicalPosition position;  // outer position
};
struct WindowResized {
  PhysicalSize size;  // inner size
};
struct WindowFocused {
  bool focused = false;
};
// The user or the application asked to close the window. A handler may keep it open.
struct WindowCloseRequested {
  bool prevented = false;
  void prevent_close() { prevented = true; }
};
struct WindowDestroyed {};
struct WindowScaleFactorChanged {
  double scale_factor = 1.0;
  PhysicalSize new_inner_size;
};
struct WindowDragDrop {
  enum class Kind { Enter, Over, Drop, Leave };
  Kind kind = Kind::Drop;
  std::vector<std::string> paths;  // files being dragged (Enter, Drop); empty for Over and Leave
  LogicalPosition position;
};
struct WindowThemeChanged {
  Theme theme = Theme::Light;
};
// The window went into or out of full screen, maximised or minimised (reported when one of the three changed).
struct WindowStateChanged {
  bool minimized = false;
  bool maximized = false;
  bool fullscreen = false;
};
// The window painted its first frame after its first page finished loading; once per window.
struct WindowFirstFrame {};

using WindowEvent = std::variant<WindowMoved, WindowResized, WindowFocused, WindowCloseRequested, WindowDestroyed,
                                 WindowScaleFactorChanged, WindowDragDrop, WindowThemeChanged, WindowFirstFrame,
                                 WindowStateChanged>;

// ---- web-view events (to the callbacks given in the window options) ----

struct PageLoadEvent {
  enum class Stage { Started, Finished };
  Stage stage = Stage::Started;
  std::string url;
};

// A download asked for by the page. On Requested the callback may change the destination and answer false to
// cancel; on Finished it learns the outcome (the answer is ignored).
struct DownloadEvent {
  enum class Stage { Requested, Finished };
  Stage stage = Stage::Requested;
  std::string url;
  std::string destination;  // a full file path; the backend proposes one on Requested
  bool success = false;     // Finished only
};

// ---- menus ----

struct MenuEvent {
  std::string id;
};

// ---- run events (to the run-event handler and plugins, on the main thread) ----

// The event loop runs and set-up is done.
struct RunReady {};
// The application is about to end. With no code (the last window went away, or a request without a code) a
// handler may keep it running; a request with a code always goes through.
struct RunExitRequested {
  std::optional<int> code;
  bool prevented = false;
  void prevent_exit() {
    if (!code) prevented = true;
  }
};
// The final exit: nothing can stop it now; the loop ends after the handlers return.
struct RunExit {
  int code = 0;
};
// The user asked the running application to show itself again (a launcher icon clicked).
struct RunReopen {
  bool has_visible_windows = false;
};

using RunEvent = std::variant<RunReady, RunExitRequested, RunExit, RunReopen>;

}  // namespace vantu::framework
