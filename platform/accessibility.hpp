#pragma once
// Reading other applications: whether this program may (and so may also post key chords to them), the text
// selected in the one the user works in, and the paste chord posted to it. The program asks the X display and the
// accessibility bus; tests use a fake.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vantu::platform {

class Accessibility {
 public:
  virtual ~Accessibility() = default;
  // Whether other applications may be read and sent key chords. There is no prompt to raise on this desktop.
  virtual bool trusted() = 0;
  // The text selected in the focused element of the active window ("" when it selects nothing); where that element
  // cannot be read, the desktop's primary selection; none when neither gives any.
  virtual std::optional<std::string> selected_text() = 0;
  // Posts the desktop's paste chord, Control+V, to the focused window: key down, 12 ms, key up, 12 ms. Blocks for
  // those 24 ms. False when no key could be posted.
  virtual bool post_paste() = 0;
  // Whether posted keys reach every program. Under a Wayland session they reach only the X11 programs (those
  // running on XWayland): the window in front must be one of them.
  virtual bool keys_reach_every_program() { return true; }
};

// The rule above: what the focused element answered (none: it could not be read) wins, even when empty; only
// without it is the primary selection asked.
std::optional<std::string> choose_selection(std::optional<std::string> focused,
                                            const std::function<std::optional<std::string>()>& primary);

// Nothing may be read.
class NoAccessibility final : public Accessibility {
 public:
  bool trusted() override { return false; }
  std::optional<std::string> selected_text() override { return std::nullopt; }
  bool post_paste() override { return false; }
};

// The X display (XTEST for trust and keys, PRIMARY) and the AT-SPI bus (the focused element).
std::shared_ptr<Accessibility> linux_accessibility();

}  // namespace vantu::platform
