#pragma once
// The applications installed on this desktop as their desktop entries say: looked up in the folders of the XDG
// data search path, most important first (the user's own before the system's), in "applications" and one folder
// below it, one entry per desktop-file id (the first found wins; "kde/foo.desktop" has the id "kde-foo.desktop").

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantu::desktop_entries {

struct Entry {
  std::string id;              // "org.gnome.Terminal.desktop"
  std::filesystem::path path;  // the entry's file
  std::string name;            // its Name, untranslated
};

// Every application entry; those marked Hidden (the user deleted them) and unreadable files are left out.
std::vector<Entry> installed();

// The file of the installed application with that desktop-file id, if any.
std::optional<std::filesystem::path> find(std::string_view id);

}  // namespace vantu::desktop_entries
