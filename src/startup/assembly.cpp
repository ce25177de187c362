#include "src/startup/assembly.hpp"

#include "base/paths.hpp"
#include "src/commands/dispatcher.hpp"
#include "src/config/assets.hpp"
#include "src/console/console.hpp"
#include "src/desktop/menu.hpp"
#include "src/desktop/shortcuts.hpp"
#include "src/startup/run_events.hpp"
#include "src/startup/state.hpp"
#include "src/startup/window_events.hpp"

namespace vantu::main {

namespace plugins = framework::plugins;

namespace {

// The path of a URL with its query and fragment ("vantu-app://localhost/assets/a.js?v=1" gives
// "/assets/a.js?v=1"); the asset table ignores what follows the path.
std::string_view url_path(std::string_view url) {
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return url;
  std::string_view rest = url.substr(scheme + 3);
  auto start = rest.find_first_of("/?#");
  return start == std::string_view::npos ? std::string_view() : rest.substr(start);
}

}  // namespace

void assemble(framework::Builder& b, Options options) {
  b.on_web_content_terminated(reload_on_web_process_exit);

  b.plugin(std::make_shared<plugins::SingleInstancePlugin>(on_second_instance, options.single_instance));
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
  b.plugin(std::make_shared<plugins::UpdaterPlugin>());

  b.register_uri_scheme("vantu", serve_scheme_request);
  b.menu([](framework::App& app) { return menu::build_app_menu(app); });
  b.on_menu_event([](framework::App& app, const framework::MenuEvent& e) { menu::handle_menu_event(app, e); });
  b.on_window_event(on_window_event);
  b.setup([services = std::move(options.services)](framework::App& app) -> Status {
    install_services(app, services);
    return setup(app);
  });
  b.invoke_handler([](framework::Invocation& call) { return invoke_handler(call); });
}

framework::Context framework_context(const config::AppContext& context, AppSlot app) {
  framework::Context fc;
  fc.product_name = context.config.product_name;
  fc.identifier = context.config.identifier;
  fc.version = config::to_string(context.package.version);
  fc.inject_page_api = context.config.app.global_api_in_pages;
  for (auto s : context.page_scripts.scripts) fc.page_scripts.emplace_back(s);
  fc.transparent_webviews = context.config.app.transparent_webviews;
  for (const auto& [name, value] : context.config.plugins) fc.plugin_config.emplace(name, value);
  auto set = std::make_shared<const config::CapabilitySet>(context.authority.capabilities);
  fc.capability_check = config::capability_check(std::move(set), [app]() -> std::optional<std::string> {
    framework::App* a = app ? app->load() : nullptr;
    if (a == nullptr) return std::nullopt;
    auto st = a->try_state<state::AppState>();
    if (!st) return std::nullopt;
    return console::dev_console_url(*st);
  });
  if (auto assets = context.assets) {
    fc.app_assets = [assets](const framework::SchemeRequest& request) -> std::optional<framework::SchemeResponse> {
      auto answer = assets::serve(*assets, url_path(request.url));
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
