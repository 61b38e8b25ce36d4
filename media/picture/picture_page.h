// A picture tab (camera photos, type 0, or the phone's other pictures, type 1): the pictures as a
// month grid of tiles, import with a warning for files too small to show, export and delete of
// the checked pictures, and a preview over the grid. The preview pulls the full picture from the
// phone (0x7C04, at most three times per opening) into a folder of its own per phone and
// picture, fits it into 582 x 435, turns it upright for display and lets the user go to the
// previous or next picture, export it or delete it.
#pragma once

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "media/tile/tile_grid_page.h"
#include "ui/base/ui_defs.h"

// Pulls of one picture per opening of the preview before whatever is on disk is shown.
constexpr int kMaxPreviewPulls = 3;
// Files below this size are imported, after one warning that the page cannot show them.
constexpr plat::INT64 kSmallPictureBytes = 10241;
// The skin image the preview shows while a picture without a thumbnail is on the way.
inline constexpr wchar_t kPreviewLoadingImage[] = L"res='292' restype='PNG'";
constexpr int kPreviewLayout = 418;

// Whether an import of these files warns: one of them is a file below kSmallPictureBytes
// (files that are not there or are folders are passed over). Sizes are read without opening.
bool HasSmallPicture(const std::vector<std::wstring>& files);

class CCameraUI : public CTileGridPage {
 public:
  // type: kMediaCameraPhotos or kMediaPictures.
  explicit CCameraUI(int type);
  ~CCameraUI() override;

  void Init(IMediaPageHost* manager, MediaStore* store) override;
  void Reset(bool keep) override;
  void Clear() override;
  bool Notify(ui::TNotifyUI& msg) override;
  void OnPullPictures(const unsigned char* buffer, plat::DWORD length) override;
  ui::CControlUI* CreateControl(const wchar_t* class_name) override;
  int OnTransferDone(int code) override;
  void OnDeleteDone(const std::list<std::wstring>& deleted) override;

  // Opens the preview on the shown picture whose id's low 32 bits are id.
  void PreviewPicture(plat::UINT id);
  // Shows the shown picture at index; an index outside them does nothing.
  void ShowPictureAt(int index);
  void ClosePreview();
  bool IsPreviewOpen() const { return preview_open_; }
  int PreviewIndex() const { return preview_index_; }
  // This phone's preview folder (ends with '/').
  std::wstring DeviceFolder() const;
  // Runs the delete dialog for files of kind (the modal dialog until set; tests answer in its
  // place).
  using DeleteRunner = std::function<void(std::list<std::wstring> files, const wchar_t* kind)>;
  void SetDeleteRunner(DeleteRunner runner) { delete_runner_ = std::move(runner); }

 protected:
  void DecorateTile(const MediaItemInfo& entry, CPicUI& tile, const std::wstring& day) override;

 private:
  // Hears the tiles' "photo_preview", which the app manager page does not pass on.
  class PreviewRequests : public ui::INotifyUI {
   public:
    explicit PreviewRequests(CCameraUI* page) : page_(page) {}
    void Notify(ui::TNotifyUI& msg) override;

   private:
    CCameraUI* page_;
  };

  // Closes the preview on Escape, pressed anywhere in the page's window.
  class PreviewKeys : public ui::IMessageFilterUI {
   public:
    explicit PreviewKeys(CCameraUI* page) : page_(page) {}
    ui::LRESULT MessageHandler(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) override;

   private:
    CCameraUI* page_;
  };

  bool InPreview(ui::CControlUI* control) const;
  void ShowPreviewLoading(const MediaItemInfo& entry);
  void LoadPreview(MediaItemInfo& entry);
  void DisplayPreview(MediaItemInfo& entry);
  void FitPreviewImage(MediaItemInfo& entry);
  void SendPullRequest(const MediaItemInfo& entry, const std::wstring& folder);
  void DeleteSelected();
  void ExportPreviewPicture();
  void ImportChosenFiles();

  bool camera_;
  PreviewRequests preview_requests_{this};
  PreviewKeys preview_keys_{this};
  ui::CControlUI* preview_panel_ = nullptr;
  ui::CControlUI* preview_image_ = nullptr;
  ui::CControlUI* preview_loading_ = nullptr;
  ui::CControlUI* preview_previous_ = nullptr;
  ui::CControlUI* preview_next_ = nullptr;
  ui::CDialogBuilder preview_builder_;
  bool preview_open_ = false;
  // A pull of the shown picture is under way (a reply is awaited).
  bool pulling_ = false;
  int preview_index_ = -1;
  // The phone path of the picture the preview waits for (at most one).
  std::list<std::wstring> pending_preview_;
  // What the delete dialog got from the preview.
  std::list<std::wstring> preview_delete_;
  DeleteRunner delete_runner_;
};
