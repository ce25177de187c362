#pragma once
// The application's own panel kinds: floating windows whose focus the application decides. Each kind maps to
// the framework's panel flags; the values a macOS panel class would use are kept beside them as data.

#include <cstdint>

#include "framework/window.hpp"

namespace vantu::panels {

enum class PanelKind : std::uint8_t {
  Palette,    // palette and gadget: may take focus, never the main window
  Call,       // call island: a click focuses it and still reaches the page
  Recording,  // recording indicator: never takes focus, clicks go through to what lies beneath
};

// What a macOS backend sets on the native panel (NSPanel subclass, style mask, level, collection behaviour).
struct MacPanelData {
  const char* class_name;
  bool can_become_key;
  bool can_become_main;
  bool key_on_left_click;        // a left mouse-down makes a non-key panel key, then the click is delivered
  std::uint32_t style_mask_add;  // non-activating panel
  bool floating;
  bool hides_on_deactivate;
  bool becomes_key_only_if_needed;
  bool ignores_mouse_events;
  std::int32_t level;
  std::uint32_t collection_behavior;
};

framework::PanelStyle style(PanelKind kind);
const MacPanelData& mac_data(PanelKind kind);

// Gives the window the kind's panel flags. Main thread only: elsewhere it logs a warning and does nothing.
// Answers whether the style was applied.
bool apply(framework::Window& window, PanelKind kind);

}  // namespace vantu::panels
