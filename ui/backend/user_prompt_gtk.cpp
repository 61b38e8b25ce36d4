/*
 * Shows message boxes and file choosers as GTK dialogs and gives the caller a plain synchronous
 * answer. The asking thread prepares its strings, hands a job to the display thread and waits in
 * WaitPumpingMessages; the job builds the dialog and passes it to RunDialog, whose callback stores
 * the answer and calls done. The jobs write straight into the asking thread's locals by reference,
 * which holds only while that thread stays in the wait, so done must come after the last write.
 * The folder chosen last is the one thing kept between calls, under a mutex.
 */
#include "ui/backend/user_prompt_gtk.h"

#include <mutex>
#include <utility>

#include "platform/base/code_page.h"
#include "platform/file/known_folders.h"
#include "ui/display/display.h"
#include "ui/windows/modal_wait.h"
// GTK last: its TRUE and FALSE macros would hide the layer's constants.
#include "ui/backend/gtk_window_state.h"

namespace ui {
namespace {

using plat::UINT;

// The id doubles as the GTK response id, so it has to be positive: GTK's own responses are
// negative, and MessageBox tells the two apart by sign.
struct Button {
  const char* label;
  int id;
};

// The order matters, since MessageBox picks the default button by its index here. An unlisted type
// gets the single OK button, and DecliningAnswer has to name a button from the same set.
std::vector<Button> ButtonsOf(UINT type) {
  switch (type & plat::MB_TYPEMASK) {
    case plat::MB_OKCANCEL: return {{"确定", plat::IDOK}, {"取消", plat::IDCANCEL}};
    case plat::MB_ABORTRETRYIGNORE:
      return {{"中止", plat::IDABORT}, {"重试", plat::IDRETRY}, {"忽略", plat::IDIGNORE}};
    case plat::MB_YESNOCANCEL: return {{"是", plat::IDYES}, {"否", plat::IDNO}, {"取消", plat::IDCANCEL}};
    case plat::MB_YESNO: return {{"是", plat::IDYES}, {"否", plat::IDNO}};
    case plat::MB_RETRYCANCEL: return {{"重试", plat::IDRETRY}, {"取消", plat::IDCANCEL}};
    default: return {{"确定", plat::IDOK}};
  }
}

GtkMessageType MessageTypeOf(UINT type) {
  // The mask keeps the icon bits alone, so button and default-button flags in the same value don't
  // disturb the match.
  switch (type & 0xF0) {
    case plat::MB_ICONERROR: return GTK_MESSAGE_ERROR;
    case plat::MB_ICONQUESTION: return GTK_MESSAGE_QUESTION;
    case plat::MB_ICONWARNING: return GTK_MESSAGE_WARNING;
    case plat::MB_ICONINFORMATION: return GTK_MESSAGE_INFO;
    default: return GTK_MESSAGE_OTHER;
  }
}

// The GTK window of an owner handle (display thread), or null.
GtkWindow* ParentOf(HWND owner) {
  GtkWin* win = owner ? FindGtkWin(owner) : nullptr;
  // The owner may be a child window, whose widget is only a container inside its parent's layout,
  // so the dialog is attached to the top-level above it. For a widget in no window GTK returns the
  // topmost container, hence the type check below.
  GtkWidget* top = win ? gtk_widget_get_toplevel(win->window) : nullptr;
  return top && GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// Shows a dialog on the display thread and hands its answer to answer there, once: the
// response, or GTK_RESPONSE_DELETE_EVENT when the dialog went away without one.
void RunDialog(GtkWidget* dialog, std::function<void(GtkWidget*, int)> answer) {
  // Shared by both signal handlers and freed by the destroy handler, the last to use it.
  struct Run {
    std::function<void(GtkWidget*, int)> answer;
    bool answered = false;
    void Answer(GtkWidget* widget, int response) {
      // Destroying the dialog after a response raises "destroy" as well, which would otherwise
      // answer a second time.
      if (answered) return;
      answered = true;
      answer(widget, response);
    }
  };
  auto* run = new Run{std::move(answer)};
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkWidget* widget, int response, gpointer data) {
                     static_cast<Run*>(data)->Answer(widget, response);
                     // Destroyed only after the answer, because a chooser's callback still reads
                     // the file names from the widget. This call runs the destroy handler, which
                     // deletes run, so nothing may use run after it.
                     gtk_widget_destroy(widget);
                   }),
                   run);
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                     auto* run = static_cast<Run*>(data);
                     run->Answer(widget, GTK_RESPONSE_DELETE_EVENT);
                     delete run;
                   }),
                   run);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

// Where a file chooser opens when the caller names no folder: the person's folder for what it
// chooses (pictures, music, videos; anything else, as a downloaded package, the downloads) when
// the desktop names one that exists, else the home folder; never the toolkit's "Recent", which
// is empty on a new desktop.
std::string StartFolder(const std::vector<plat::FileFilter>& filters) {
  GUserDirectory kind = G_USER_DIRECTORY_DOWNLOAD;
  // Only the first pattern of the first filter counts: "*.png;*.jpg" gives "*.png", which becomes
  // the example name "x.png", guessed as image/png, and so the pictures folder. "*.*" leaves just
  // "x", which matches no media type and keeps the downloads.
  const std::wstring pattern = filters.empty() ? L"" : filters.front().pattern.substr(0, filters.front().pattern.find(L';'));
  if (!pattern.empty()) {
    const std::string example = "x" + plat::WideToUtf8(pattern.substr(pattern.find_last_of(L'*') + 1));
    gchar* type = g_content_type_guess(example.c_str(), nullptr, 0, nullptr);
    gchar* mime = type ? g_content_type_get_mime_type(type) : nullptr;
    const std::string media = mime ? mime : "";
    if (media.rfind("image/", 0) == 0) kind = G_USER_DIRECTORY_PICTURES;
    if (media.rfind("audio/", 0) == 0) kind = G_USER_DIRECTORY_MUSIC;
    if (media.rfind("video/", 0) == 0) kind = G_USER_DIRECTORY_VIDEOS;
    g_free(mime);
    g_free(type);
  }
  // The string belongs to GLib and must not be freed; it is null when the desktop names no such
  // folder.
  const gchar* folder = g_get_user_special_dir(kind);
  if (folder && g_file_test(folder, G_FILE_TEST_IS_DIR)) return folder;
  return plat::WideToUtf8(plat::GetHomeFolder());
}

void AddFilters(GtkFileChooser* chooser, const std::vector<plat::FileFilter>& filters) {
  for (const auto& filter : filters) {
    GtkFileFilter* gtk = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk, plat::WideToUtf8(filter.name).c_str());
    size_t start = 0;
    // For "*.png;*.jpg" (11 characters) the pieces are 0 to 5 and 6 to 11, then start becomes 12
    // and the loop ends. Empty pieces, as from a trailing semicolon, are skipped.
    while (start <= filter.pattern.size()) {
      const size_t end = std::min(filter.pattern.find(L';', start), filter.pattern.size());
      const std::wstring pattern = filter.pattern.substr(start, end - start);
      if (!pattern.empty()) gtk_file_filter_add_pattern(gtk, plat::WideToUtf8(pattern).c_str());
      start = end + 1;
    }
    // The chooser takes over the new filter's floating reference, so there is nothing to release
    // here.
    gtk_file_chooser_add_filter(chooser, gtk);
  }
}

class GtkUserPrompt : public plat::UserPrompt {
 public:
  int MessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type) override {
    // Stays the result unless a button is pressed.
    int result = DecliningAnswer(type);
    const std::string body = plat::WideToUtf8(text);
    const std::string title = plat::WideToUtf8(caption);
    WaitPumpingMessages([&](std::function<void()> done) {
      // done is copied because it is a parameter of the outer lambda, which may return before this
      // job runs; the rest refers to MessageBox's own locals.
      OnDisplayThread([&, done] {
        // The text goes in through "%s" so that percent signs in it are shown as they are.
        GtkWidget* dialog = gtk_message_dialog_new(ParentOf(owner), GTK_DIALOG_DESTROY_WITH_PARENT,
                                                   MessageTypeOf(type), GTK_BUTTONS_NONE, "%s", body.c_str());
        gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
        const std::vector<Button> buttons = ButtonsOf(type);
        for (const Button& button : buttons) gtk_dialog_add_button(GTK_DIALOG(dialog), button.label, button.id);
        const size_t preferred = (type & plat::MB_DEFBUTTON3) ? 2 : (type & plat::MB_DEFBUTTON2) ? 1 : 0;
        // A default beyond the buttons, such as the second of a plain OK box, is ignored.
        if (preferred < buttons.size()) gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons[preferred].id);
        RunDialog(dialog, [&, done](GtkWidget*, int response) {
          // Escape, closing and the loss of the owner arrive as negative responses and leave the
          // declining answer.
          if (response > 0) result = response;
          done();
        });
      });
    });
    return result;
  }

  // A chooser the caller gives no title is named as the desktop's own are ("打开", "另存为").
  std::vector<std::wstring> GetOpenFileNames(const plat::FileDialogRequest& request) override {
    const std::wstring title = request.title.empty() ? L"打开" : request.title;
    return Choose(request.owner, title, GTK_FILE_CHOOSER_ACTION_OPEN, "打开", [&](GtkFileChooser* chooser) {
      AddFilters(chooser, request.filters);
      gtk_file_chooser_set_select_multiple(chooser, request.multi_select);
      OpenOn(chooser, request);
      // Set after the folder, since selecting a file also moves the chooser to that file's folder.
      if (!request.file_name.empty()) gtk_file_chooser_set_filename(chooser, plat::WideToUtf8(request.file_name).c_str());
    });
  }

  std::wstring GetSaveFileName(const plat::FileDialogRequest& request) override {
    const std::wstring title = request.title.empty() ? L"另存为" : request.title;
    const auto chosen = Choose(request.owner, title, GTK_FILE_CHOOSER_ACTION_SAVE, "保存", [&](GtkFileChooser* chooser) {
      AddFilters(chooser, request.filters);
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, request.overwrite_prompt);
      OpenOn(chooser, request);
      // Fills in the name field only, so the file need not exist yet.
      if (!request.file_name.empty()) gtk_file_chooser_set_current_name(chooser, plat::WideToUtf8(request.file_name).c_str());
    });
    return chosen.empty() ? std::wstring() : chosen.front();
  }

  // Opens on the folder asked for, else on the last one chosen, else the home folder: a
  // folder, where choosing it is possible at once (the toolkit's "Recent" is none).
  std::wstring BrowseForFolder(const plat::FolderDialogRequest& request) override {
    std::wstring start = request.initial_folder;
    if (start.empty()) {
      // Locked just for the copy: the wait below handles messages, and one of them could ask for a
      // folder again on this thread.
      std::lock_guard lock(last_folder_mutex_);
      start = last_folder_;
    }
    if (start.empty()) start = plat::GetHomeFolder();
    const auto chosen = Choose(request.owner, request.title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "选择",
                               [&](GtkFileChooser* chooser) {
                                 gtk_file_chooser_set_current_folder(chooser, plat::WideToUtf8(start).c_str());
                               });
    if (chosen.empty()) return std::wstring();
    // Reached only after a choice, so a cancelled chooser leaves the remembered folder alone.
    std::lock_guard lock(last_folder_mutex_);
    last_folder_ = chosen.front();
    return chosen.front();
  }

 private:
  std::mutex last_folder_mutex_;
  std::wstring last_folder_;  // guarded by last_folder_mutex_

  static void OpenOn(GtkFileChooser* chooser, const plat::FileDialogRequest& request) {
    const std::string folder =
        request.initial_folder.empty() ? StartFolder(request.filters) : plat::WideToUtf8(request.initial_folder);
    gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  }

  // Returns the chosen paths, or an empty list for any response but accept. set_up runs on the
  // display thread before the dialog is shown, and may refer to the caller's locals because the
  // caller is still waiting.
  static std::vector<std::wstring> Choose(HWND owner, const std::wstring& title, GtkFileChooserAction action,
                                          const char* accept, const std::function<void(GtkFileChooser*)>& set_up) {
    std::vector<std::wstring> chosen;
    const std::string heading = plat::WideToUtf8(title);
    WaitPumpingMessages([&](std::function<void()> done) {
      OnDisplayThread([&, done] {
        GtkWidget* dialog = gtk_file_chooser_dialog_new(heading.c_str(), ParentOf(owner), action, "取消",
                                                        GTK_RESPONSE_CANCEL, accept, GTK_RESPONSE_ACCEPT, nullptr);
        // Like the message box, a chooser goes with its window (it declines then).
        gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
        set_up(GTK_FILE_CHOOSER(dialog));
        RunDialog(dialog, [&, done](GtkWidget* widget, int response) {
          if (response == GTK_RESPONSE_ACCEPT) {
            GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(widget));
            for (GSList* at = files; at; at = at->next) {
              chosen.push_back(plat::Utf8ToWide(static_cast<const char*>(at->data)));
            }
            // Both the list and its strings are the caller's to free.
            g_slist_free_full(files, g_free);
          }
          done();
        });
      });
    });
    return chosen;
  }
};

}  // namespace

// Without a cancel button, the answer is No for yes/no and Abort for abort/retry/ignore; a plain
// box can only say OK.
int DecliningAnswer(UINT type) {
  switch (type & plat::MB_TYPEMASK) {
    case plat::MB_OKCANCEL:
    case plat::MB_YESNOCANCEL:
    case plat::MB_RETRYCANCEL: return plat::IDCANCEL;
    case plat::MB_YESNO: return plat::IDNO;
    case plat::MB_ABORTRETRYIGNORE: return plat::IDABORT;
    default: return plat::IDOK;
  }
}

// Each prompt object remembers its own last folder, so a second one starts again from the home
// folder.
std::unique_ptr<plat::UserPrompt> CreateGtkUserPrompt() {
  if (!Display().IsDrawn()) return nullptr;
  return std::make_unique<GtkUserPrompt>();
}

}  // namespace ui
