// The base of the media pages (camera photos, pictures, music, video). A page is no window of
// its own: it is a set of controls in the app manager page's window, built from the page's
// layout into its tab container, plus the state every page keeps: the user's selection of phone
// files, the PC files chosen for an import and the PC folder chosen for an export. The base runs
// the transfer dialog for exports and imports and the delete dialog, which report back through
// OnTransferDone and OnDeleteDone.
//
// Threads: every call comes on the page's UI thread (the app manager's window thread), fills
// included: the media manager hands its fill items over to that thread. Only the selection may
// also be read from other threads; it has its own lock.
#pragma once

#include <list>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/base/win_types.h"
#include "ui/base/ui_defs.h"

namespace ui {
class CControlUI;
class CPaintManagerUI;
}  // namespace ui

class IMediaPageHost;
class MediaStore;

// Transfer codes: given to the transfer dialog, echoed in the requests' field 15 and handed back
// to OnTransferDone.
constexpr int kTransferExportCamera = 0;
constexpr int kTransferExportPictures = 1;
constexpr int kTransferExportMusic = 2;
constexpr int kTransferExportVideo = 3;
constexpr int kTransferImportCamera = 4;  // also the export of a picture list (ExportList)
constexpr int kTransferImportPictures = 5;
constexpr int kTransferImportMusic = 6;
constexpr int kTransferImportVideo = 7;

// Media kinds of the delete request.
inline constexpr wchar_t kDeleteKindAudio[] = L"audio";
inline constexpr wchar_t kDeleteKindVideo[] = L"video";
inline constexpr wchar_t kDeleteKindPictures[] = L"expicture";
inline constexpr wchar_t kDeleteKindCamera[] = L"picture";

class CFileManagerBase {
 public:
  CFileManagerBase() = default;
  virtual ~CFileManagerBase();
  CFileManagerBase(const CFileManagerBase&) = delete;
  CFileManagerBase& operator=(const CFileManagerBase&) = delete;

  // --- What the media manager calls ---------------------------------------------------------

  // Once: binds the page to its manager and store, builds its layout into its tab container of
  // the app manager's layout ("vlayout_camera", "vlayout_exceptcamera", "vlayout_audio",
  // "vlayout_video") and finds its controls (through manager->PaintManager()). The manager
  // outlives the page.
  virtual void Init(IMediaPageHost* manager, MediaStore* store) = 0;
  // Loading state: rows or tiles removed, the loading animation shown, the refresh button off,
  // the selection emptied; the store's entries are dropped unless keep is set.
  virtual void Reset(bool keep) = 0;
  // A list reply was stored: rebuild rows or tiles from the store.
  virtual void Fill() = 0;
  // Thumbnail files arrived: media id (low 32 bits) -> file path. Grid pages only.
  virtual void FillThumbBitmap(const std::map<int, std::wstring>& thumbs);
  // Loading ended (an empty list, or the last thumbnail): the empty-state panel when the store
  // is empty, the refresh button on, the animation hidden.
  virtual void OnLoadDone() = 0;
  // Loading failed (the list could not be read, or its answer never came): the failure panel in
  // place of the empty-state panel, the refresh button on, the animation hidden.
  virtual void OnLoadFailed() = 0;
  // The phone went away: entries and selection dropped, the page's controls hidden.
  virtual void Clear() = 0;
  // Restored (1) or maximised (0) frame: the padding of the empty-state panel.
  virtual void SetMode(int flag) = 0;
  // A click on the page's tab that is not its refresh button; true when the page handled it.
  virtual bool Notify(ui::TNotifyUI& msg) = 0;
  // A picture-pull reply (0x7C04) on the page's thread; the page does not own the buffer. The
  // camera page gets the replies whose tag 17 reads "camera", the pictures page the others.
  virtual void OnPullPictures(const unsigned char* buffer, plat::DWORD length);
  // The phone went away or the page closes: threads of the page's own are stopped and joined.
  virtual void StopThreads();
  // A control of the page's layouts the builder does not know, or null.
  virtual ui::CControlUI* CreateControl(const wchar_t* class_name);

  // --- What the dialogs call -----------------------------------------------------------------

  // Right after the transfer dialog closed, with the code it was opened with.
  virtual int OnTransferDone(int code) = 0;
  // The delete dialog is done. deleted: the phone paths the phone reported as deleted (the
  // page drops them and keeps every other entry listed and checked).
  virtual void OnDeleteDone(const std::list<std::wstring>& deleted);
  // Drops the given files from the store and rebuilds the page.
  virtual void RemoveEntries(std::list<std::wstring> paths);

  // --- Selection (any thread) ---------------------------------------------------------------

  // Adds (checked) or removes a phone path; an empty path is ignored. Returns whether the
  // selection holds anything now.
  bool SetSelected(const std::wstring& path, bool checked);
  bool IsSelected(const std::wstring& path) const;
  std::list<std::wstring> Selection() const;
  bool HasSelection() const;
  void ClearSelection();

  // --- Transfers (UI thread) ----------------------------------------------------------------

  // Export button: asks for a folder ("请选择目录"); when one was chosen, disables button and
  // runs ExportSelected with code. False when the user cancelled.
  bool AskAndExport(int code, ui::CControlUI* button);
  // Import button: asks for files with the page's filter; when some were chosen, disables
  // button and runs ImportFiles with code. False when the user cancelled.
  bool AskAndImport(int code, const std::wstring& filter_name, const std::wstring& pattern,
                    ui::CControlUI* button);
  // Runs the transfer dialog modally for the selection into the export folder, then
  // OnTransferDone(code); returns its result.
  int ExportSelected(int code);
  // Runs the transfer dialog modally for the import list, then OnTransferDone(code).
  void ImportFiles(int code);
  // Runs the transfer dialog for the given phone paths with code 4 (no OnTransferDone).
  void ExportList(std::list<std::wstring> paths);
  // Opens the delete dialog modally for a copy of the selection; kind is one of kDeleteKind*.
  void ShowDeleteDialog(const wchar_t* kind);

  void SetExportFolder(const std::wstring& folder) { export_folder_ = folder; }
  void SetImportList(std::list<std::wstring> files) { import_list_ = std::move(files); }

 protected:
  IMediaPageHost* manager_ = nullptr;
  MediaStore* store_ = nullptr;
  std::wstring export_folder_;
  std::list<std::wstring> import_list_;

 private:
  mutable std::mutex selection_lock_;
  // The checked paths in the order they were checked, and where each is in that list.
  std::list<std::wstring> selection_;
  std::unordered_map<std::wstring, std::list<std::wstring>::iterator> selected_at_;
};

// Index of the last path separator in text, or -1 when there is none or text is empty.
int FindLastBackslash(const std::wstring& text);
