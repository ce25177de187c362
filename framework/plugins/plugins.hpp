#pragma once
// The plugin services as framework plugins, in the order the application adds them: single instance, deep links,
// window state, dialogs, launch at login, notifications, global shortcuts, updater. Each plugin owns its service and
// hands it to the application; none answers page commands (the application uses them from native code only).

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/app.hpp"
#include "framework/plugin.hpp"
#include "framework/plugins/autostart.hpp"
#include "framework/plugins/deep_link.hpp"
#include "framework/plugins/dialogs.hpp"
#include "framework/plugins/global_shortcuts.hpp"
#include "framework/plugins/notifications.hpp"
#include "framework/plugins/single_instance.hpp"
#include "framework/plugins/updater.hpp"
#include "framework/plugins/window_state.hpp"

namespace vantu::framework::plugins {

// The main-thread dispatcher of an application.
MainDispatcher main_dispatcher(App& app);

// A later launch hands its arguments and working folder to the first and its own start ends (exit status 0).
// In the first, each hand-over reaches the callback on the main thread, after the deep-link plugin (when present)
// has taken the links out of the arguments.
class SingleInstancePlugin final : public Plugin {
 public:
  using Callback = std::function<void(App& app, const std::vector<std::string>& args, const std::string& cwd)>;
  struct Options {
    std::filesystem::path dir;  // empty: SingleInstance::default_dir()
    std::string cwd;            // empty: the process's working folder
    // The primary's handle when the program claimed it itself before building the application (so that a later
    // launch is handed over before anything heavy starts); null: the plugin claims at setup.
    std::shared_ptr<std::unique_ptr<SingleInstance>> claimed;
  };
  // Asked on the listener's thread before a launch is answered: "" takes it, anything else is the reason the
  // launcher says (the launch still reaches the callback). Must be quick and safe off the main thread.
  using Vet = std::function<std::string(App& app, const std::vector<std::string>& args)>;

  explicit SingleInstancePlugin(Callback callback, Options options = {}, Vet vet = {});
  std::string_view name() const override { return "single-instance"; }
  Status setup(App& app, const Json& config) override;
  void on_run_event(App& app, RunEvent& event) override;

 private:
  Callback callback_;
  Options options_;
  Vet vet_;
  std::unique_ptr<SingleInstance> instance_;
};

// Links of the configured schemes ("deep-link": {"desktop": {"schemes": [...]}}, default "vantu"): those the
// application was opened with (links().current()) and those of later launches (listen()).
class DeepLinkPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "deep-link"; }
  Status setup(App& app, const Json& config) override;
  DeepLinks& links() { return *links_; }
  // The application's "deep-link://new-url" listener: each later link arrives as a JSON array of URL texts.
  void listen(std::function<void(const Json& urls)> listener);

 private:
  std::unique_ptr<DeepLinks> links_ = std::make_unique<DeepLinks>();
};

// Restores a window's saved state when it is created and records it as it moves and changes; writes the file
// when a window closes and when the application exits.
class WindowStatePlugin final : public Plugin {
 public:
  explicit WindowStatePlugin(WindowStateOptions options);
  std::string_view name() const override { return "window-state"; }
  Status setup(App& app, const Json& config) override;
  void on_window_created(Window& window) override;
  void on_window_event(Window& window, const WindowEvent& event) override;
  void on_run_event(App& app, RunEvent& event) override;
  WindowStateStore& store() { return store_; }

 private:
  void capture(Window& window);
  void save();
  WindowStateStore store_;
  App* app_ = nullptr;
};

class DialogPlugin final : public Plugin {
 public:
  // shower: null for the application's own dialogs (its backend).
  explicit DialogPlugin(std::shared_ptr<DialogShower> shower = nullptr) : shower_(std::move(shower)) {}
  std::string_view name() const override { return "dialog"; }
  Status setup(App& app, const Json& config) override;
  Dialogs& dialogs() { return *dialogs_; }

 private:
  std::shared_ptr<DialogShower> shower_;
  std::unique_ptr<Dialogs> dialogs_;
};

// Launch at login as a per-user autostart entry; the product name of the context names it unless given.
class AutostartPlugin final : public Plugin {
 public:
  explicit AutostartPlugin(AutostartOptions options = {}) : options_(std::move(options)) {}
  std::string_view name() const override { return "autostart"; }
  Status setup(App& app, const Json& config) override;
  LaunchAtLogin& launch_at_login() { return *login_; }

 private:
  AutostartOptions options_;
  std::unique_ptr<LaunchAtLogin> login_;
};

// Notifications over the session bus, connected on first use so that a missing bus never stops the start.
class NotificationPlugin final : public Plugin {
 public:
  using Factory = std::function<Result<std::unique_ptr<Notifications>>(MainDispatcher)>;
  explicit NotificationPlugin(Factory factory = {}) : factory_(std::move(factory)) {}
  std::string_view name() const override { return "notification"; }
  Status setup(App& app, const Json& config) override;
  // The service, connecting when not yet connected.
  Result<Notifications*> notifications();

 private:
  Factory factory_;
  App* app_ = nullptr;
  std::mutex mu_;
  std::unique_ptr<Notifications> service_;
};

// Global shortcuts whose presses and releases go to one handler on the main thread, through the mechanism this
// session offers (open_session_shortcuts). Without one the plugin still starts; every registration then answers
// why shortcuts are unavailable.
class GlobalShortcutPlugin final : public Plugin {
 public:
  using Handler = std::function<void(App& app, const Accelerator& chord, KeyState state)>;
  using Factory = std::function<Result<std::unique_ptr<GlobalShortcuts>>(MainDispatcher, GlobalShortcuts::Handler)>;
  explicit GlobalShortcutPlugin(Handler handler, Factory factory = {});
  std::string_view name() const override { return "global-shortcut"; }
  Status setup(App& app, const Json& config) override;
  void on_run_event(App& app, RunEvent& event) override;

  // `name` given: services that show or key entries use it, and activate(name->id) reaches the chord.
  Status register_shortcut(std::string_view chord, const std::optional<ShortcutName>& name = std::nullopt);
  Status unregister_shortcut(std::string_view chord);
  bool is_registered(std::string_view chord) const;
  void unregister_all();

  // A press of the chord registered under `id`, as a launch hands it over ("--shortcut palette"); false when no
  // chord is registered under it.
  bool activate(App& app, std::string_view id);
  // Whether a chord is registered under `id`; any thread.
  bool has_id(std::string_view id) const;
  // Whether key releases are reported (push-to-talk), and the mechanism's name ("none" without one).
  bool reports_releases() const { return service_ && service_->reports_releases(); }
  std::string_view kind() const { return service_ ? service_->kind() : std::string_view("none"); }

 private:
  Handler handler_;
  Factory factory_;
  std::unique_ptr<GlobalShortcuts> service_;
  std::string unavailable_;
  mutable std::mutex named_mu_;
  std::map<std::string, std::string, std::less<>> named_;  // id → chord text
};

// The self-update; its key and switch come from "updater" in the context ({"pubkey": "..."}).
class UpdaterPlugin final : public Plugin {
 public:
  // Builds the updater from the options the context gives; tests put a scripted one in its place.
  using Factory = std::function<std::unique_ptr<Updater>(UpdaterOptions)>;
  explicit UpdaterPlugin(Factory factory = {}) : factory_(std::move(factory)) {}

  std::string_view name() const override { return "updater"; }
  Status setup(App& app, const Json& config) override;
  Updater& updater() { return *updater_; }

 private:
  Factory factory_;
  std::unique_ptr<Updater> updater_ = std::make_unique<SignedUpdater>();
};

}  // namespace vantu::framework::plugins
