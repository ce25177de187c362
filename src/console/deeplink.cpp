/*
 * Routes opened links to the waiting sign-in, the palette or a console page. The two list entry
 * points check the whole list and then pass each link to handle_url, which tries the targets in a
 * fixed order and logs what fits none. Two targets go through ConsoleState: the sign-in's sender
 * is taken out under its lock, and a console path is left there as the pending route when no main
 * window exists.
 */
#include "src/console/deeplink.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>

#include "base/log.hpp"
#include "base/text.hpp"
#include "framework/app.hpp"
#include "src/config/url.hpp"
#include "src/console/console_state.hpp"
#include "src/console/windows.hpp"
#include "src/palette/palette.hpp"

namespace vantu::deeplink {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::deeplink";

// The test is on ASCII ranges, so a host with a dot, a percent sign or a non-ASCII letter is not
// taken as the first part of a console path.
bool host_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// A path that climbs out of the console, written plainly or with encoded dots.
bool climbs(std::string_view path) {
  std::string plain;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Decodes just "%2e" and "%2E", and needs two characters after the percent sign, so a cut-off
    // "%2" at the end is copied as it stands.
    if (path[i] == '%' && i + 2 < path.size() && path[i + 1] == '2' && (path[i + 2] == 'e' || path[i + 2] == 'E')) {
      plain += '.';
      i += 2;
    } else {
      plain += path[i];
    }
  }
  // Looks for ".." as a whole segment: "/agents/%2E./x" becomes "/agents/../x" and is refused,
  // while "/agents/..x" passes.
  return plain.find("/../") != std::string::npos || plain.ends_with("/..");
}

void ignore(std::string_view url) { log::warn(kTarget, "deep link ignored", {{"url", log::url(url)}}); }

}  // namespace

void on_open_urls(framework::App& app, const json::Value& payload) {
  if (!payload.is_array()) return;
  std::vector<std::string> urls;
  for (const auto& e : payload) {
    // Leaves before anything is opened, so one bad element also stops the good ones ahead of it.
    if (!e.is_string() || !config::is_absolute_url(e.get_ref<const std::string&>())) return;
    urls.push_back(e.get<std::string>());
  }
  open_urls(app, urls);
}

void open_urls(framework::App& app, const std::vector<std::string>& urls) {
  for (const auto& url : urls)
    if (!config::is_absolute_url(url)) return;
  // A separate loop after the check, so that no link has been acted on when a later one turns out
  // to be bad.
  for (const auto& url : urls) handle_url(app, url);
}

void handle_url(framework::App& app, const std::string& url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return ignore(url);
  std::string scheme(parsed->scheme());
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  // "vantu" is not a special scheme: its host is opaque, kept as written.
  const bool vantu = scheme == "vantu" && parsed->has_authority();
  const std::string_view host = vantu ? std::string_view(parsed->encoded_host()) : std::string_view();
  const std::string_view path = parsed->encoded_path();

  // 1. The sign-in callback: the waiting sign-in gets the whole link.
  if (vantu && host == "auth" && path == "/callback") {
    std::optional<one_shot::Sender<std::string>> sender;
    {
      auto& console = app.state<console::ConsoleState>();
      std::lock_guard lock(console.login_callback_mu);
      // Swapping empties the slot, so a second callback finds no sender and is logged as not
      // delivered. The send happens after the lock is released.
      sender.swap(console.login_callback);
    }
    const bool delivered = sender && sender->send(url);
    log::info(kTarget, "deep link login callback", {{"delivered", delivered}});
    windows::show_main_window(app);
    return;
  }

  // 2. The palette, with the first "q" as its query.
  if (vantu && host == "palette" && (path.empty() || path == "/")) {
    std::optional<std::string> query;
    if (parsed->has_query()) {
      // The pairs come decoded by form_pairs. The loop stops at the first "q", and a link without
      // one leaves the query unset rather than empty.
      for (auto& [name, value] : text::form_pairs(parsed->encoded_query())) {
        if (name == "q") {
          query = std::move(value);
          break;
        }
      }
    }
    palette::show_palette(app, std::nullopt, std::move(query));
    return;
  }

  // 3. A console path: "/" + host + path, with the query as written; the fragment is dropped.
  if (vantu && !host.empty() && host != "localhost" && host != "vantu.localhost" &&
      std::all_of(host.begin(), host.end(), host_char)) {
    std::string console_path = "/" + std::string(host) + std::string(path);
    if (!climbs(console_path)) {
      if (parsed->has_query()) console_path += "?" + std::string(parsed->encoded_query());
      open_in_console(app, console_path);
      return;
    }
  }

  // 4. Anything else.
  ignore(url);
}

void open_in_console(framework::App& app, const std::string& path) {
  // A path from a vantu://auth/… link is logged without its query.
  const bool sign_in = path == "/auth" || path.starts_with("/auth/") || path.starts_with("/auth?");
  // "/auth/other?x=1" is logged as "/auth/other"; "/authors?x=1" does not match the prefixes and
  // is logged whole.
  const std::string logged = sign_in ? path.substr(0, path.find('?')) : path;
  log::info(kTarget, "deep link opened in console", {{"path", logged}});
  if (app.get_window(windows::kMainLabel)) {
    windows::send_console_action(app, windows::action::Navigate{path});
    return;
  }
  {
    auto& console = app.state<console::ConsoleState>();
    std::lock_guard lock(console.pending_route_mu);
    // Set before the window is shown, because the route is taken once when the main window's start
    // address is worked out. A route still waiting is replaced, so the newest link wins.
    console.pending_route = path;
  }
  windows::show_main_window(app);
}

}  // namespace vantu::deeplink
