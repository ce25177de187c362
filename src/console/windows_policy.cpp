// The console windows' web-view policy: what they load, where other links go, and a console that signed out.
#include <mutex>

#include "base/log.hpp"
#include "framework/app.hpp"
#include "framework/context.hpp"
#include "platform/opener.hpp"
#include "src/app/state.hpp"
#include "src/capture/downloads.hpp"
#include "src/console/auth.hpp"
#include "src/console/console.hpp"
#include "src/console/console_state.hpp"
#include "src/console/deeplink.hpp"
#include "src/console/hosts.hpp"
#include "src/console/titlebar.hpp"
#include "src/console/windows.hpp"

namespace vantu::windows {

namespace {

constexpr std::string_view kTarget = "vantu_desktop::windows";
constexpr std::uint8_t kBackground[4] = {20, 20, 22, 255};

bool is_identity(const ConsolePolicy& policy, const weburl::Url& url) {
  return policy.identity && weburl::same_origin(*policy.identity, url);
}

// The offline page is ours whatever the console's origin: the connection check shows it in the console's place.
bool is_connection_page(const weburl::Url& url) {
  return url.scheme == "vantu" && url.host == "localhost" && url.path == "/__vantu/offline";
}

}  // namespace

bool same_origin(std::string_view a, std::string_view b) {
  auto x = weburl::parse(a);
  auto y = weburl::parse(b);
  return x && y && weburl::same_origin(*x, *y);
}

Navigation decide_navigation(const ConsolePolicy& policy, const weburl::Url& url) {
  if (url.scheme == "about") return Navigation::Allow;
  if (policy.console && weburl::same_origin(*policy.console, url)) return Navigation::Allow;
  if (is_connection_page(url)) return Navigation::Allow;
  if (url.scheme == "vantu") return Navigation::DeepLink;
  if (is_identity(policy, url)) return Navigation::SignedOut;
  return Navigation::External;
}

NewWindow decide_new_window(const ConsolePolicy& policy, const weburl::Url& url) {
  return is_identity(policy, url) ? NewWindow::SignedOut : NewWindow::External;
}

namespace {

// The external-link guard waits for the opener (a child process) and perhaps the file: off the main thread.
void send_to_guard(framework::App& app, const weburl::Url& url) {
  app.spawn_blocking([&app, url] { (void)hosts::confirm_external_open(app, url); });
}

}  // namespace

bool on_console_navigation(framework::App& app, const ConsolePolicy& policy, const std::string& text) {
  auto url = weburl::parse(text);
  if (!url) {
    log::debug(kTarget, "navigation refused: " + url.error().text());
    return false;
  }
  switch (decide_navigation(policy, *url)) {
    case Navigation::Allow: return true;
    case Navigation::DeepLink: deeplink::handle_url(app, text); return false;
    case Navigation::SignedOut: spawn_signed_out(app, url->path); return false;
    case Navigation::External: send_to_guard(app, *url); return false;
  }
  return false;
}

bool on_new_window(framework::App& app, const ConsolePolicy& policy, const std::string& text) {
  auto url = weburl::parse(text);
  if (!url) {
    log::debug(kTarget, "new window refused: " + url.error().text());
    return false;
  }
  // Answered false either way: the framework would open a link let through past this guard.
  if (decide_new_window(policy, *url) == NewWindow::SignedOut) spawn_signed_out(app, std::string(kReauthPopup));
  else send_to_guard(app, *url);
  return false;
}

bool on_download(framework::Window& window, framework::DownloadEvent& event) {
  auto page = window.url();
  return downloads::handle_download(window.app(), event, page ? std::optional(*page) : std::nullopt);
}

void spawn_signed_out(framework::App& app, std::string path) {
  app.spawn_blocking([&app, path = std::move(path)] { on_console_signed_out(app, path); });
}

void on_console_signed_out(framework::App& app, const std::string& path) {
  auto& cs = app.state<console::ConsoleState>();
  if (cs.startup_console_update.load()) {
    // The update reloads the console anyway.
    log::info(kTarget, "console signed out during startup update — deferred", {{"path", path}});
    return;
  }
  bool usable = false;
  auto token = auth::access_token(app);
  if (token) {
    usable = true;
  } else if (!token.error().is(auth::kAuthRejected)) {
    // A network or server failure says nothing about the sign-in: it stays usable while its token is kept.
    const auto environment = state::settings_snapshot(app.state<state::AppState>()).environment.name;
    auto stored = auth::keychain_get(app, environment);
    usable = stored && stored->has_value();
  }
  log::info(kTarget, "console signed out", {{"path", path}, {"notice", usable}});
  {
    std::lock_guard lock(cs.notice_mu);
    cs.notice = usable ? console::Notice::ConsoleSignedOut : console::Notice::SessionExpired;
  }
  return_to_setup(app);
}

bool open_external_url(framework::App& app, const weburl::Url& url) {
  const std::string href = url.href();
  if (url.scheme != "http" && url.scheme != "https" && url.scheme != "mailto") {
    log::warn(kTarget, "blocked external open (scheme)", {{"url", log::url(href)}});
    return false;
  }
  auto opener = app.try_state<platform::Opener>();
  Status opened = opener ? opener->open(href) : Status(Error("no opener"));
  if (!opened) {
    log::warn(kTarget, "failed to open externally: " + opened.error().text(), {{"url", log::url(href)}});
    return false;
  }
  return true;
}

framework::WindowBuilder configure_console_webview(framework::App& app, std::string label, const std::string& url) {
  // 1. The identity server, read once for the window's life.
  const auto settings = state::settings_snapshot(app.state<state::AppState>());
  ConsolePolicy policy;
  if (auto console = weburl::parse(url)) policy.console = std::move(*console);
  if (auto identity = weburl::parse(settings.environment.keycloak_url)) policy.identity = std::move(*identity);

  // 2-3. A development console and the installed one (on the own scheme) are both loaded by their whole URL.
  const bool main = label == kMainLabel;
  framework::WindowBuilder builder(app, std::move(label), framework::WebviewUrl::url(url));
  builder.title(app.context().product_name)
      .background_color(kBackground[0], kBackground[1], kBackground[2], kBackground[3])
      // A console updates small parts now and then (a status, a level, a timer): composing the whole window for
      // each on a software rasteriser costs far more than painting those parts. Calls (microphone, audio) and
      // video play the same either way.
      .paint_only_changes();
  // 4. The guard, at the start of every document.
  builder.initialization_script(std::string(console_guard_script()));
  // 5. Titles and downloads.
  builder.on_title_changed(&on_title_changed).on_download(&on_download);
  // 6. The title bar: inline only in `main`.
  titlebar::init_script(builder, main ? titlebar::inline_height(app) : std::nullopt);
  // 7. Navigations and new windows.
  builder
      .on_navigation([policy](framework::Window& window, const std::string& target) {
        return on_console_navigation(window.app(), policy, target);
      })
      .on_new_window([policy](framework::Window& window, const std::string& target) {
        return on_new_window(window.app(), policy, target);
      });
  // Calls run in the console's page: the microphone for the console's own origins, in no other frame.
  builder.media_capture()
      .on_media_request(&on_console_media_request)
      .all_frames_script(media_frame_guard_script(console_media_origins(console::dev_console_url(settings))));
  return builder;
}

}  // namespace vantu::windows
