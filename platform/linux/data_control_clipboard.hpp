#pragma once
// The Wayland clipboard of the session, written through the compositor's data-control protocol
// (zwlr_data_control_manager_v1), for a program whose windows live on Xwayland: some compositors (KWin) carry an
// X11 copy over to their Wayland programs only while an X11 window is active, so a copy made while none of ours is
// (a picked colour, a recognised text) would never reach them. The text is offered until another program copies.

#include <memory>
#include <string>

#include "base/error.hpp"

namespace vantu::platform::wayland {

class DataControlClipboard {
 public:
  // None when there is no Wayland display, or its compositor offers no data control.
  static std::shared_ptr<DataControlClipboard> open();
  ~DataControlClipboard();
  DataControlClipboard(const DataControlClipboard&) = delete;
  DataControlClipboard& operator=(const DataControlClipboard&) = delete;

  // Makes the text the clipboard's content; any thread.
  Status write_text(std::string text);

  struct Impl;

 private:
  explicit DataControlClipboard(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantu::platform::wayland
