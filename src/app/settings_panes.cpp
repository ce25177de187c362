/*
 * Turns a settings address into a program and one argument, and starts it detached. The text after
 * the prefix is looked up in kPaneRows for the running desktop, the screen found must have its
 * desktop entry installed, and only then is a program searched for. The lookups take desktop,
 * entries and finder as parameters; running_desktop, the short has_pane and open_address supply
 * the real ones.
 */
#include "src/app/settings_panes.hpp"

#include <algorithm>
#include <cstdlib>

#include "platform/linux/child_process.hpp"

namespace vantu::settings_panes {

namespace {

// Compares whole colon-separated elements, case-sensitively. In "ubuntu:GNOME" the first find
// gives 6, so "ubuntu" is compared and start becomes 7; the next find gives npos, which min turns
// into the size, 12, so "GNOME" is compared and start 13 ends the loop. Without min, npos + 1
// would wrap to 0 and start over.
bool has_word(std::string_view list, std::string_view word) {
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = std::min(list.find(':', start), list.size());
    if (list.substr(start, end - start) == word) return true;
    start = end + 1;
  }
  return false;
}

// The programs that show one screen, the first one found used.
constexpr std::array<std::string_view, 1> kGnomePrograms{"gnome-control-center"};
constexpr std::array<std::string_view, 4> kKdePrograms{"systemsettings", "systemsettings5", "kcmshell6", "kcmshell5"};

}  // namespace

Desktop desktop_from(std::string_view current_desktop) {
  if (has_word(current_desktop, "GNOME")) return Desktop::Gnome;
  if (has_word(current_desktop, "KDE")) return Desktop::Kde;
  return Desktop::Other;
}

Desktop running_desktop() {
  const char* current = std::getenv("XDG_CURRENT_DESKTOP");
  // A string_view must not be built from a null pointer, so an unset variable becomes "" and
  // yields Other.
  return desktop_from(current != nullptr ? current : "");
}

std::optional<std::string_view> counterpart(Desktop desktop, std::string_view pane) {
  for (const PaneRow& row : kPaneRows) {
    if (row.pane != pane) continue;
    const std::string_view screen = desktop == Desktop::Gnome ? row.gnome : desktop == Desktop::Kde ? row.kde : "";
    // A known pane can still lack a screen: "com.apple.Wallpaper-Settings.extension" gives
    // "background" on GNOME and none on KDE. On Other the screen is "" for every row.
    if (screen.empty()) return std::nullopt;
    return screen;
  }
  return std::nullopt;
}

std::string entry_id(Desktop desktop, std::string_view screen) {
  if (desktop == Desktop::Gnome) return "gnome-" + std::string(screen) + "-panel.desktop";
  return std::string(screen) + ".desktop";
}

bool has_pane(Desktop desktop, std::string_view pane, const std::vector<desktop_entries::Entry>& installed) {
  const auto screen = counterpart(desktop, pane);
  return screen && desktop_entries::find(installed, entry_id(desktop, *screen)).has_value();
}

bool has_pane(std::string_view pane) { return has_pane(running_desktop(), pane, *desktop_entries::shared()); }

Result<std::vector<std::string>> command(Desktop desktop, std::string_view pane,
                                         const std::vector<desktop_entries::Entry>& installed,
                                         const ProgramFinder& find_program) {
  // Passing this check guarantees that counterpart has a value to dereference below, and that the
  // desktop is Gnome or Kde, so the else branch there means KDE.
  if (!has_pane(desktop, pane, installed)) return Error(std::string(kCannotOpen));
  const std::string screen(*counterpart(desktop, pane));
  const auto programs = desktop == Desktop::Gnome
                            ? std::vector<std::string_view>(kGnomePrograms.begin(), kGnomePrograms.end())
                            : std::vector<std::string_view>(kKdePrograms.begin(), kKdePrograms.end());
  for (std::string_view name : programs)
    if (auto program = find_program(std::string(name))) return std::vector<std::string>{*program, screen};
  return Error(std::string(kCannotOpen));
}

Status open_address(std::string_view address) {
  if (!address.starts_with(kAddressPrefix)) return Error("시스템 설정 주소가 아니에요");
  auto argv = command(running_desktop(), address.substr(kAddressPrefix.size()), *desktop_entries::shared(),
                      [](const std::string& name) { return platform::find_program(name); });
  if (!argv) return argv.error();
  return platform::spawn_detached(*argv);
}

}  // namespace vantu::settings_panes
