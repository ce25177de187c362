#pragma once
// Handing files or a text from another application to the quick launcher. What is handed over arrives as a
// pasteboard value: files are registered as dropped files, a text is first saved as "보낸 글.txt" in a fresh folder
// under the data folder's "sent". On this desktop files arrive when the user opens them with vantu from a file
// manager; the desktop has no menu that hands over a selected text.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/capture/files.hpp"

namespace vantu::framework {
class App;
}

namespace vantu::services {

// What the sending application offers.
struct Pasteboard {
  std::vector<std::optional<std::string>> item_file_urls;  // each item's file URL, none for an item without one
  std::optional<std::string> file_url;                     // the pasteboard's own file URL
  std::optional<std::string> text;
  std::vector<std::string> types;  // the names of what it holds, for the log
};

// The local path of a "file:" URL with an empty host or "localhost", its escapes decoded; none for other hosts and
// schemes, a relative path, and a path holding a NUL.
std::optional<std::string> file_url_path(std::string_view url);

// The "file:" URL of an absolute local path.
std::string file_url_of(const std::filesystem::path& path);

// The paths of the items' file URLs; when they give none, the pasteboard's own file URL (at most one path).
std::vector<std::string> pasteboard_urls(const Pasteboard& pasteboard);

// Where a hand-over goes: the data folder for texts, the dropped-file registry, the launcher and the clock.
struct Receiver {
  std::filesystem::path data_dir;
  std::function<std::vector<files::DroppedFile>(const std::vector<std::string>& paths)> register_paths;
  std::function<void(const std::vector<files::DroppedFile>&)> open_launcher;
  std::function<std::uint64_t()> now_ms;
};

// One hand-over: the files, else the text saved to sent/<ms>/보낸 글.txt (a folder of its own: "<ms>-1", "<ms>-2", …
// when taken), registered and shown in the launcher; else only the log line "service: nothing to send".
void hand_over(const Receiver& receiver, const Pasteboard& pasteboard);

// The hand-over into the running application; nothing until the launcher's records are installed.
void send_to_vantu(framework::App& app, const Pasteboard& pasteboard);

// The files a launch names: arguments (after the program's own name) that are "file:" URLs or existing regular
// files, relative ones taken from `cwd`, as a pasteboard of file URLs. Everything else is left out.
Pasteboard opened_files(const std::vector<std::string>& args, const std::filesystem::path& cwd);

}  // namespace vantu::services
