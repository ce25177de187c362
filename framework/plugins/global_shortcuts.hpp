#pragma once
// System-wide keyboard shortcuts. Key presses and releases of registered chords reach the handler on the
// main thread (releases matter for push-to-talk). A chord another program holds cannot be registered.

#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "framework/plugins/accelerator.hpp"
#include "framework/plugins/dispatch.hpp"

namespace vantu::framework::plugins {

enum class KeyState { Pressed, Released };

class GlobalShortcuts {
 public:
  using Handler = std::function<void(const Accelerator& chord, KeyState state)>;
  virtual ~GlobalShortcuts() = default;

  virtual Status register_shortcut(const Accelerator& chord) = 0;
  virtual Status unregister_shortcut(const Accelerator& chord) = 0;
  virtual void unregister_all() = 0;
  virtual bool is_registered(const Accelerator& chord) const = 0;

  // The same with the chord as text.
  Status register_shortcut(std::string_view text);
  Status unregister_shortcut(std::string_view text);
};

// Key grabs on the X11 root window, read by a thread of their own on a separate X connection.
class X11GlobalShortcuts final : public GlobalShortcuts {
 public:
  // The X server time of a chord's key press; a window the chord brings forward is presented with it.
  using UserTimeSink = std::function<void(std::uint32_t time)>;
  // `display` null: $DISPLAY. `user_time` hears each press's time on the main thread just before `handler`.
  static Result<std::unique_ptr<X11GlobalShortcuts>> open(MainDispatcher dispatch, Handler handler,
                                                           const char* display = nullptr,
                                                           UserTimeSink user_time = {});
  ~X11GlobalShortcuts() override;

  using GlobalShortcuts::register_shortcut;
  using GlobalShortcuts::unregister_shortcut;
  Status register_shortcut(const Accelerator& chord) override;
  Status unregister_shortcut(const Accelerator& chord) override;
  void unregister_all() override;
  bool is_registered(const Accelerator& chord) const override;

  struct Impl;

 private:
  explicit X11GlobalShortcuts(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantu::framework::plugins
