#pragma once
// System-wide keyboard shortcuts, by session: key grabs on an X11 display; on a Wayland session the desktop's own
// service (KDE's kglobalaccel on the session bus, GNOME's custom keybindings in GSettings). Key presses, and where
// the service reports them releases (push-to-talk needs them), reach the handler on the main thread. A chord
// another program holds cannot be registered.

#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "framework/plugins/accelerator.hpp"
#include "framework/plugins/dispatch.hpp"

namespace vantu::framework::plugins {

enum class KeyState { Pressed, Released };

// What a chord does, for services that show or key their entries by it: a short id ("palette") and a name for
// people ("명령 창").
struct ShortcutName {
  std::string id;
  std::string name;
};

// A chord as an id of letters, digits and "-" ("Control+Alt+Escape" → "control-alt-escape").
std::string chord_id(const Accelerator& chord);

class GlobalShortcuts {
 public:
  using Handler = std::function<void(const Accelerator& chord, KeyState state)>;
  virtual ~GlobalShortcuts() = default;

  virtual Status register_shortcut(const Accelerator& chord) = 0;
  // The same with the chord's name; services that do not show names ignore it.
  virtual Status register_named(const Accelerator& chord, const ShortcutName&) { return register_shortcut(chord); }
  // Whether key releases are reported (false: presses only).
  virtual bool reports_releases() const { return true; }
  // Which mechanism this is, for the log ("x11", "kglobalaccel", "gnome-custom-keybindings").
  virtual std::string_view kind() const { return "x11"; }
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
                                                          const char* display = nullptr, UserTimeSink user_time = {});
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

// KDE's global shortcut service (org.kde.kglobalaccel on the session bus): one component "vantu" with one action
// per chord. It refuses a chord another component holds; the answer names that component.
class KGlobalAccelShortcuts final : public GlobalShortcuts {
 public:
  // Fails when the service is not on the session bus. `user_time` hears each press's time (0 when the service
  // gave none) on the main thread just before `handler`.
  static Result<std::unique_ptr<KGlobalAccelShortcuts>> open(MainDispatcher dispatch, Handler handler,
                                                             X11GlobalShortcuts::UserTimeSink user_time = {});
  ~KGlobalAccelShortcuts() override;

  using GlobalShortcuts::register_shortcut;
  using GlobalShortcuts::unregister_shortcut;
  Status register_shortcut(const Accelerator& chord) override;
  Status register_named(const Accelerator& chord, const ShortcutName& name) override;
  Status unregister_shortcut(const Accelerator& chord) override;
  void unregister_all() override;
  bool is_registered(const Accelerator& chord) const override;
  std::string_view kind() const override { return "kglobalaccel"; }

  struct Impl;

 private:
  explicit KGlobalAccelShortcuts(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// GNOME's custom keybindings (org.gnome.settings-daemon.plugins.media-keys custom-keybindings), run by its
// media-keys daemon: one entry per chord under the application's own GSettings path, named "vantu: <name>", whose
// command starts the program with "--shortcut <id>"; that launch hands the action to the running instance. Entries
// stay when the program ends (the chord then starts it) and go when their chord is unregistered. Presses only.
class GnomeCustomKeybindings final : public GlobalShortcuts {
 public:
  struct Options {
    std::string program;     // the executable the entries start; empty: this process's
    std::string schema_dir;  // compiled schemas to use instead of the system's (tests)
  };
  // Fails when the media-keys schema is not installed. Takes back every entry of ours a previous run left.
  static Result<std::unique_ptr<GnomeCustomKeybindings>> open(Options options = {});
  // Takes every entry of ours out of the user's custom keybindings, for a session that uses another mechanism;
  // answers how many there were (0 without the schema).
  static std::size_t remove_all_entries(const Options& options = {});
  ~GnomeCustomKeybindings() override;

  using GlobalShortcuts::register_shortcut;
  using GlobalShortcuts::unregister_shortcut;
  Status register_shortcut(const Accelerator& chord) override;
  Status register_named(const Accelerator& chord, const ShortcutName& name) override;
  Status unregister_shortcut(const Accelerator& chord) override;
  void unregister_all() override;
  bool is_registered(const Accelerator& chord) const override;
  bool reports_releases() const override { return false; }
  std::string_view kind() const override { return "gnome-custom-keybindings"; }

  struct Impl;

 private:
  explicit GnomeCustomKeybindings(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The GSettings path under which the custom keybindings live, one folder per id.
inline constexpr std::string_view kKeybindingPath = "/io/vantu/desktop/keybindings/";
// The command line a custom keybinding runs for the action `id`: `program` (quoted for a shell) with the action.
std::string keybinding_command(const std::string& program, std::string_view id);
// The GTK accelerator of a chord ("<Control><Alt>space"), as GNOME's keybindings store it; empty for a key X11
// has no keysym for.
std::string gtk_accelerator(const Accelerator& chord);

// Which mechanism this session offers: "x11" for an X11 session, "kglobalaccel" or "gnome-custom-keybindings" on
// a Wayland session where that service is there, else none with the reason (in the user's words).
// `user_time` receives the time of each key press (the X server time of a grabbed key; kglobalaccel's timestamp,
// 0 when it gives none), to present windows with it.
Result<std::unique_ptr<GlobalShortcuts>> open_session_shortcuts(MainDispatcher dispatch,
                                                                GlobalShortcuts::Handler handler,
                                                                X11GlobalShortcuts::UserTimeSink user_time = {});

}  // namespace vantu::framework::plugins
