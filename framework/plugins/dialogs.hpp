#pragma once
// The dialogs the application asks for, in the shapes it uses: a message with two custom buttons, a folder
// picker, a file picker with a title, and a save dialog opening in a folder with a proposed name. They are shown by
// a DialogShower: the application's backend in the program (GTK), a stand-in in tests.
// Answers arrive through the callback; the blocking forms wait for it and must never run on the main thread.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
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
  // `stopping`: once it answers true, a blocking form stops waiting and answers as if cancelled, so that shutdown
  // can join the thread it runs on.
  explicit Dialogs(std::shared_ptr<DialogShower> shower, std::function<bool()> stopping = {})
      : shower_(std::move(shower)), stopping_(std::move(stopping)) {}

  // Two custom buttons (ok_label accepts, cancel_label refuses); both empty: a plain OK. Answers true when
  // the accepting button was chosen.
  void message(MessageKind kind, std::string title, std::string text, std::string ok_label, std::string cancel_label,
               std::function<void(bool)> done, std::string parent = {});
  // `folder`: where the picker starts; empty for the backend's choice.
  void pick_folder(std::string title, std::function<void(PathAnswer)> done, std::string parent = {},
                   std::filesystem::path folder = {});
  void pick_file(std::string title, std::function<void(PathAnswer)> done, std::string parent = {});
  void save_file(std::string title, std::filesystem::path folder, std::string file_name,
                 std::function<void(PathAnswer)> done, std::string parent = {});

  bool message_blocking(MessageKind kind, std::string title, std::string text, std::string ok_label = {},
                        std::string cancel_label = {});
  PathAnswer pick_folder_blocking(std::string title, std::filesystem::path folder = {});
  PathAnswer pick_file_blocking(std::string title);
  PathAnswer save_file_blocking(std::string title, std::filesystem::path folder, std::string file_name);

  DialogShower& shower() const { return *shower_; }

 private:
  void file(FileDialog dialog, std::function<void(PathAnswer)> done);
  template <class T, class Call>
  T wait_for(Call call);
  std::shared_ptr<DialogShower> shower_;
  std::function<bool()> stopping_;
};

}  // namespace vantu::framework::plugins
