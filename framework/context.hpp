#pragma once
// What the application hands the framework at build time: its identity, the capability check, the page scripts,
// the plugin configuration and the source of the app-scheme pages. The application fills it from its own
// compiled-in context record; the framework keeps it read-only for the life of the application.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/invoke.hpp"
#include "framework/scheme.hpp"

namespace vantu::framework {

// Decides one page call: the calling window's label, the page's URL and the full command name (a bare host
// command name, or "plugin:<namespace>|<command>"). true lets the call on.
using CapabilityCheck = std::function<bool(std::string_view label, std::string_view url, std::string_view command)>;

// Serves one request of the app scheme (kAppScheme); nothing when no page matches (the framework answers 404).
using AppAssetSource = std::function<std::optional<SchemeResponse>(const SchemeRequest&)>;

struct Context {
  std::string product_name;  // "vantu"
  std::string identifier;    // "io.vantu.desktop"; also the name of the windows' icon in the desktop's icon theme
  std::string version;       // "0.1.0"

  // Without a check every call is refused: a missing check must never open the bridge.
  CapabilityCheck capability_check;

  // Injected into every page, in order, at document start in the top frame (page_api::global_scripts() gives
  // the framework's own). Empty with inject_page_api set means the framework's own scripts.
  bool inject_page_api = true;
  std::vector<std::string> page_scripts;

  // Web views of transparent windows draw no background.
  bool transparent_webviews = true;

  // Plugin name to its configuration ("deep-link": {"desktop": {"schemes": ["vantu"]}}).
  std::map<std::string, Json, std::less<>> plugin_config;

  AppAssetSource app_assets;
};

}  // namespace vantu::framework
