#pragma once
// Links that leave the console open in the user's browser. With the setting confirmNewHosts on, the first visit to
// a web host that is neither the service's own nor remembered is asked about first: open once, open and remember
// the host (known-hosts.json in the data folder), or cancel.

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "framework/dialog.hpp"
#include "src/app/settings.hpp"
#include "src/console/web_url.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::hosts {

// The dialog's buttons, in this order: open this time, always open, cancel.
inline constexpr std::array<std::string_view, 3> kButtons = {"열기", "항상 열기", "취소"};
// The address shown in the dialog is cut to this many characters.
inline constexpr std::size_t kShownUrlLength = 120;

std::filesystem::path known_hosts_path(const std::filesystem::path& data_dir);

// The remembered hosts; empty when the file is missing, unreadable or not a JSON array of strings.
std::set<std::string> load_known_hosts(const std::filesystem::path& path);

// The file's text: a pretty JSON array in byte order, two blanks before each name, no final line feed.
std::string known_hosts_text(const std::set<std::string>& hosts);

// Adds the host to the file when it is new (read again, then written whole through a temporary file), under the
// file's lock, so that two answers at once keep both hosts. Answers the write's error.
Status remember_host(const std::filesystem::path& path, const std::string& host);

// Trailing dots removed, ASCII letters in lower case.
std::string normalize_host(std::string_view host);
// One of the deployment's two own names, or one of its own domains or a name under it (a normalised host), as
// state::kOwnHosts and state::kOwnDomains hold them.
bool is_own_host(std::string_view host);

// The question for a new host: the title, the host and the address (cut), the three buttons, a warning.
framework::ChoiceDialog confirm_dialog(std::string_view host, std::string_view url);

// Opens the link in the browser at once, or asks first. Answers the opener's outcome, or true once the question
// is up (it is answered later: see confirm_answer). Waits for the opener: never on the main thread.
bool confirm_external_open(framework::App& app, const weburl::Url& url);

// Acts on the answer to the question (the index of a button, none when it was closed): opens, remembers the host
// and opens, or logs that the link was not opened. Waits for the opener and the file: never on the main thread.
void confirm_answer(framework::App& app, const weburl::Url& url, const std::string& host,
                    std::optional<std::size_t> answer);

}  // namespace vantu::hosts
