#pragma once
// Assembles an application. The program fills it in this order: the web-content-termination handler, the plugins
// (their order is the order of set-up and of every plugin hook), the URI-scheme handlers, the menu builder, the
// menu-event handlers, the window-event handlers, the set-up hook and the invoke handler; then build() with the
// context and a backend.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "framework/app.hpp"
#include "framework/backend.hpp"
#include "framework/context.hpp"
#include "framework/events.hpp"
#include "framework/invoke.hpp"
#include "framework/menu.hpp"
#include "framework/plugin.hpp"
#include "framework/runtime.hpp"
#include "framework/scheme.hpp"
#include "framework/window.hpp"

namespace vantu::framework {

// Takes a page's call of an application command (after the capability check). true: the handler answers the
// call itself, now or later, exactly once; false: it did not know the name and left the call unanswered.
using InvokeHandler = std::function<bool(Invocation& call)>;
using SetupHook = std::function<Status(App& app)>;
using MenuBuilder = std::function<Result<Menu>(App& app)>;
using MenuEventHandler = std::function<void(App& app, const MenuEvent& event)>;
using WindowEventHandler = std::function<void(Window& window, WindowEvent& event)>;
using WebContentTerminatedHandler = std::function<void(Window& window)>;

class Builder {
 public:
  Builder() = default;

  Builder& on_web_content_terminated(WebContentTerminatedHandler handler);
  Builder& plugin(std::shared_ptr<Plugin> plugin);
  Builder& register_uri_scheme(std::string scheme, SchemeHandler handler);
  Builder& menu(MenuBuilder builder);
  Builder& on_menu_event(MenuEventHandler handler);
  Builder& on_window_event(WindowEventHandler handler);
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(InvokeHandler handler);

  // Framework defaults unless set: the runtime's thread counts and scheduler, the program's arguments.
  Builder& runtime(RuntimeOptions options);
  Builder& args(std::vector<std::string> args);

  const std::vector<std::shared_ptr<Plugin>>& plugins() const { return plugins_; }

  // Fails when two plugins share a name or a scheme name is taken twice (the app scheme included).
  Result<std::shared_ptr<App>> build(Context context, std::shared_ptr<Backend> backend);

 private:
  friend class detail::Core;
  WebContentTerminatedHandler web_content_terminated_;
  std::vector<std::shared_ptr<Plugin>> plugins_;
  std::vector<std::pair<std::string, SchemeHandler>> schemes_;
  MenuBuilder menu_builder_;
  std::vector<MenuEventHandler> menu_event_handlers_;
  std::vector<WindowEventHandler> window_event_handlers_;
  SetupHook setup_;
  InvokeHandler invoke_handler_;
  RuntimeOptions runtime_;
  std::vector<std::string> args_;
};

}  // namespace vantu::framework
