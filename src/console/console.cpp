/*
 * Decides which address the console is loaded from and answers the web view's requests to the
 * app's own scheme. A development address wins over the installed bundle, and the same choice
 * feeds the entry address, the status and the origin tracking. A request goes through
 * `scheme_response`, which splits the URL, tries the fixed routes by exact path and hands the rest
 * to the bundle. Bundle files are confined to the bundle's real directory, and icons and clips are
 * served only when the app has listed them beforehand. Handlers share the icon stores and the
 * clipboard history, which are guarded by their own mutexes.
 */
#include "src/console/console.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "base/atomic_file.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "framework/app.hpp"
#include "src/app/icons.hpp"
#include "src/app/state.hpp"
#include "src/capture/clipboard.hpp"
#include "src/capture/computer.hpp"
#include "src/config/assets.hpp"
#include "src/config/capabilities.hpp"
#include "src/config/url.hpp"
#include "src/console/connection.hpp"
#include "src/console/console_state.hpp"
#include "src/console/mini.hpp"
#include "src/console/pages.hpp"
#include "src/console/updater.hpp"
#include "src/desktop/gadget.hpp"
#include "src/palette/launcher.hpp"
#include "src/palette/palette.hpp"

namespace vantu::console {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "vantu_desktop::console";

// The icon caches are emptied before an insert once they hold more than this many icons.
constexpr std::size_t kPaletteIconCacheMax = 400;
constexpr std::size_t kGadgetIconCacheMax = 200;
// A bundle file is read whole into memory; nothing a console ships comes near this.
constexpr std::size_t kMaxBundleFile = 256u * 1024 * 1024;

// The connection page's default cause, and the one it has where the bundle is missing.
constexpr std::string_view kDefaultCause = "data-default-cause=\"server\"";
constexpr std::string_view kMissingCause = "data-default-cause=\"missing\"";

framework::SchemeResponse not_found() { return text_response(404, "not found"); }

// Takes the bytes by value: a cached icon is copied in, a freshly read image is moved in.
framework::SchemeResponse png_response(std::vector<std::uint8_t> png, std::string_view cache_control) {
  framework::SchemeResponse r;
  r.headers.emplace_back("Content-Type", "image/png");
  r.headers.emplace_back("Cache-Control", std::string(cache_control));
  r.body = std::move(png);
  return r;
}

// The parts of a request URL the handler looks at, as the web view sent them (still percent-encoded).
struct RequestUrl {
  std::optional<std::string_view> host;  // none without an authority or with an empty host
  std::string_view path;
  std::optional<std::string_view> query;
};

RequestUrl split_request_url(std::string_view url) {
  RequestUrl out;
  url = url.substr(0, url.find('#'));
  if (auto q = url.find('?'); q != std::string_view::npos) {
    out.query = url.substr(q + 1);
    url = url.substr(0, q);
  }
  auto scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) {
    // Without "://" there is no host, and the path is what follows the first colon, or the whole
    // text if it has none: "about:blank" gives "blank".
    out.path = url.substr(url.find(':') == std::string_view::npos ? 0 : url.find(':') + 1);
    return out;
  }
  std::string_view rest = url.substr(scheme_end + 3);
  const auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  out.path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  // The last "@" ends the user part, so an earlier one cannot pass for the start of the host.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // Colons inside brackets belong to an IPv6 address and mark no port: "[::1]:80" becomes "[::1]".
  if (!authority.starts_with('[')) {
    if (auto colon = authority.rfind(':'); colon != std::string_view::npos) authority = authority.substr(0, colon);
  } else if (auto close = authority.find(']'); close != std::string_view::npos) {
    authority = authority.substr(0, close + 1);
  }
  if (!authority.empty()) out.host = authority;
  return out;
}

// A form-encoded query value: "+" is a space, then percent-decoding; invalid UTF-8 is repaired.
std::string form_decode(std::string_view s) {
  // Plus signs go first, so an encoded one survives the decoding: "a+b%2Bc" becomes "a b+c".
  std::string plus(s);
  for (char& c : plus)
    if (c == '+') c = ' ';
  return text::utf8_lossy(text::percent_decode(plus));
}

// The value of the first pair named `key`.
std::optional<std::string> query_value(std::optional<std::string_view> query, std::string_view key) {
  // Names are decoded before they are compared. A pair without "=" counts as present with an empty
  // value, so callers can get "" as well as none: "&id=7&id=8" gives "7" for "id", and "id" alone
  // gives "".
  if (!query) return std::nullopt;
  std::string_view rest = *query;
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (pair.empty()) continue;
    const auto eq = pair.find('=');
    if (form_decode(pair.substr(0, eq)) != key) continue;
    return eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
  }
  return std::nullopt;
}

// Only paths already in `store.paths` are served, so a page cannot ask for the icon of an
// arbitrary file. The two mutexes are never held together, and the icon is made with neither held.
// Two requests may therefore both miss and make the same icon; the later insert simply replaces
// the earlier one.
framework::SchemeResponse icon_response(framework::App& app, icons::IconStore& store, std::size_t cache_max,
                                        std::optional<std::string_view> query) {
  auto path = query_value(query, "path");
  if (!path) return not_found();
  {
    std::lock_guard lock(store.paths_mu);
    if (!store.paths.contains(*path)) return not_found();
  }
  {
    std::lock_guard lock(store.cache_mu);
    // The icon is copied into the response while the lock is still held, since another request may
    // clear the cache right after.
    if (auto hit = store.cache.find(*path); hit != store.cache.end()) return png_response(hit->second, "max-age=3600");
  }
  auto png = palette::apps::icon_png(app, *path);
  if (!png) return not_found();
  {
    std::lock_guard lock(store.cache_mu);
    // Checked before the insert, so the cache can hold one more than the limit: with 400, the
    // 401st icon still goes in and the next one finds 401, clears the cache and starts it again at
    // one.
    if (store.cache.size() > cache_max) store.cache.clear();
    store.cache.insert_or_assign(*path, *png);
  }
  return png_response(std::move(*png), "max-age=3600");
}

// The id must be a number and be among `listed_images`; a malformed, unlisted or vanished clip
// gets the same 404. "no-store" keeps clipboard images out of the web view's cache.
framework::SchemeResponse clip_response(framework::App& app, std::optional<std::string_view> query) {
  auto text_id = query_value(query, "id");
  if (!text_id) return not_found();
  auto id = text::parse_u64(*text_id);
  auto history = app.try_state<clipboard::ClipboardHistory>();
  if (!id || !history) return not_found();
  {
    std::lock_guard lock(history->listed_images_mu);
    if (!history->listed_images.contains(*id)) return not_found();
  }
  auto clip = clipboard::find_clip(*history, *id);
  if (!clip) return not_found();
  auto png = clipboard::read_entry_file(*history, *clip);
  if (!png) return not_found();
  return png_response(std::move(*png), "no-store");
}

// ---- bundle files ----

// The real path of a regular file at `path`, when it lies inside `root` (a real path). A path that exists but
// leads out of the bundle, through a link for instance, is `outside`.
struct Found {
  std::optional<fs::path> file;
  bool outside = false;
};

// `canonical` resolves links and fails for a path that does not exist, so a missing file comes
// back empty and not as `outside`. The comparison goes by path components, not characters:
// "/data/app2/x" is not inside "/data/app". A directory inside the root also comes back empty,
// which lets the caller go on to the entry page.
Found regular_file_inside(const fs::path& root, const fs::path& path) {
  std::error_code ec;
  fs::path real = fs::canonical(path, ec);
  if (ec) return {};
  auto [r, p] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
  if (r != root.end()) return {std::nullopt, true};
  if (!fs::is_regular_file(real, ec)) return {};
  return {std::move(real), false};
}

framework::SchemeResponse file_response(const fs::path& file) {
  auto bytes = atomic_file::read_stored_bytes(file, kMaxBundleFile);
  // Two layers are checked: the read itself may fail, or it may succeed with nothing to return.
  if (!bytes || !*bytes) return not_found();
  const std::string type(assets::content_type(file.filename().string()));
  framework::SchemeResponse r;
  r.headers.emplace_back("Content-Type", type);
  // HTML is revalidated on use, while other files may be kept for 31536000 s, which is 365 days. A
  // changed asset is therefore sure to be seen only under a new name.
  r.headers.emplace_back("Cache-Control", type == "text/html" ? "no-cache" : "max-age=31536000, immutable");
  r.body = std::move(**bytes);
  return r;
}

// The extension of the path's last name, as a file name reads it: none without a dot, for a name that only
// begins with one and for "..".
std::optional<std::string_view> extension(std::string_view path) {
  while (path.ends_with('/') || path.ends_with("/.")) path.remove_suffix(path.ends_with('/') ? 1 : 2);
  // Trailing "/" and "/." are gone by now, so "/a/b.js/." still gives "js". A name ending in a dot
  // gives an empty extension, which is not the same as none.
  std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  if (name == "..") return std::nullopt;
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// Looks for the file itself first, then falls back to the entry page. The root is made canonical
// because `regular_file_inside` compares real paths. A missing bundle is reported before the host
// is checked.
framework::SchemeResponse bundle_response(const state::AppState& state, const RequestUrl& url) {
  auto dir = updater::installed_bundle_dir(state.data_dir);
  std::error_code ec;
  const fs::path root = dir ? fs::canonical(*dir, ec) : fs::path();
  if (!dir || ec) return html_response(503, offline_page());
  if (!url.host || (*url.host != "localhost" && *url.host != "vantu.localhost")) return not_found();

  // Only the normal components count: "/../../etc/passwd" is etc/passwd inside the bundle.
  const std::string decoded = text::utf8_lossy(text::percent_decode(url.path));
  // Decoding came before this split, so "%2F" separates and "%2e%2e" is dropped like a plain "..".
  // Dropped parts are not resolved: "/a/../b" becomes a/b, not b.
  fs::path joined = root;
  bool any = false;
  // For "/a" the first round finds an empty part and moves to 1, the second takes "a" up to the
  // end at 2, and `at` becomes 3, which ends the loop.
  for (std::size_t at = 0; at <= decoded.size();) {
    const auto end = std::min(decoded.find('/', at), decoded.size());
    const std::string_view part = std::string_view(decoded).substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == "." || part == "..") continue;
    // A file name cannot hold NUL; the file interfaces would cut the name short there.
    if (part.find('\0') != std::string_view::npos) return not_found();
    joined /= part;
    any = true;
  }
  if (any) {
    Found found = regular_file_inside(root, joined);
    if (found.outside) return not_found();
    if (found.file) return file_response(*found.file);
  }
  auto ext = extension(decoded);
  // A path without an extension, such as "/settings", is taken for a route inside the console and
  // gets the entry page. A missing "x.js" gets a 404 instead, so that no script request is
  // answered with HTML.
  if (ext && *ext != "html") return not_found();
  for (const char* entry : {"app.html", "index.html"}) {
    Found found = regular_file_inside(root, root / entry);
    if (found.file) return file_response(*found.file);
  }
  return html_response(503, offline_page());
}

enum class Route {
  Launcher,
  Palette,
  PaletteIcon,
  Gadget,
  GadgetIcon,
  ComputerBorder,
  PaletteClip,
  Work,
  Call,
  Recording,
  Offline,
};

// Matched exactly against the still-encoded path, whatever the host; with a trailing slash a path
// falls through to the bundle. A new route needs a row here and a case in `route_response`. Keep
// the array size equal to the rows: a spare one would have an empty path and `Route::Launcher`,
// and so catch requests without a path.
constexpr std::array<std::pair<std::string_view, Route>, 11> kRoutes{{
    {"/__vantu/launcher", Route::Launcher},
    {"/__vantu/palette", Route::Palette},
    {"/__vantu/palette/icon", Route::PaletteIcon},
    {"/__vantu/gadget", Route::Gadget},
    {"/__vantu/gadget/icon", Route::GadgetIcon},
    {"/__vantu/computer-border", Route::ComputerBorder},
    {"/__vantu/palette/clip", Route::PaletteClip},
    {"/__vantu/work", Route::Work},
    {"/__vantu/call", Route::Call},
    {"/__vantu/recording", Route::Recording},
    {"/__vantu/offline", Route::Offline},
}};

// Icons depend on state that may not be registered with the app; without it the answer is a 404.
framework::SchemeResponse route_response(framework::App& app, Route route, const RequestUrl& url) {
  switch (route) {
    case Route::Launcher: return html_response(200, launcher::page());
    case Route::PaletteIcon: {
      auto palette = app.try_state<palette::Palette>();
      return palette ? icon_response(app, palette->icons, kPaletteIconCacheMax, url.query) : not_found();
    }
    case Route::GadgetIcon: {
      auto gadget = app.try_state<gadget::Gadget>();
      return gadget ? icon_response(app, gadget->icons, kGadgetIconCacheMax, url.query) : not_found();
    }
    case Route::PaletteClip: return clip_response(app, url.query);
    case Route::Offline: return html_response(200, pages::connection_page());
    case Route::ComputerBorder: return html_response(200, computer::border_page());
    case Route::Recording: return html_response(200, pages::recording_page());
    case Route::Call: return html_response(200, pages::call_island_page());
    case Route::Work: return html_response(200, pages::work_island_page());
    case Route::Palette: return html_response(200, pages::palette_page());
    case Route::Gadget: return html_response(200, pages::gadget_page());
    default: return not_found();
  }
}

std::string locale_name() {
  // The first variable that is set and not empty wins, so LC_ALL overrides the others and an empty
  // one counts as unset.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(var);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

// The locale's language and country ("en_US" of "en_US.UTF-8@euro"); "" when no locale is set.
std::string locale_language() {
  const std::string name = locale_name();
  return name.substr(0, name.find_first_of(".@"));
}

bool unknown_language(std::string_view language) { return language.empty() || language == "C" || language == "POSIX"; }

}  // namespace

// The environment variable comes before the setting. If it is set but blank, the result is none
// and the setting is not consulted; only a value that is not valid UTF-8 falls back to the
// setting.
std::optional<std::string> dev_console_url(const state::Settings& settings) {
  std::string url;
  if (const char* env = std::getenv("VANTU_CONSOLE_URL"); env != nullptr && text::is_utf8(env)) {
    url = text::trim(env);
  } else if (settings.console_dev_url) {
    url = text::trim(*settings.console_dev_url);
  }
  if (url.empty()) return std::nullopt;
  return url;
}

std::optional<std::string> dev_console_url(const state::AppState& state) {
  return dev_console_url(state::settings_snapshot(state));
}

// Applies the current address once, then again on settings changes. The observer keeps its own
// copy of `apply`, which holds `app` by reference, so `app` must outlive the observer.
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

bool is_available(const state::AppState& state) {
  return dev_console_url(state).has_value() || updater::installed_bundle_dir(state.data_dir).has_value();
}

// Builds the address the console opens at: a pending route if there is one, else the configured
// start path, resolved against the development address or `kBase`.
Result<std::string> entry_url(const state::AppState& state, ConsoleState& console) {
  const state::Settings settings = state::settings_snapshot(state);
  std::string base;
  if (auto dev = dev_console_url(settings)) {
    base = std::move(*dev);
  } else {
    if (!updater::installed_bundle_dir(state.data_dir)) return Error("콘솔이 아직 설치되지 않았어요");
    base = kBase;
  }
  if (auto parsed = config::parse_absolute(base); !parsed)
    return Error("콘솔 주소가 올바르지 않아요: " + base, parsed.error());
  std::optional<std::string> route;
  {
    std::lock_guard lock(console.pending_route_mu);
    // Swapping takes the route and clears it in one step under the lock, so it is used once. It
    // happens after the checks above, so a failure there leaves the route for the next call.
    route.swap(console.pending_route);
  }
  return config::resolve(base, route ? *route : settings.console_start_path);
}

// Unlike `entry_url`, this does not ask whether a bundle is installed, and it leaves the pending
// route alone.
Result<std::string> url_for_path(const state::AppState& state, std::string_view path) {
  if (!mini::is_console_path(path)) return Error("콘솔 안 경로가 아니에요");
  const std::string base = dev_console_url(state).value_or(std::string(kBase));
  return config::resolve(base, path);
}

// With no locale, "C" or "POSIX" the answer is Korean, in line with the "ko-KR" that
// `web_language` falls back to.
bool prefers_korean() {
  const std::string language = locale_language();
  return unknown_language(language) || language.starts_with("ko");
}

// Turns the locale into a web language tag: "en_US.UTF-8" becomes "en-US", and "C.UTF-8" is cut to
// "C" and so gives "ko-KR".
std::string web_language() {
  std::string language = locale_language();
  if (unknown_language(language)) return "ko-KR";
  std::replace(language.begin(), language.end(), '_', '-');
  return language;
}

framework::SchemeResponse html_response(std::uint16_t status, std::string_view body) {
  auto r = framework::SchemeResponse::text(status, "text/html; charset=utf-8", body);
  r.headers.emplace_back("Cache-Control", "no-cache");
  return r;
}

framework::SchemeResponse text_response(std::uint16_t status, std::string_view text) {
  return framework::SchemeResponse::text(status, "text/plain; charset=utf-8", text);
}

// Uses `kBase` even with a development console, because the page comes from the app's own scheme
// handler and so loads when that console does not.
std::string offline_url(connection::OfflineCause cause) {
  return std::string(kBase) + "/__vantu/offline?cause=" + std::string(connection::cause_name(cause));
}

std::string offline_page() {
  std::string page(pages::connection_page());
  // The page must contain `kDefaultCause` word for word. Otherwise `find` returns npos and
  // `replace` throws std::out_of_range, which `scheme_response` would answer with a 500.
  page.replace(page.find(kDefaultCause), kDefaultCause.size(), kMissingCause);
  return page;
}

json::Value console_status(const state::AppState& state) {
  auto installed = updater::read_installed(state.data_dir);
  auto dev = dev_console_url(state);
  json::Value out = json::Value::object();
  out["installed"] = installed ? updater::to_json(*installed) : json::Value(nullptr);
  out["devUrl"] = json::or_null(dev);
  // Can be true while "installed" is null, since a development address is enough.
  out["available"] = is_available(state);
  return out;
}

// `url` holds views into `request.url`, so it must not be kept beyond this call. Standard
// exceptions from the page builders or the file access end here as a 500, so the web view still
// gets an answer.
framework::SchemeResponse scheme_response(framework::App& app, const framework::SchemeRequest& request) {
  try {
    const RequestUrl url = split_request_url(request.url);
    for (const auto& [path, route] : kRoutes)
      if (url.path == path) return route_response(app, route, url);
    return bundle_response(app.state<state::AppState>(), url);
  } catch (const std::exception&) {
    return text_response(500, "response build failed");
  }
}

// Builds the whole response on the calling thread before responding, file reads included.
void handle_scheme_request(framework::App& app, framework::SchemeRequest request,
                           framework::SchemeResponder responder) {
  responder.respond(scheme_response(app, request));
}

}  // namespace vantu::console
