#pragma once
// The framework's dialogs drawn with GTK. Each is shown without a nested main loop and answers through its
// callback on the main thread when the user responds or closes it. Main thread only.

#include <gtk/gtk.h>

#include <functional>
#include <string_view>

#include "framework/dialog.hpp"
#include "framework/plugins/dialogs.hpp"

namespace vantu::framework::gtk {

void show_message_dialog(GtkWindow* parent, const MessageDialog& dialog, MessageDialogCallback done);
// The first button is the default and sits last (rightmost), as the desktop places an affirmative button.
void show_choice_dialog(GtkWindow* parent, const ChoiceDialog& dialog, ChoiceDialogCallback done);
void show_file_dialog(GtkWindow* parent, const FileDialog& dialog, FileDialogCallback done);

// The dialog plugin's shower over GTK; parent_of finds the GTK window of a label (null for none).
class GtkDialogShower final : public plugins::DialogShower {
 public:
  explicit GtkDialogShower(std::function<GtkWindow*(std::string_view label)> parent_of)
      : parent_of_(std::move(parent_of)) {}
  void show_message(const MessageDialog& dialog, MessageDialogCallback done) override;
  void show_file(const FileDialog& dialog, FileDialogCallback done) override;

 private:
  std::function<GtkWindow*(std::string_view)> parent_of_;
};

}  // namespace vantu::framework::gtk
