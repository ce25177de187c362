#pragma once
// The dialogs the application asks for, in the shapes it uses: a message with two custom buttons, a folder
// picker, a file picker with a title, and a save dialog opening in a folder with a proposed name. They are shown by
// a DialogShower: the application's backend in the program (GTK), a queue of scripted answers in tests.
// Answers arrive through the callback; the blocking forms wait for it and must never run on the main thread.

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "framework/dialog.hpp"

namespace vantu::framework::plugins {

class DialogShower {
 public:
  virtual ~DialogShower() = default;
  virtual void show_message(const MessageDialog& dialog, MessageDialogCallback done) = 0;
  virtual void show_file(const FileDialog& dialog, FileDialogCallback done) = 0;
};

using PathAnswer = std::optional<std::filesystem::path>;

class Dialogs {
 public:
  explicit Dialogs(std::shared_ptr<DialogShower> shower) : shower_(std::move(shower)) {}

  // Two custom buttons (ok_label accepts, cancel_label refuses); both empty: a plain OK. Answers true when
  // the accepting button was chosen.
  void message(MessageKind kind, std::string title, std::string text, std::string ok_label,
               std::string cancel_label, std::function<void(bool)> done, std::string parent = {});
  void pick_folder(std::string title, std::function<void(PathAnswer)> done, std::string parent = {});
  void pick_file(std::string title, std::function<void(PathAnswer)> done, std::string parent = {});
  void save_file(std::string title, std::filesystem::path folder, std::string file_name,
                 std::function<void(PathAnswer)> done, std::string parent = {});

  bool message_blocking(MessageKind kind, std::string title, std::string text, std::string ok_label = {},
                        std::string cancel_label = {});
  PathAnswer pick_folder_blocking(std::string title);
  PathAnswer pick_file_blocking(std::string title);
  PathAnswer save_file_blocking(std::string title, std::filesystem::path folder, std::string file_name);

  DialogShower& shower() const { return *shower_; }

 private:
  void file(FileDialog dialog, std::function<void(PathAnswer)> done);
  std::shared_ptr<DialogShower> shower_;
};

// Dialogs for tests: every request is recorded and answered at once from a queue of scripted answers; with the
// queue empty a message answers false and a file dialog is cancelled.
class ScriptedDialogs final : public DialogShower {
 public:
  using Answer = std::variant<bool, std::optional<std::vector<std::string>>>;
  using Request = std::variant<MessageDialog, FileDialog>;

  void push_answer(Answer answer);
  void push_path(std::string path) { push_answer(std::optional<std::vector<std::string>>{{std::move(path)}}); }
  void push_cancel() { push_answer(std::optional<std::vector<std::string>>{}); }
  std::vector<Request> requests() const;

  void show_message(const MessageDialog& dialog, MessageDialogCallback done) override;
  void show_file(const FileDialog& dialog, FileDialogCallback done) override;

 private:
  mutable std::mutex mu_;
  std::deque<Answer> answers_;
  std::vector<Request> requests_;
};

}  // namespace vantu::framework::plugins
