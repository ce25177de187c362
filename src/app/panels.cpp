/*
 * Turns a panel kind into the framework's window flags and, separately, into a fixed record of
 * macOS values. Applying a kind uses only the flags; the macOS record is just handed out. A new
 * kind needs a case in each switch here, or it gets the palette's record and the default focus and
 * click flags.
 */
#include "src/app/panels.hpp"

#include "base/log.hpp"
#include "framework/app.hpp"

namespace vantu::panels {

namespace {

// The values are positional, so they must follow the field order of MacPanelData.
constexpr MacPanelData kPalette{"VantuPalettePanel", true, false, false, 0x80, true, false, false, false, 101, 0x109};
constexpr MacPanelData kCall{"VantuCallPanel", true, false, true, 0x80, true, false, true, false, 101, 337};
constexpr MacPanelData kRecording{"VantuRecordingPanel", false, false, false, 0x80, true, false, false, true, 101, 337};

const char* warning(PanelKind kind) {
  switch (kind) {
    case PanelKind::Call: return "call panel: not on the main thread";
    case PanelKind::Recording: return "recording panel: not on the main thread";
    case PanelKind::Palette: break;
  }
  return "panel: not on the main thread";
}

}  // namespace

framework::PanelStyle style(PanelKind kind) {
  framework::PanelStyle s;
  s.keep_above = true;
  s.sticky = true;
  s.skip_taskbar_and_pager = true;
  s.utility_hint = true;
  switch (kind) {
    case PanelKind::Palette:
    case PanelKind::Call:
      s.accept_focus = true;
      s.click_through = false;
      break;
    case PanelKind::Recording:
      s.accept_focus = false;
      s.click_through = true;
      break;
  }
  return s;
}

// The reference points to a constant with static storage, so callers may keep it.
const MacPanelData& mac_data(PanelKind kind) {
  switch (kind) {
    case PanelKind::Call: return kCall;
    case PanelKind::Recording: return kRecording;
    case PanelKind::Palette: break;
  }
  return kPalette;
}

bool apply(framework::Window& window, PanelKind kind) {
  // The thread is checked before the window's style is touched.
  if (!window.app().is_main_thread()) {
    log::warn("vantu_desktop::panels", warning(kind), {{"label", window.label()}});
    return false;
  }
  // Only success or failure is passed on; the cause of a failed style change is dropped here.
  return static_cast<bool>(window.set_panel_style(style(kind)));
}

}  // namespace vantu::panels
