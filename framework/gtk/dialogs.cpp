// Message and file dialogs: GTK dialogs, held by the window they belong to when it exists.
#include "framework/gtk/impl.hpp"
#include "framework/gtk/plugins/dialogs_gtk.hpp"

namespace vantu::framework::gtk {

void GtkBackend::show_message_dialog(const MessageDialog& dialog, MessageDialogCallback done) {
  Win* parent = impl_->find(dialog.parent_label);
  gtk::show_message_dialog(parent != nullptr ? parent->window : nullptr, dialog, std::move(done));
}

void GtkBackend::show_choice_dialog(const ChoiceDialog& dialog, ChoiceDialogCallback done) {
  Win* parent = impl_->find(dialog.parent_label);
  gtk::show_choice_dialog(parent != nullptr ? parent->window : nullptr, dialog, std::move(done));
}

void GtkBackend::show_file_dialog(const FileDialog& dialog, FileDialogCallback done) {
  Win* parent = impl_->find(dialog.parent_label);
  gtk::show_file_dialog(parent != nullptr ? parent->window : nullptr, dialog, std::move(done));
}

}  // namespace vantu::framework::gtk
