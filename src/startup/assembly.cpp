/*
 * Registers the program's plugins, handlers and set-up hook on a builder, then turns the loaded
 * configuration into the framework's context. The merged command table and the development address
 * are created during assembling and held by the callbacks through shared pointers, so they outlive
 * the call. The returned Assembled has to go on to framework_context, because the capability check
 * must read the same address object that the set-up hook gives the app.
 */
#include "src/startup/assembly.hpp"

#include "base/paths.hpp"
#include "src/capture/module.hpp"
#include "src/config/assets.hpp"
#include "src/config/url.hpp"
#include "src/console/module.hpp"
#include "src/desktop/menu.hpp"
#include "src/desktop/module.hpp"
#include "src/desktop/shortcuts.hpp"
#include "src/palette/launcher.hpp"
#include "src/palette/module.hpp"
#include "src/startup/run_events.hpp"
#include "src/startup/window_events.hpp"

namespace vantu::main {

namespace plugins = framework::plugins;

Result<commands::CommandTable> merged_commands() {
  return commands::CommandTable::merge(
      {console::commands(), palette::commands(), launcher::commands(), capture::commands(), desktop::commands()});
}

Assembled assemble(framework::Builder& b, Options options) {
  Assembled assembled{std::make_shared<config::DevOrigin>()};
  // Holds the merge result, table or error, once for both the set-up hook and the invoke handler;
  // a failed merge is not reported here but when the hook runs.
  auto table = std::make_shared<Result<commands::CommandTable>>(merged_commands());
  b.on_web_content_terminated(reload_on_web_process_exit);

  b.plugin(std::make_shared<plugins::SingleInstancePlugin>(
      on_second_instance, options.single_instance, [](framework::App& app, const std::vector<std::string>& args) {
        return shortcuts::launch_shortcut_refusal(&app, args);
      }));
  b.plugin(std::make_shared<plugins::DeepLinkPlugin>());
  plugins::WindowStateOptions window_state;
  window_state.file = paths::config_dir() / std::string(plugins::kWindowStateFileName);
  window_state.denylist = window_state_denylist();
  window_state.keep = keep_window_state;
  window_state.flags = plugins::kStateAll;
  b.plugin(std::make_shared<plugins::WindowStatePlugin>(std::move(window_state)));
  b.plugin(std::make_shared<plugins::DialogPlugin>(options.dialogs));
  b.plugin(std::make_shared<plugins::AutostartPlugin>(options.autostart));
  b.plugin(std::make_shared<plugins::NotificationPlugin>(options.notifications));
  b.plugin(std::make_shared<plugins::GlobalShortcutPlugin>(shortcuts::handle_shortcut, options.global_shortcuts));
  b.plugin(std::make_shared<plugins::UpdaterPlugin>(options.updater));

  b.register_uri_scheme("vantu", serve_scheme_request);
  b.menu([](framework::App& app) { return menu::build_app_menu(app); });
  b.on_menu_event([](framework::App& app, const framework::MenuEvent& e) { menu::handle_menu_event(app, e); });
  b.on_window_event(on_window_event);
  // The services move into the hook here, so nothing below may read options.services.
  b.setup([services = std::move(options.services), table, dev = assembled.dev_origin](framework::App& app) -> Status {
    // A failed merge ends set-up before the address is managed or a service installed.
    if (!*table) return table->error();
    app.manage(dev);
    install_services(app, services);
    return setup(app);
  });
  // The left operand guards the dereference: after a failed merge the handler returns false and
  // never reaches dispatch.
  b.invoke_handler(
      [table](framework::Invocation& call) { return *table && commands::dispatch((*table)->entries(), call); });
  return assembled;
}

framework::Context framework_context(const config::AppContext& context, const Assembled& assembled) {
  framework::Context fc;
  fc.product_name = context.config.product_name;
  fc.identifier = context.config.identifier;
  fc.version = config::to_string(context.package.version);
  fc.inject_page_api = context.config.app.global_api_in_pages;
  for (auto s : context.page_scripts.scripts) fc.page_scripts.emplace_back(s);
  fc.transparent_webviews = context.config.app.transparent_webviews;
  for (const auto& [name, value] : context.config.plugins) fc.plugin_config.emplace(name, value);
  // The check owns its own copy of the capabilities, so it does not depend on how long the context
  // record lives.
  auto set = std::make_shared<const config::CapabilitySet>(context.authority.capabilities);
  fc.capability_check = config::capability_check(std::move(set), assembled.dev_origin);
  // Without assets the hook stays unset; otherwise the closure keeps its own handle and looks
  // files up by the path taken from the request's URL.
  if (auto assets = context.assets) {
    fc.app_assets = [assets](const framework::SchemeRequest& request) -> std::optional<framework::SchemeResponse> {
      auto answer = assets::serve(*assets, config::url_path(request.url));
      framework::SchemeResponse r;
      r.status = static_cast<std::uint16_t>(answer.status);
      r.headers = std::move(answer.headers);
      r.body = std::move(answer.body);
      return r;
    };
  }
  return fc;
}

}  // namespace vantu::main
