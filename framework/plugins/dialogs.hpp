#pragma once
// Native dialogs: a message with up to two custom buttons, a folder picker, a file picker and a save dialog.
// Each call returns at once and answers through its callback on the main thread; the blocking helpers
// wait for that answer and must never be called on the main thread.

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantu::framework::plugins {

enum class MessageKind { Info, Warning, Error };

struct MessageDialog {
  MessageKind kind = MessageKind::Info;
  std::string title;
  std::string text;
  // Both empty: one plain OK button. Otherwise the accepting button and the refusing one (may be empty).
  std::string ok_label;
  std::string cancel_label;
  std::string parent;  // window label the dialog belongs to; empty: none
};

struct FileDialog {
  std::string title;
  std::filesystem::path folder;  // the folder it opens in; empty: the toolkit's choice
  std::string file_name;         // proposed name (save dialog)
  std::string parent;
};

using PathAnswer = std::optional<std::filesystem::path>;

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Answers true when the accepting button was chosen.
  virtual void message(MessageDialog dialog, std::function<void(bool)> done) = 0;
  virtual void pick_folder(FileDialog dialog, std::function<void(PathAnswer)> done) = 0;
  virtual void pick_file(FileDialog dialog, std::function<void(PathAnswer)> done) = 0;
  virtual void save_file(FileDialog dialog, std::function<void(PathAnswer)> done) = 0;
};

bool message_blocking(Dialogs& dialogs, MessageDialog dialog);
PathAnswer pick_folder_blocking(Dialogs& dialogs, FileDialog dialog);
PathAnswer pick_file_blocking(Dialogs& dialogs, FileDialog dialog);
PathAnswer save_file_blocking(Dialogs& dialogs, FileDialog dialog);

// Dialogs for tests: every request is recorded and answered at once from a queue of scripted answers;
// with the queue empty a message answers false and a picker answers nothing (as if cancelled).
class ScriptedDialogs final : public Dialogs {
 public:
  enum class Kind { Message, PickFolder, PickFile, SaveFile };
  struct Request {
    Kind kind;
    std::variant<MessageDialog, FileDialog> dialog;
  };
  using Answer = std::variant<bool, PathAnswer>;

  void push_answer(Answer answer);
  std::vector<Request> requests() const;

  void message(MessageDialog dialog, std::function<void(bool)> done) override;
  void pick_folder(FileDialog dialog, std::function<void(PathAnswer)> done) override;
  void pick_file(FileDialog dialog, std::function<void(PathAnswer)> done) override;
  void save_file(FileDialog dialog, std::function<void(PathAnswer)> done) override;

 private:
  std::optional<Answer> next();
  void path_request(Kind kind, FileDialog dialog, const std::function<void(PathAnswer)>& done);

  mutable std::mutex mu_;
  std::deque<Answer> answers_;
  std::vector<Request> requests_;
};

}  // namespace vantu::framework::plugins
