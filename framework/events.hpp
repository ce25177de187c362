#pragma once
// Events the framework hands to the application: window events, page loads, downloads, menu clicks, run events.

#include <cstdint>
#include <functional>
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
// The window painted its first frame once its first page had drawn content (its first contentful paint); once per
// window.
struct WindowFirstFrame {};

using WindowEvent =
    std::variant<WindowMoved, WindowResized, WindowFocused, WindowCloseRequested, WindowDestroyed,
                 WindowScaleFactorChanged, WindowDragDrop, WindowThemeChanged, WindowFirstFrame, WindowStateChanged>;

// ---- web-view events (to the callbacks given in the window options) ----

struct PageLoadEvent {
  enum class Stage { Started, Finished };
  Stage stage = Stage::Started;
  std::string url;
};

// The destination of a download decided after its callback returned: called once, from any thread, with a full
// file path, or with none to cancel. When every copy is dropped uncalled the download is cancelled.
using DownloadAnswer = std::function<void(std::optional<std::string> destination)>;

// A download asked for by the page. On Requested the callback may change the destination and answer false to
// cancel, or call defer() and decide later through the answer it gives (a save dialog, say): the download then
// waits and the page does not, and the callback's own answer is ignored. On Finished it learns the outcome (the
// answer is ignored).
struct DownloadEvent {
  enum class Stage { Requested, Finished };
  Stage stage = Stage::Requested;
  std::uint64_t id = 0;  // one per download, the same on both stages; 0 when the backend has none
  std::string url;
  std::string suggested_name;             // Requested: the name the page or the server gave, as given
  std::string destination;                // a full file path; the backend proposes one on Requested
  bool success = false;                   // Finished only
  std::function<DownloadAnswer()> defer;  // Requested only, and only while the callback runs
};

// An answer that calls `settle` exactly once: with the first answer given, or with none once the last copy is
// dropped unanswered. For backends.
DownloadAnswer make_download_answer(std::function<void(std::optional<std::string>)> settle);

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
