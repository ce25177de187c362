// The backend's own message and file dialogs, answered once through the callback when the user is done.
#include "framework/gtk/impl.hpp"

namespace vantu::framework::gtk {
namespace {

template <class T>
void connect_response(GtkWidget* dialog, T* state, void (*on_response)(GtkDialog*, gint, gpointer)) {
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), state,
                        [](gpointer p, GClosure*) { delete static_cast<T*>(p); }, GConnectFlags(0));
}

struct MessageState {
  MessageDialogCallback done;
  bool answered = false;
};

struct FileState {
  FileDialogCallback done;
  bool answered = false;
};

}  // namespace

void run_message_dialog(GtkWindow* parent, const MessageDialog& d, MessageDialogCallback done) {
  GtkMessageType type = d.kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                        : d.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                         : GTK_MESSAGE_INFO;
  GtkButtonsType buttons = GTK_BUTTONS_OK;
  if (d.buttons == MessageButtons::OkCancel) buttons = GTK_BUTTONS_OK_CANCEL;
  if (d.buttons == MessageButtons::YesNo) buttons = GTK_BUTTONS_YES_NO;
  if (d.buttons == MessageButtons::OkCancelCustom) buttons = GTK_BUTTONS_NONE;
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, type, buttons, "%s",
                                             d.message.c_str());
  if (d.buttons == MessageButtons::OkCancelCustom) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), d.cancel_label.empty() ? "Cancel" : d.cancel_label.c_str(),
                          GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), d.ok_label.empty() ? "OK" : d.ok_label.c_str(), GTK_RESPONSE_OK);
  }
  gtk_window_set_title(GTK_WINDOW(dialog), d.title.c_str());
  connect_response(dialog, new MessageState{std::move(done)}, [](GtkDialog* self, gint response, gpointer p) {
    auto* st = static_cast<MessageState*>(p);
    if (st->answered) return;
    st->answered = true;
    auto done = std::move(st->done);
    gtk_widget_destroy(GTK_WIDGET(self));
    if (done) done(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
  });
  gtk_widget_show(dialog);
}

void run_file_dialog(GtkWindow* parent, const FileDialog& d, FileDialogCallback done) {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* accept = "_Open";
  if (d.mode == FileDialog::Mode::OpenFolder) {
    action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    accept = "_Select";
  } else if (d.mode == FileDialog::Mode::Save) {
    action = GTK_FILE_CHOOSER_ACTION_SAVE;
    accept = "_Save";
  }
  GtkWidget* dialog = gtk_file_chooser_dialog_new(d.title.c_str(), parent, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  accept, GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, d.mode == FileDialog::Mode::OpenFiles);
  if (d.mode == FileDialog::Mode::Save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!d.file_name.empty()) gtk_file_chooser_set_current_name(chooser, d.file_name.c_str());
  }
  if (!d.directory.empty()) gtk_file_chooser_set_current_folder(chooser, d.directory.c_str());
  for (const auto& f : d.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  connect_response(dialog, new FileState{std::move(done)}, [](GtkDialog* self, gint response, gpointer p) {
    auto* st = static_cast<FileState*>(p);
    if (st->answered) return;
    st->answered = true;
    std::optional<std::vector<std::string>> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
      chosen.emplace();
      GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(self));
      for (GSList* f = files; f != nullptr; f = f->next) {
        chosen->emplace_back(static_cast<char*>(f->data));
        g_free(f->data);
      }
      g_slist_free(files);
    }
    auto done = std::move(st->done);
    gtk_widget_destroy(GTK_WIDGET(self));
    if (done) done(std::move(chosen));
  });
  gtk_widget_show(dialog);
}

}  // namespace vantu::framework::gtk
