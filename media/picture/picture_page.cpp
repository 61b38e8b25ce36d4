/*
 * Runs the picture grid of the camera and pictures tabs, with camera_ choosing names, codes and
 * delete kind, and the large preview that opens from a tile. A preview request goes through
 * PreviewPicture and ShowPictureAt to LoadPreview, which shows a complete local file or asks the
 * phone for it. Each pull reply enters OnPullPictures and runs LoadPreview again, until the file
 * is complete or the tries are used up. preview_index_, pending_preview_ and pulling_ carry this
 * state between calls; ClosePreview resets all three, so a late reply finds nothing to do.
 */
#include "media/picture/picture_page.h"

#include <algorithm>

#include "foundation/base/trace_log.h"
#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/utility/utility_funcs.h"
#include "media/dialogs/delete_dialog.h"
#include "media/manager/media_store.h"
#include "media/pages/media_page_host.h"
#include "media/pages/media_pages.h"
#include "media/preview/preview_files.h"
#include "media/preview/preview_geometry.h"
#include "media/video/video_page.h"
#include "platform/base/code_page.h"
#include "platform/file/file_system.h"
#include "platform/system/user_prompt.h"
#include "ui/core/button.h"
#include "ui/core/paint_manager.h"

namespace {

// Filled by position: each string has to stay at the place of its field in TileGridPageNames, here
// and in the pictures set below.
constexpr TileGridPageNames kCameraNames{L"vlayout_camera",   L"media_camera_tab.xml", L"grid_camera",
                                         L"title_camera",     L"chk_all_camera",       L"btn_add_camera",
                                         L"btn_export_camera", L"btn_del_camera",      L"btn_refre_camera",
                                         L"gif_refreshing_camera", L"vlayout_nullcamera",
                                         L"vlayout_listfailed_camera"};
constexpr TileGridPageNames kPicturesNames{
    L"vlayout_exceptcamera",   L"media_pictures_tab.xml", L"grid_exceptcamera",
    L"title_exceptcamera",     L"chk_all_exceptcamera",   L"btn_add_exceptcamera",
    L"btn_export_exceptcamera", L"btn_del_exceptcamera",  L"btn_refre_exceptcamera",
    L"gif_refreshing_exceptcamera", L"vlayout_nullecamera",   L"vlayout_listfailed_exceptcamera"};

constexpr wchar_t kPictureFilterName[] = L"图片文件(*.png;*.jpg;*.gif)";
constexpr wchar_t kPictureFilterPattern[] = L"*.png;*.jpg;*.gif";
constexpr wchar_t kSmallFileText[] = L"您本次上传的小于10K的文件，由于文件过小暂时无法在页面中显示";
constexpr wchar_t kSmallFileCaption[] = L"助手提示";

// Minimum and maximum are set to the same value as the fixed size, so the layout can neither
// stretch nor shrink the control; the padding then places it.
void Pin(ui::CControlUI* control, int width, int height, int left, int top) {
  control->SetFixedWidth(width);
  control->SetMinWidth(width);
  control->SetMaxWidth(width);
  control->SetFixedHeight(height);
  control->SetMinHeight(height);
  control->SetMaxHeight(height);
  control->SetPadding(ui::RECT{left, top, 0, 0});
}

}  // namespace

bool HasSmallPicture(const std::vector<std::wstring>& files) {
  for (const std::wstring& file : files) {
    plat::WIN32_FILE_ATTRIBUTE_DATA data;
    // A file whose attributes cannot be read, or a folder, does not count as small.
    if (!plat::GetFileAttributesEx(file, &data) || (data.dwFileAttributes & plat::FILE_ATTRIBUTE_DIRECTORY) != 0) {
      continue;
    }
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // High 1 and low 0 give 4294967296 bytes.
    const plat::INT64 size = (static_cast<plat::INT64>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    // A file of exactly kSmallPictureBytes is not small.
    if (size < kSmallPictureBytes) return true;
  }
  return false;
}

CCameraUI::CCameraUI(int type)
    : CTileGridPage(type, type == kMediaCameraPhotos ? kCameraNames : kPicturesNames, false),
      camera_(type == kMediaCameraPhotos) {}

// The paint manager was given the addresses of two members in Init; they are taken back before
// those members are destroyed. Without a paint manager nothing was registered.
CCameraUI::~CCameraUI() {
  if (paint_manager_ == nullptr) return;
  paint_manager_->RemoveNotifier(&preview_requests_);
  paint_manager_->RemoveMessageFilter(&preview_keys_);
}

void CCameraUI::Init(IMediaPageHost* manager, MediaStore* store) {
  CTileGridPage::Init(manager, store);
  if (paint_manager_ == nullptr) return;
  preview_panel_ = Control(camera_ ? L"camera_preview" : L"exceptcamera_preview");
  if (preview_panel_ != nullptr) {
    // Searches below this page's own panel: both tabs build the same preview layout, so a search
    // of the whole window could find the other tab's controls.
    const auto find = [this](const wchar_t* name) { return paint_manager_->FindSubControlByName(preview_panel_, name); };
    preview_image_ = find(L"image_preview_image");
    preview_loading_ = find(L"gif_image_preview_loading");
    preview_previous_ = find(L"image_preview_previous");
    preview_next_ = find(L"image_preview_next");
  }
  paint_manager_->AddNotifier(&preview_requests_);
  paint_manager_->AddMessageFilter(&preview_keys_);
}

// Supplies the preview panel where the tab's layout names the class ImagePreview; other names go
// to the grid page.
ui::CControlUI* CCameraUI::CreateControl(const wchar_t* class_name) {
  if (ui::NameEquals(class_name, L"ImagePreview")) return preview_builder_.Create(kPreviewLayout, L"XML", this, paint_manager_);
  return CTileGridPage::CreateControl(class_name);
}

std::wstring CCameraUI::DeviceFolder() const {
  // The phone's thumbnail folder is named after its serial; its preview folder is too.
  std::wstring thumbs = manager_ != nullptr ? manager_->ThumbFolder() : L"";
  while (!thumbs.empty() && thumbs.back() == L'/') thumbs.pop_back();
  // For "data/thumbs/AB12/" the loop above drops the last slash and this passes "AB12". Without
  // any slash rfind gives npos, and npos + 1 is 0, so the whole text is passed.
  return PreviewDeviceFolder(thumbs.substr(thumbs.rfind(L'/') + 1));
}

void CCameraUI::DecorateTile(const MediaItemInfo& entry, CPicUI& tile, const std::wstring& day) {
  if (ui::CControlUI* info = paint_manager_->FindSubControlByName(tile.GetContent(), L"imginfo")) {
    info->SetToolTip(TileToolTip(entry, day));
  }
}

void CCameraUI::Reset(bool keep) {
  // Closed before the grid drops its entries, because preview_index_ is a position among them.
  ClosePreview();
  CTileGridPage::Reset(keep);
}

void CCameraUI::Clear() {
  ClosePreview();
  CTileGridPage::Clear();
}

bool CCameraUI::InPreview(ui::CControlUI* control) const {
  // Climbs from the control through its parents; the panel itself counts as inside.
  for (ui::CControlUI* parent = control; parent != nullptr; parent = parent->GetParent()) {
    if (parent == preview_panel_) return preview_panel_ != nullptr;
  }
  return false;
}

bool CCameraUI::Notify(ui::TNotifyUI& msg) {
  if (msg.sType != ui::kNotifyClick || msg.pSender == nullptr) return false;
  ui::CControlUI* sender = msg.pSender;
  if (sender == btn_delete_) {
    DeleteSelected();
    return true;
  }
  if (sender == btn_export_) {
    AskAndExport(camera_ ? kTransferExportCamera : kTransferExportPictures, btn_export_);
    return true;
  }
  if (sender == btn_add_) {
    ImportChosenFiles();
    return true;
  }
  if (InPreview(sender)) {
    // The preview's buttons are told apart by name, which is enough once InPreview has shown that
    // the click came from this page's panel.
    const std::wstring name = sender->GetName();
    if (name == L"image_preview_close") {
      ClosePreview();
    } else if (name == L"image_preview_previous") {
      // No range test is needed here, as ShowPictureAt ignores an index outside the list.
      ShowPictureAt(preview_index_ - 1);
    } else if (name == L"image_preview_next") {
      ShowPictureAt(preview_index_ + 1);
    } else if (name == L"image_preview_delete") {
      DeleteSelected();
    } else if (name == L"image_preview_export") {
      ExportPreviewPicture();
    } else {
      return false;
    }
    return true;
  }
  return NotifyGrid(msg);
}

void CCameraUI::ImportChosenFiles() {
  std::vector<std::wstring> files;
  // The zeros are added as single characters; inside a literal the first one would end the text
  // when it becomes a wstring.
  CUtilityFuncs::ShowOpenFilesDialog(manager_ != nullptr ? manager_->ParentWindow() : nullptr,
                                     std::wstring(kPictureFilterName) + L'\0' + kPictureFilterPattern + L'\0', &files);
  if (files.empty()) return;
  // One warning; every chosen file is imported, small ones too.
  if (HasSmallPicture(files)) plat::MessageBox(nullptr, kSmallFileText, kSmallFileCaption, plat::MB_ICONINFORMATION);
  if (btn_add_ != nullptr) btn_add_->SetEnabled(false);
  // ImportFiles reads the list set here, so the order matters.
  SetImportList(std::list<std::wstring>(files.begin(), files.end()));
  ImportFiles(camera_ ? kTransferImportCamera : kTransferImportPictures);
}

int CCameraUI::OnTransferDone(int code) {
  if (code == (camera_ ? kTransferExportCamera : kTransferExportPictures)) {
    if (btn_export_ != nullptr) btn_export_->SetEnabled(true);
    if (select_all_ != nullptr) select_all_->SetCheck(false);
    grid_.SetAllChecked(false);
    ClearSelection();
    UpdateButtons();
  } else if (code == kTransferImportCamera || code == kTransferImportPictures) {
    if (btn_add_ != nullptr) btn_add_->SetEnabled(true);
    // The phone decides where an imported picture goes: both picture tabs load again.
    if (manager_ != nullptr) {
      // Both pages are reset before either request goes out. Replies are stored on another thread,
      // and a Reset(false) after the request could drop a list that had just arrived.
      for (const int type : {kMediaCameraPhotos, kMediaPictures}) {
        if (CFileManagerBase* page = manager_->Page(type)) page->Reset(false);
      }
      manager_->PostReferType(kMediaCameraPhotos);
      manager_->PostReferType(kMediaPictures);
    }
  }
  return 0;
}

void CCameraUI::DeleteSelected() {
  std::list<std::wstring> files;
  if (preview_open_) {
    // With the preview open, the picture on view is deleted and the grid's checked ones are left
    // alone. The path is kept so that OnDeleteDone can tell whether that picture is still the one
    // shown.
    preview_delete_ = pending_preview_;
    files = preview_delete_;
  } else {
    files = Selection();
  }
  if (files.empty()) return;
  const wchar_t* kind = camera_ ? kDeleteKindCamera : kDeleteKindPictures;
  // When a runner is set, it takes the place of the dialog.
  if (delete_runner_) {
    delete_runner_(std::move(files), kind);
    return;
  }
  auto* dialog = new CDeleteDialog();
  dialog->Show(manager_ != nullptr ? manager_->ParentWindow() : nullptr, this, std::move(files), kind);
}

void CCameraUI::OnDeleteDone(const std::list<std::wstring>& deleted) {
  if (preview_open_) {
    const std::list<std::wstring> asked = std::move(preview_delete_);
    // A moved-from list has no promised content, so it is emptied explicitly.
    preview_delete_.clear();
    const bool shown = preview_index_ >= 0 && preview_index_ < static_cast<int>(Shown().size());
    if (asked.size() != 1 || !shown || asked.front() != Shown()[preview_index_]->DataPath) return;
    // A picture the phone kept stays in the preview.
    if (std::find(deleted.begin(), deleted.end(), asked.front()) == deleted.end()) return;
    // Saved first because ClosePreview, which Reset calls, puts preview_index_ back to -1.
    const int index = preview_index_;
    RemoveEntries(deleted);
    if (Shown().empty()) {
      ClosePreview();
    } else {
      // The next picture moves into the freed place. After deleting index 4 of five, four are left
      // and min(4, 3) shows index 3, the new last one.
      ShowPictureAt(std::min(index, static_cast<int>(Shown().size()) - 1));
    }
    return;
  }
  RemoveEntries(deleted);
  if (select_all_ != nullptr) select_all_->SetCheck(false);
}

void CCameraUI::ExportPreviewPicture() {
  const std::wstring folder =
      CUtilityFuncs::BrowseForFolder(manager_ != nullptr ? manager_->ParentWindow() : nullptr);
  // Tested after the folder dialog: ClosePreview empties pending_preview_, and the preview may
  // have been closed by then.
  if (folder.empty() || pending_preview_.empty()) return;
  SetExportFolder(folder);
  ExportList(pending_preview_);
}

void CCameraUI::PreviewPicture(plat::UINT id) {
  if (preview_panel_ != nullptr) preview_panel_->SetVisible(true);
  preview_index_ = -1;
  const TileGridEntries shown = Shown();
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // A tile's tag carries its id as a UINT, so ids are compared in that type; the first match in
    // display order opens.
    if (static_cast<plat::UINT>(shown.IdAt(i)) == id) {
      ShowPictureAt(static_cast<int>(i));
      return;
    }
  }
}

void CCameraUI::ShowPictureAt(int index) {
  if (index < 0 || index >= static_cast<int>(Shown().size())) return;
  const int count = static_cast<int>(Shown().size());
  preview_open_ = true;
  if (preview_panel_ != nullptr) preview_panel_->SetVisible(true);
  // Previous is hidden on the first picture and next on the last; with a single picture both are
  // hidden.
  if (preview_previous_ != nullptr) preview_previous_->SetVisible(count > 1 && index != 0);
  if (preview_next_ != nullptr) preview_next_->SetVisible(count > 1 && index != count - 1);
  preview_index_ = index;
  // A reference, not a copy: LoadPreview counts its tries and notes the file path in the shown
  // entry, and the next reply reads them there.
  MediaItemInfo& entry = *Shown()[index];
  pending_preview_ = {entry.DataPath};
  // Comes before LoadPreview, which may display the finished picture at once and has to have the
  // last word on the image.
  ShowPreviewLoading(entry);
  LoadPreview(entry);
}

// Besides hiding the panel, this clears the state OnPullPictures tests, so replies still on their
// way are ignored.
void CCameraUI::ClosePreview() {
  if (preview_panel_ != nullptr) preview_panel_->SetVisible(false);
  pending_preview_.clear();
  preview_open_ = false;
  pulling_ = false;
  preview_index_ = -1;
}

void CCameraUI::ShowPreviewLoading(const MediaItemInfo& entry) {
  if (preview_image_ == nullptr) return;
  Pin(preview_image_, kPreviewLoadingSize, kPreviewLoadingSize, kPreviewLoadingLeft, 0);
  if (preview_loading_ != nullptr) preview_loading_->SetVisible(true);
  const bool thumbnail = IsPreviewFileComplete(entry.ThumbPath, 1);
  // The thumbnail stands in until the picture is there; without a complete one the loading image
  // is used.
  preview_image_->SetBkImage(thumbnail ? entry.ThumbPath : kPreviewLoadingImage);
}

void CCameraUI::LoadPreview(MediaItemInfo& entry) {
  const std::wstring device = DeviceFolder();
  const std::wstring folder = PreviewFolderOf(device, entry.OrigId);
  const std::wstring local = PreviewFileOf(folder, entry.DataPath);
  // A name the file lists cannot carry is not asked for.
  const bool askable = !local.empty() && entry.DataPath.find(L';') == std::wstring::npos;
  // Three cases end the waiting: the file cannot be asked for, it is complete, or the tries are
  // used up. In the last case whatever is on disk is displayed.
  if (!askable || IsPreviewFileComplete(local, entry.PreviewSize) || entry.PullAttempts >= kMaxPreviewPulls) {
    // Back to 0, so opening the picture again gets the full number of tries.
    entry.PullAttempts = 0;
    entry.PreviewPath = local;
    DisplayPreview(entry);
    return;
  }
  // What is there is not the phone's picture (it changed since): it goes, and so does its
  // turned copy, so the pull writes the picture under its own name.
  plat::DeleteFile(local);
  ForgetUprightPicture(device, entry.OrigId);
  // OnPullPictures drops replies while this is false.
  pulling_ = true;
  SendPullRequest(entry, folder);
  // Each request sent counts as one try. The reply to the last allowed one comes back here with
  // the limit reached and goes to display.
  ++entry.PullAttempts;
}

void CCameraUI::SendPullRequest(const MediaItemInfo& entry, const std::wstring& folder) {
  CTaggedMsgBuilder message;
  message.Begin(kCmdExportFiles);
  message.AddText(kTagLocalPath, plat::WideToUtf8(folder));
  message.AddText(kTagPathList, plat::WideToUtf8(entry.DataPath) + ";");
  message.AddText(kTagGroup, camera_ ? "camera" : "exceptcamera");
  // The same numbers as kTransferImportCamera and kTransferImportPictures.
  message.AddText(kTagNumber, camera_ ? "4" : "5");
  TraceLog("CCameraUI::LoadPreview pull id:%lld", static_cast<long long>(entry.OrigId));
  CWorkerWndChannel::GetInstance()->SendCopyDataToWorkerTimeout(message.Size(), kMsgExportPictures, message.Data());
}

void CCameraUI::OnPullPictures(const unsigned char*, plat::DWORD) {
  // Each reply is one more look at the file the preview waits for.
  if (!preview_open_ || !pulling_ || pending_preview_.size() != 1) return;
  if (preview_index_ < 0 || preview_index_ >= static_cast<int>(Shown().size())) return;
  MediaItemInfo& entry = *Shown()[preview_index_];
  // The index alone is not enough, since the list may have changed since the request; the path
  // must also match the picture waited for.
  if (pending_preview_.front() == entry.DataPath) LoadPreview(entry);
}

void CCameraUI::DisplayPreview(MediaItemInfo& entry) {
  // Ends the waiting first, so further replies do not load the picture again.
  pulling_ = false;
  FitPreviewImage(entry);
  if (preview_image_ != nullptr) {
    // The picture upright; the pulled file as it is when it cannot be turned.
    const std::wstring upright = UprightPicture(DeviceFolder(), entry.OrigId, entry.PreviewPath, entry.Orientation);
    preview_image_->SetBkImage(upright.empty() ? entry.PreviewPath : upright);
  }
  if (preview_loading_ != nullptr) preview_loading_->SetVisible(false);
}

void CCameraUI::FitPreviewImage(MediaItemInfo& entry) {
  if (preview_image_ == nullptr) return;
  if (entry.Width == 0 || entry.Height == 0) {
    int width = 0;
    int height = 0;
    // A picture that cannot be measured leaves the control at the size ShowPreviewLoading gave it.
    if (!MeasurePicture(entry.PreviewPath, &width, &height) || width == 0 || height == 0) return;
    // Stored in the entry, so the file is measured only while its size is unknown.
    entry.Width = width;
    entry.Height = height;
  }
  PreviewFit fit;
  if (FitPreview(entry.Width, entry.Height, entry.Orientation, &fit)) Pin(preview_image_, fit.width, fit.height, fit.left, fit.top);
}

ui::LRESULT CCameraUI::PreviewKeys::MessageHandler(ui::UINT message, ui::WPARAM wparam, ui::LPARAM, bool& handled) {
  // Only the preview of the tab on view is visible.
  if (message != plat::WM_KEYDOWN || wparam != plat::VK_ESCAPE || page_->preview_panel_ == nullptr ||
      !page_->preview_panel_->IsVisible()) {
    return 0;
  }
  page_->ClosePreview();
  // Marks the key as used; for other messages, other keys or a hidden preview, handled stays as it
  // came.
  handled = true;
  return 0;
}

void CCameraUI::PreviewRequests::Notify(ui::TNotifyUI& msg) {
  if (msg.sType != kNotifyPhotoPreview || msg.pSender == nullptr) return;
  for (ui::CControlUI* parent = msg.pSender->GetParent(); parent != nullptr; parent = parent->GetParent()) {
    // Each page registers its own notifier and both see the request, so a page acts only when the
    // sender lies in its own grid.
    if (parent == page_->grid_list_) {
      page_->PreviewPicture(static_cast<plat::UINT>(msg.pSender->GetTag()));
      return;
    }
  }
}

std::unique_ptr<CFileManagerBase> MakePicturePage(int type) { return std::make_unique<CCameraUI>(type); }
