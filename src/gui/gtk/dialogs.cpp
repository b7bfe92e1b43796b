// The main window's dialogs: the About box and the open-file dialog.
#include "gui/gtk/dialogs.h"

#include <cstring>

#include "gui/input.h"

namespace {

constexpr const char* kNotAFileTitle = "Not a file";

bool Glob(const char* p, const char* s) {
    for (; *p; ++p, ++s) {
        if (*p == '*') {
            for (const char* rest = s;; ++rest) {
                if (Glob(p + 1, rest)) return true;
                if (!*rest) return false;
            }
        }
        if (!*s || (*p != '?' && g_ascii_tolower(*p) != g_ascii_tolower(*s))) return false;
    }
    return !*s;
}

gboolean FilterAccepts(const GtkFileFilterInfo* info, gpointer pattern) {
    return info->display_name &&
           MatchesFilter(static_cast<const char*>(pattern), info->display_name);
}

// Only a regular file (or a link to one) is handed on. Reading a FIFO would wait for
// a writer, and a device may block or never end; either would hang the window, which
// does nothing else while a load runs.
bool IsPlainFile(const char* path) { return g_file_test(path, G_FILE_TEST_IS_REGULAR); }

// Says why the choice was not taken; the chooser then stays open for another one.
void RefuseChoice(GtkWindow* chooser, const char* path) {
    gchar* shown = g_filename_display_name(path);
    GtkWidget* box =
        gtk_message_dialog_new(chooser, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK,
                               "%s\nis not a file that can be opened.", shown);
    g_free(shown);
    gtk_window_set_title(GTK_WINDOW(box), kNotAFileTitle);
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

}  // namespace

bool MatchesFilter(const char* pattern, const char* name) {
    return std::strcmp(pattern, "*.*") == 0 || Glob(pattern, name);
}

void ShowAboutBox(GtkWindow* parent) {
    GtkWidget* box = gtk_message_dialog_new(
        parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_INFO,
        GTK_BUTTONS_OK, "%s", kAboutText);
    gtk_window_set_title(GTK_WINDOW(box), kAboutCaption);
    // GTK 3 message boxes no longer show their kind's icon by themselves.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    GtkWidget* icon = gtk_image_new_from_icon_name("dialog-information", GTK_ICON_SIZE_DIALOG);
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(box), icon);
    gtk_widget_show(icon);
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
}

std::optional<std::string> ChooseRomFile(GtkWindow* parent) {
    // "Open" is the title that the Win32 dialog takes when it is given none.
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new("Open", parent, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                    GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    for (const FileFilter& f : kOpenFilters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name);
        gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, FilterAccepts,
                                   const_cast<char*>(f.pattern), nullptr);
        gtk_file_chooser_add_filter(chooser, filter);  // the first added is the one shown
    }
    // Without a folder of its own the chooser opens on "Recent"; the Win32 dialog
    // starts in the current directory.
    gchar* here = g_get_current_dir();
    gtk_file_chooser_set_current_folder(chooser, here);
    g_free(here);

    std::optional<std::string> path;
    while (!path && gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        gchar* name = gtk_file_chooser_get_filename(chooser);
        if (!name) continue;
        if (IsPlainFile(name))
            path = name;
        else
            RefuseChoice(GTK_WINDOW(dialog), name);
        g_free(name);
    }
    gtk_widget_destroy(dialog);
    return path;
}
