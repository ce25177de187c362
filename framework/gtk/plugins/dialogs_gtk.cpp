/*
 * Shows message, choice and file dialogs as GTK widgets that report back through a callback. Each
 * show function builds its widget, moves the callback into a small heap record, connects that
 * record to the "response" signal and returns while the dialog is still open. The response handler
 * takes the callback out, destroys the widget and only then calls back. The closure's destroy
 * notifier frees the record, and first answers as closed if no response came, so a non-empty
 * callback gets one answer either way. GtkDialogShower forwards to these functions after looking
 * up the parent window.
 */
#include "framework/gtk/plugins/dialogs_gtk.hpp"

#include <memory>

namespace vantu::framework::gtk {

namespace {

// Keeps a callback on the heap while its dialog is open. The signal's destroy notifier owns and
// deletes it; the response handler only empties done.
template <class Callback>
struct Pending {
  Callback done;
};

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Warning: return GTK_MESSAGE_WARNING;
    case MessageKind::Error: return GTK_MESSAGE_ERROR;
    case MessageKind::Info: break;
  }
  return GTK_MESSAGE_INFO;
}

}  // namespace

void show_message_dialog(GtkWindow* parent, const MessageDialog& d, MessageDialogCallback done) {
  // The text goes through "%s" because the function takes a printf format: a message such as "50%
  // done" must not be read as one. The modal flag is absent, so the dialog does not block input to
  // its parent.
  GtkWidget* w = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, message_type(d.kind), GTK_BUTTONS_NONE,
                                        "%s", d.message.c_str());
  gtk_window_set_title(GTK_WINDOW(w), d.title.c_str());
  auto add = [w](const char* label, int response) { gtk_dialog_add_button(GTK_DIALOG(w), label, response); };
  switch (d.buttons) {
    case MessageButtons::Ok: add("_OK", GTK_RESPONSE_OK); break;
    case MessageButtons::OkCancel:
      add("_Cancel", GTK_RESPONSE_CANCEL);
      add("_OK", GTK_RESPONSE_OK);
      break;
    case MessageButtons::YesNo:
      add("_No", GTK_RESPONSE_NO);
      add("_Yes", GTK_RESPONSE_YES);
      break;
    case MessageButtons::OkCancelCustom:
      // Custom labels are shown as given (no mnemonic, so an underscore stays an underscore).
      if (!d.cancel_label.empty()) {
        // Added with an empty label so that the mnemonic handling can be switched off before the
        // real text is set. An empty cancel_label leaves the button out altogether.
        GtkWidget* b = gtk_dialog_add_button(GTK_DIALOG(w), "", GTK_RESPONSE_CANCEL);
        gtk_button_set_use_underline(GTK_BUTTON(b), FALSE);
        gtk_button_set_label(GTK_BUTTON(b), d.cancel_label.c_str());
      }
      {
        GtkWidget* b = gtk_dialog_add_button(GTK_DIALOG(w), "", GTK_RESPONSE_OK);
        gtk_button_set_use_underline(GTK_BUTTON(b), FALSE);
        gtk_button_set_label(GTK_BUTTON(b), d.ok_label.empty() ? "OK" : d.ok_label.c_str());
      }
      break;
  }
  gtk_dialog_set_default_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
  auto* pending = new Pending<MessageDialogCallback>{std::move(done)};
  g_signal_connect_data(
      w, "response", G_CALLBACK(+[](GtkDialog* dialog, int response, gpointer p) {
        auto* pend = static_cast<Pending<MessageDialogCallback>*>(p);
        // Everything needed later is taken out of the record before the destroy, which can lead to
        // the notifier deleting it. Clearing done tells the notifier that the answer is already on
        // its way; a move alone need not leave it empty.
        auto cb = std::move(pend->done);
        pend->done = nullptr;
        gtk_widget_destroy(GTK_WIDGET(dialog));
        // Cancel, No and closing the window all arrive here as other response ids and answer
        // false.
        if (cb) cb(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
      }),
      pending,
      +[](gpointer p, GClosure*) {
        // Destroyed without a response (the parent went away): answer as closed.
        auto* pend = static_cast<Pending<MessageDialogCallback>*>(p);
        if (pend->done) pend->done(false);
        delete pend;
      },
      GConnectFlags(0));
  gtk_widget_show(w);
}

void show_choice_dialog(GtkWindow* parent, const ChoiceDialog& d, ChoiceDialogCallback done) {
  GtkWidget* w = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, message_type(d.kind), GTK_BUTTONS_NONE,
                                        "%s", d.message.c_str());
  gtk_window_set_title(GTK_WINDOW(w), d.title.c_str());
  // Response ids are the buttons' indexes (GTK's own responses are negative).
  for (std::size_t i = d.buttons.size(); i-- > 0;) {
    // Runs from the last button to the first: for A, B, C it adds C with id 2, B with id 1 and A
    // with id 0, so A ends up last in the row while its id still matches its index in d.buttons.
    GtkWidget* b = gtk_dialog_add_button(GTK_DIALOG(w), "", static_cast<int>(i));
    gtk_button_set_use_underline(GTK_BUTTON(b), FALSE);
    gtk_button_set_label(GTK_BUTTON(b), d.buttons[i].c_str());
  }
  if (!d.buttons.empty()) gtk_dialog_set_default_response(GTK_DIALOG(w), 0);
  // The record of a choice dialog. The button count is copied here because d is only a reference
  // and may be gone by the time the user answers.
  struct Choice {
    ChoiceDialogCallback done;
    std::size_t count = 0;
  };
  auto* pending = new Choice{std::move(done), d.buttons.size()};
  g_signal_connect_data(
      w, "response", G_CALLBACK(+[](GtkDialog* dialog, int response, gpointer p) {
        auto* pend = static_cast<Choice*>(p);
        auto cb = std::move(pend->done);
        pend->done = nullptr;
        const std::size_t count = pend->count;
        gtk_widget_destroy(GTK_WIDGET(dialog));
        std::optional<std::size_t> chosen;
        // Only an index below count is a choice. With three buttons, response 2 gives 2, while
        // closing the window sends a negative id and leaves chosen empty.
        if (response >= 0 && static_cast<std::size_t>(response) < count) chosen = static_cast<std::size_t>(response);
        if (cb) cb(chosen);
      }),
      pending,
      +[](gpointer p, GClosure*) {
        auto* pend = static_cast<Choice*>(p);
        if (pend->done) pend->done(std::nullopt);
        delete pend;
      },
      GConnectFlags(0));
  gtk_widget_show(w);
}

void show_file_dialog(GtkWindow* parent, const FileDialog& d, FileDialogCallback done) {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  const char* accept = "_Open";
  if (d.mode == FileDialog::Mode::OpenFolder) {
    action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    accept = "_Select";
  } else if (d.mode == FileDialog::Mode::Save) {
    action = GTK_FILE_CHOOSER_ACTION_SAVE;
    accept = "_Save";
  }
  GtkWidget* w = gtk_file_chooser_dialog_new(d.title.c_str(), parent, action, "_Cancel", GTK_RESPONSE_CANCEL, accept,
                                             GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(w);
  // The response handler reads plain file names, so only files with a local path may be picked.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_select_multiple(chooser, d.mode == FileDialog::Mode::OpenFiles);
  if (d.mode == FileDialog::Mode::Save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!d.directory.empty()) gtk_file_chooser_set_current_folder(chooser, d.directory.c_str());
  if (d.mode == FileDialog::Mode::Save && !d.file_name.empty())
    gtk_file_chooser_set_current_name(chooser, d.file_name.c_str());
  // Extensions come without the dot: "png" becomes the pattern "*.png". The chooser takes over
  // each new filter, so nothing is freed here.
  for (const auto& f : d.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  gtk_dialog_set_default_response(GTK_DIALOG(w), GTK_RESPONSE_ACCEPT);
  auto* pending = new Pending<FileDialogCallback>{std::move(done)};
  g_signal_connect_data(
      w, "response", G_CALLBACK(+[](GtkDialog* dialog, int response, gpointer p) {
        auto* pend = static_cast<Pending<FileDialogCallback>*>(p);
        // Stays empty unless the user accepted, so the callback can tell a cancelled dialog from a
        // list of paths.
        std::optional<std::vector<std::string>> paths;
        if (response == GTK_RESPONSE_ACCEPT) {
          paths.emplace();
          // Read before the widget is destroyed, since the selection lives in the chooser. The
          // list and its strings belong to the caller: they are copied into paths, then freed
          // together.
          GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
          for (GSList* l = files; l; l = l->next) paths->emplace_back(static_cast<char*>(l->data));
          g_slist_free_full(files, g_free);
          // An accepted dialog without a usable path counts as cancelled, so a present list has at
          // least one entry.
          if (paths->empty()) paths.reset();
        }
        auto cb = std::move(pend->done);
        pend->done = nullptr;
        gtk_widget_destroy(GTK_WIDGET(dialog));
        if (cb) cb(std::move(paths));
      }),
      pending,
      +[](gpointer p, GClosure*) {
        auto* pend = static_cast<Pending<FileDialogCallback>*>(p);
        if (pend->done) pend->done(std::nullopt);
        delete pend;
      },
      GConnectFlags(0));
  gtk_widget_show(w);
}

// The parent is looked up on each call. Without a lookup function the dialog simply has no parent.
void GtkDialogShower::show_message(const MessageDialog& dialog, MessageDialogCallback done) {
  show_message_dialog(parent_of_ ? parent_of_(dialog.parent_label) : nullptr, dialog, std::move(done));
}

void GtkDialogShower::show_file(const FileDialog& dialog, FileDialogCallback done) {
  show_file_dialog(parent_of_ ? parent_of_(dialog.parent_label) : nullptr, dialog, std::move(done));
}

}  // namespace vantu::framework::gtk
