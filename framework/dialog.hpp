#pragma once
// Native dialogs. The backend shows them on the main thread and answers through the callback, once, on the main
// thread. The headless backend lets tests script the answers.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantu::framework {

enum class MessageKind : std::uint8_t { Info, Warning, Error };

enum class MessageButtons : std::uint8_t { Ok, OkCancel, YesNo, OkCancelCustom };

struct MessageDialog {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::Info;
  MessageButtons buttons = MessageButtons::Ok;
  std::string ok_label;      // OkCancelCustom only
  std::string cancel_label;  // OkCancelCustom only
  std::string parent_label;  // window to attach to; empty for none
};

// true: OK / Yes / the custom OK button; false: Cancel / No / closed.
using MessageDialogCallback = std::function<void(bool)>;

// A message whose buttons are its own (two or three, say), for a question with more than yes and no. The first
// button is the default one.
struct ChoiceDialog {
  std::string title;
  std::string message;
  MessageKind kind = MessageKind::Info;
  std::vector<std::string> buttons;
  std::string parent_label;  // window to attach to; empty for none
};

// The index of the chosen button in `buttons`; none when the dialog was closed without one.
using ChoiceDialogCallback = std::function<void(std::optional<std::size_t>)>;

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct FileDialog {
  enum class Mode : std::uint8_t { OpenFile, OpenFiles, OpenFolder, Save };
  Mode mode = Mode::OpenFile;
  std::string title;
  std::string directory;  // starting folder; empty for the backend's choice
  std::string file_name;  // proposed name (Save)
  std::vector<FileFilter> filters;
  std::string parent_label;
};

// The chosen paths, or nothing when the user cancelled.
using FileDialogCallback = std::function<void(std::optional<std::vector<std::string>>)>;

}  // namespace vantu::framework
