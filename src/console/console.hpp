#pragma once
// Where the console comes from, and what the own scheme "vantu" serves: the installed console bundle at
// "vantu://localhost" (or a development console at its own address), and the built-in pages under "/__vantu/".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "framework/scheme.hpp"

namespace vantu::state {
struct AppState;
struct Settings;
}  // namespace vantu::state
namespace vantu::framework {
class App;
}
namespace vantu::connection {
enum class OfflineCause : std::uint8_t;
}

namespace vantu::console {

struct ConsoleState;

// The base of the installed console.
inline constexpr std::string_view kBase = "vantu://localhost";

// The development console's address: VANTU_CONSOLE_URL when it is set and valid UTF-8 (then it alone decides,
// even when blank), else the setting consoleDevUrl; trimmed of white space; none when empty.
std::optional<std::string> dev_console_url(const state::Settings& settings);
std::optional<std::string> dev_console_url(const state::AppState& state);

// Keeps the capability check's copy of that address (the managed config::DevOrigin) and the framework's list of
// our own page origins current: set now from the settings in force, then after every save.
void track_dev_origin(framework::App& app);

// A console can be shown: a development console is set or the installed bundle's folder exists. Cannot fail.
bool is_available(const state::AppState& state);

// The URL the main window loads: the start path resolved against the base (the development console, else
// kBase). The start path is the pending route, taken once, else consoleStartPath. Fails with
// "콘솔이 아직 설치되지 않았어요" when there is neither a development console nor a bundle, and with
// "콘솔 주소가 올바르지 않아요: " and the base when the base is no URL (the reason as the cause).
Result<std::string> entry_url(const state::AppState& state, ConsoleState& console);

// A console path resolved against the base. Only console paths (mini::is_console_path) that do not begin with
// "/\" are taken, so that no path from a link or a notification can lead a console window to another host.
Result<std::string> url_for_path(const state::AppState& state, std::string_view path);

// Korean texts or English ones: Korean when the locale (LC_ALL, else LC_MESSAGES, else LANG) begins with "ko",
// is unknown (none set) or is "C" or "POSIX".
bool prefers_korean();
// The same choice as the language web pages are told: "ko-KR" where the locale is unknown, "C" or "POSIX", else
// the locale's language and country as a tag ("ko_KR.UTF-8" → "ko-KR", "en_GB@euro" → "en-GB", "de" → "de").
std::string web_language();

// status, "text/html; charset=utf-8", Cache-Control "no-cache", the body.
framework::SchemeResponse html_response(std::uint16_t status, std::string_view body);
// status, "text/plain; charset=utf-8", no cache header, the text.
framework::SchemeResponse text_response(std::uint16_t status, std::string_view text);

// The connection page with the default cause "missing" instead of "server": shown where the bundle is missing.
std::string offline_page();
// "vantu://localhost/__vantu/offline?cause=" and the cause's name.
std::string offline_url(connection::OfflineCause cause);

// {"installed": the installed record or null, "devUrl": the development console or null, "available"}.
json::Value console_status(const state::AppState& state);

// The answer to one request of the scheme; never fails (an answer that cannot be built is a 500).
framework::SchemeResponse scheme_response(framework::App& app, const framework::SchemeRequest& request);

// Answers one request of the scheme "vantu" through the responder (always).
void handle_scheme_request(framework::App& app, framework::SchemeRequest request, framework::SchemeResponder responder);

}  // namespace vantu::console
