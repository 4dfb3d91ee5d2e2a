/*
 * Shows GTK's native folder dialog without blocking and hands the result to a callback.
 * chooseFolder moves the callback into a heap-allocated Request and returns once the dialog is
 * shown. The response signal later brings both to answered, which releases them and reports the
 * folder, or an empty optional when none was accepted.
 */
#include <gtk/gtk.h>

#include "platform/window/folder_chooser.h"

namespace platform {

namespace {

struct Request {
    FolderChooser::Chosen chosen;
};

void answered(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Request> request(static_cast<Request*>(data));
    std::optional<std::filesystem::path> folder;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            folder = std::filesystem::path(name);
            g_free(name);
        }
    }
    // Drops the reference that gtk_file_chooser_native_new gave its caller; the path has been
    // copied out, so nothing below needs the dialog.
    g_object_unref(dialog);
    request->chosen(std::move(folder));
}

class GtkFolderChooser final : public FolderChooser {
  public:
    void chooseFolder(const std::string& title, Chosen chosen) override {
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Choose", "_Cancel");
        gtk_file_chooser_set_create_folders(GTK_FILE_CHOOSER(dialog), TRUE);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        g_signal_connect(dialog, "response", G_CALLBACK(answered), new Request{std::move(chosen)});
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    }
};

}  // namespace

std::unique_ptr<FolderChooser> makeGtkFolderChooser() {
    return std::make_unique<GtkFolderChooser>();
}

}  // namespace platform
