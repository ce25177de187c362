/*
 * Gathers the parts of an application and turns them into an App. The setters move their argument
 * in and return the builder so that calls chain, and they check nothing. build() does the
 * checking, then moves the whole builder into a Core and joins App, Core and backend, so one
 * builder makes one application.
 */
#include "framework/builder.hpp"

#include <set>

#include "framework/core.hpp"

namespace vantu::framework {

// A second call replaces the handler, as in the other setters that assign. Plugins, schemes and
// the menu-event and window-event handlers add up instead.
Builder& Builder::on_web_content_terminated(WebContentTerminatedHandler handler) {
  web_content_terminated_ = std::move(handler);
  return *this;
}

Builder& Builder::plugin(std::shared_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::register_uri_scheme(std::string scheme, SchemeHandler handler) {
  schemes_.emplace_back(std::move(scheme), std::move(handler));
  return *this;
}

Builder& Builder::menu(MenuBuilder builder) {
  menu_builder_ = std::move(builder);
  return *this;
}

Builder& Builder::on_menu_event(MenuEventHandler handler) {
  menu_event_handlers_.push_back(std::move(handler));
  return *this;
}

Builder& Builder::on_window_event(WindowEventHandler handler) {
  window_event_handlers_.push_back(std::move(handler));
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  invoke_handler_ = std::move(handler);
  return *this;
}

Builder& Builder::runtime(RuntimeOptions options) {
  runtime_ = std::move(options);
  return *this;
}

Builder& Builder::args(std::vector<std::string> args) {
  args_ = std::move(args);
  return *this;
}

Result<std::shared_ptr<App>> Builder::build(Context context, std::shared_ptr<Backend> backend) {
  if (!backend) return Error("no backend");
  std::set<std::string, std::less<>> names;
  for (const auto& p : plugins_) {
    if (!p) return Error("a plugin is missing");
    if (p->name().empty()) return Error("a plugin has no name");
    if (!names.emplace(p->name()).second) return Error("plugin " + std::string(p->name()) + " added twice");
  }
  // The app scheme is seeded, so registering it again fails like any other duplicate.
  std::set<std::string, std::less<>> schemes{std::string(kAppScheme)};
  for (const auto& [name, handler] : schemes_) {
    if (name.empty() || !handler) return Error("a URI scheme needs a name and a handler");
    if (!schemes.insert(name).second) return Error("URI scheme " + name + " registered twice");
  }
  // The checks come before this move, so a refused build leaves the builder's parts in place.
  auto core = std::make_shared<detail::Core>(std::move(*this), std::move(context), std::move(backend));
  std::shared_ptr<App> app(new App(core));
  // The core needs its App pointer before attach(), because backend callbacks pass *app_ to
  // handlers.
  core->set_app(app.get());
  core->backend().attach(*core);
  core->publish_page_origins();
  return app;
}

}  // namespace vantu::framework
