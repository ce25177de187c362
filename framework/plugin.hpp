#pragma once
// Plugins extend the application: they set up at start (in the order they were added to the builder), may handle
// the page commands of their namespace ("plugin:<name>|<command>", after the capability check), and hear window
// creation, window events, page loads and run events. All hooks run on the main thread except on_command, which
// runs where the call arrived (the main thread) and may hand the responder to another thread.

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "framework/events.hpp"
#include "framework/invoke.hpp"

namespace vantu::framework {

class App;
class Window;

class Plugin {
 public:
  virtual ~Plugin() = default;

  // The namespace in command names and the key of its section in the context's plugin configuration:
  // "single-instance", "deep-link", "window-state", "dialog", "autostart", "notification", "global-shortcut",
  // "updater".
  virtual std::string_view name() const = 0;

  // Runs once when the application starts, before the application's set-up hook. config is the plugin's section
  // of the context (null when there is none). An error ends start-up.
  virtual Status setup(App& app, const Json& config) {
    (void)app;
    (void)config;
    return {};
  }

  // A page command "plugin:<name>|<command>" that passed the capability check. Answer through call.responder and
  // return true, or return false to have the framework reject it with "Command <full name> not found".
  virtual bool on_command(App& app, std::string_view command, Invocation& call) {
    (void)app;
    (void)command;
    (void)call;
    return false;
  }

  virtual void on_window_created(Window& window) { (void)window; }
  // Called after the application's window-event handlers.
  virtual void on_window_event(Window& window, const WindowEvent& event) {
    (void)window;
    (void)event;
  }
  virtual void on_page_load(Window& window, const PageLoadEvent& event) {
    (void)window;
    (void)event;
  }
  // Called before the application's run-event handler.
  virtual void on_run_event(App& app, RunEvent& event) {
    (void)app;
    (void)event;
  }
};

}  // namespace vantu::framework
