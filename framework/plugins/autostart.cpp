/*
 * Builds a desktop entry from the options, writes or removes it, and reads it back to tell whether
 * launch at login is on. The constructor fills in a missing entry path and executable once, and
 * the other methods work from those stored options. The file on disk is the only record of the
 * state, so an edit made by another program shows up in the next query.
 */
#include "framework/plugins/autostart.hpp"

#include <sstream>

#include "base/paths.hpp"
#include "base/atomic_file.hpp"

namespace vantu::framework::plugins {

namespace fs = std::filesystem;

namespace {
// Far above any real desktop entry.
constexpr std::size_t kEntryLimit = 64 * 1024;
}  // namespace

std::string desktop_exec_arg(std::string_view arg) {
  // Reserved characters force double quotes; inside them ", `, $ and \ take a backslash. "%" is doubled
  // because it starts a field code. Then the whole value gets the string escaping of the format (\ → \\).
  constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
  // An empty argument is quoted too, since otherwise it would vanish from the Exec line instead of
  // being passed as "".
  bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  for (char c : arg) {
    if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) out += '\\';
    if (c == '%') out += '%';
    out += c;
  }
  if (quote) out += '"';
  std::string escaped;
  // This second pass runs over the quoted result, so the two layers add up: a$b becomes "a\$b" and
  // then "a\\$b", and one backslash in the argument ends as four. 100% needs no quotes and becomes
  // 100%%.
  for (char c : out) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

fs::path LaunchAtLogin::default_entry() {
  return paths::config_dir().parent_path() / "autostart" / (std::string(paths::kBundleId) + ".desktop");
}

LaunchAtLogin::LaunchAtLogin(AutostartOptions options) : options_(std::move(options)) {
  if (options_.entry.empty()) options_.entry = default_entry();
  if (options_.executable.empty()) {
    std::error_code ec;
    options_.executable = fs::read_symlink("/proc/self/exe", ec);
  }
}

std::string LaunchAtLogin::entry_text() const {
  std::string exec = desktop_exec_arg(options_.executable.string());
  for (const auto& a : options_.args) exec += " " + desktop_exec_arg(a);
  std::string name;
  // A line break in the name would end the Name line and let the rest be read as another key.
  for (char c : options_.app_name.empty() ? std::string(paths::kBundleId) : options_.app_name)
    name += (c == '\n' || c == '\r') ? ' ' : c;
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Version=1.0\n"
         "Name=" +
         name +
         "\n"
         "Exec=" +
         exec +
         "\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}

Status LaunchAtLogin::enable() const {
  std::error_code ec;
  fs::create_directories(options_.entry.parent_path(), ec);
  if (ec)
    return Error("cannot create " + options_.entry.parent_path().string() + ": " + ec.message())
        .context("launch at login");
  if (auto st = atomic_file::write(options_.entry, entry_text(), {.mode = fs::perms(0644)}); !st)
    return st.error().context("launch at login");
  return {};
}

Status LaunchAtLogin::disable() const {
  std::error_code ec;
  // Removing an absent file is not an error here, so disabling twice succeeds.
  fs::remove(options_.entry, ec);
  if (ec) return Error("cannot remove " + options_.entry.string() + ": " + ec.message()).context("launch at login");
  return {};
}

Result<bool> LaunchAtLogin::is_enabled() const {
  std::error_code ec;
  // exists answers false both for a missing file and for a failed lookup; only ec tells them
  // apart.
  if (!fs::exists(options_.entry, ec)) {
    if (ec) return Error("cannot inspect " + options_.entry.string() + ": " + ec.message());
    return false;
  }
  // Read without trusting what sits there: a named pipe would park the caller, a device fill its memory.
  auto text = atomic_file::read_stored(options_.entry, kEntryLimit);
  // The read has two ways to fail: an error, or an empty answer, reported as "gone" because the
  // file was there a moment ago.
  if (!text || !*text) return Error("cannot read " + options_.entry.string(), text ? Error("gone") : text.error());
  std::istringstream in(std::move(**text));
  std::string line;
  bool in_entry = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '[') {
      // Keys count only inside the main group; a Hidden=true under another group header is
      // ignored.
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    if (!in_entry) continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  // An entry that sets neither key to its disabling value counts as enabled, even when it was not
  // written by enable().
  return true;
}

}  // namespace vantu::framework::plugins
