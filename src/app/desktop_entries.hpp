#pragma once
// The applications installed on this desktop as their desktop entries say: looked up in the folders of the XDG
// data search path, most important first (the user's own before the system's), in "applications" and one folder
// below it, one entry per desktop-file id (the first found wins; "kde/foo.desktop" has the id "kde-foo.desktop").
// One scan serves everyone: the palette's application index takes a fresh one when it shows, and the gadget, the
// settings panes and the utilities read the last one.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::desktop_entries {

struct Entry {
  std::string id;              // "org.gnome.Terminal.desktop"
  std::filesystem::path path;  // the entry's file
  std::string name;            // its Name, untranslated
  std::string program;         // the first word of Exec, unquoted ("" without one)
  std::string wm_class;        // StartupWMClass
  bool no_display = false;     // NoDisplay: not for application lists, still an application
  // Name[locale] by locale ("ko", "pt_BR"), as the entry gives them.
  std::map<std::string, std::string, std::less<>> localized_names = {};
};

// The entry's Name for a language ("ko", "de_DE.UTF-8"): Name[lang_COUNTRY@MODIFIER] and its shorter forms as
// desktop entries look them up, else the untranslated Name.
const std::string& display_name(const Entry& entry, std::string_view language);

// The "applications" folders, most important first: $XDG_DATA_HOME/applications (default
// ~/.local/share/applications, left out without HOME), then "applications" in each $XDG_DATA_DIRS entry.
std::vector<std::filesystem::path> roots();

// The entries under `roots`; those marked Hidden (the user deleted them), other types than Application and
// unreadable files are left out, but still hide an entry of the same id further down.
std::vector<Entry> scan(const std::vector<std::filesystem::path>& roots);

// A fresh scan of `roots()`, kept as the shared index.
std::shared_ptr<const std::vector<Entry>> rescan();
// The shared index: the last scan, or a fresh one when there was none or it is older than a few minutes.
std::shared_ptr<const std::vector<Entry>> shared();

// Every application entry, as a fresh scan.
std::vector<Entry> installed();

// The file of the application with that desktop-file id in the shared index, if any.
std::optional<std::filesystem::path> find(std::string_view id);
std::optional<std::filesystem::path> find(const std::vector<Entry>& entries, std::string_view id);

// The entry of the application a process runs: the one whose Exec names the executable (by path, or by file name
// for a program looked up in PATH), else the one whose StartupWMClass or id equals the process's name or the
// executable's file name (letter case aside). None for a process no entry stands for.
const Entry* for_process(const std::vector<Entry>& entries, std::string_view executable, std::string_view name);

}  // namespace vantu::desktop_entries
