// Holds stand-ins: the console area's scheme will answer here.
#include "src/console/console.hpp"

#include <cstdlib>
#include <system_error>

#include "base/atomic_file.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "framework/app.hpp"
#include "src/app/state.hpp"
#include "src/config/capabilities.hpp"

namespace vantu::console {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::console";

std::string trim(std::string_view s) {
  const char* ws = " \t\r\n\f\v";
  auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

std::optional<std::string> dev_console_url(const state::Settings& settings) {
  std::string url;
  if (const char* env = std::getenv("VANTU_CONSOLE_URL"); env != nullptr) url = trim(env);
  if (url.empty() && settings.console_dev_url) url = trim(*settings.console_dev_url);
  if (url.empty()) return std::nullopt;
  return url;
}

std::optional<std::string> dev_console_url(const state::AppState& state) {
  if (const char* env = std::getenv("VANTU_CONSOLE_URL"); env != nullptr && !trim(env).empty()) return trim(env);
  return dev_console_url(state::settings_snapshot(state));
}

void track_dev_origin(framework::App& app) {
  auto origin = app.try_state<config::DevOrigin>();
  auto& state = app.state<state::AppState>();
  // The capability check's copy and the framework's list of our own origins (which pages get the page API).
  const auto apply = [&app, origin](const std::optional<std::string>& url) {
    if (origin) origin->set(url);
    if (auto st = app.set_development_origin(url); !st)
      log::warn(kTarget, "console development address has no origin: " + st.error().text());
  };
  apply(dev_console_url(state));
  state::observe_settings(state, [apply](const state::Settings& s) { apply(dev_console_url(s)); });
}

std::optional<std::filesystem::path> installed_dir(const std::filesystem::path& data_dir) {
  auto bytes = atomic_file::read(data_dir / "console" / "current.json");
  if (!bytes) return std::nullopt;
  auto doc = json::parse_document(*bytes);
  if (!doc) return std::nullopt;
  const auto& root = doc->root();
  if (!root.is_object()) return std::nullopt;
  auto it = root.find("dir");
  if (it == root.end() || !it->is_string()) return std::nullopt;
  // A plain folder name under console/versions: anything else could point the console anywhere on disk.
  const std::string dir = it->get<std::string>();
  const bool plain = !dir.empty() && dir != "." && dir != ".." &&
                     dir.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
  if (!plain) return std::nullopt;
  return data_dir / "console" / "versions" / dir;
}

bool is_available(const state::AppState& state) {
  if (dev_console_url(state)) return true;
  auto dir = installed_dir(state.data_dir);
  std::error_code ec;
  return dir && std::filesystem::is_directory(*dir, ec);
}

void handle_scheme_request(framework::App&, framework::SchemeRequest request, framework::SchemeResponder responder) {
  log::debug(kTarget, "scheme stand-in: not found", {{"url", request.url}});
  responder.respond(framework::SchemeResponse::text(404, "text/plain; charset=utf-8", "not found"));
}

}  // namespace vantu::console
