/*
 * Supplies what the video tab adds to the shared grid page: its control names, its tile texts and
 * the work of its import, export and delete buttons. A click is tried on those three buttons first
 * and then passed to NotifyGrid. Results come back later through OnTransferDone, where the code
 * tells export from import, or through OnDeleteDone.
 */
#include "media/video/video_page.h"

#include "foundation/utility/utility_funcs.h"
#include "media/manager/media_store.h"
#include "media/pages/media_page_host.h"
#include "media/pages/media_pages.h"
#include "ui/core/button.h"
#include "ui/core/paint_manager.h"

namespace {

// The strings are matched to TileGridPageNames by position alone, and all have the same type, so
// two swapped names still compile and the page finds the wrong controls.
constexpr TileGridPageNames kVideoNames{L"vlayout_video",   L"media_video_tab.xml", L"grid_video",
                                        L"title_video",     L"chk_all_video",       L"btn_add_video",
                                        L"btn_export_video", L"btn_del_video",      L"btn_refre_video",
                                        L"gif_refreshing_video", L"vlayout_nullvideo",
                                        L"vlayout_listfailed_video"};

constexpr wchar_t kVideoFilterName[] = L"视频文件(*.mp4;*.flv;*.3gp;*.avi;*.f4v;*.wmv;*.rmvb;*.mov;*.mkv)";
// Lists the same nine patterns as the text in kVideoFilterName; a format added to one belongs in
// the other too.
constexpr wchar_t kVideoFilterPattern[] = L"*.mp4;*.flv;*.3gp;*.avi;*.f4v;*.wmv;*.rmvb;*.mov;*.mkv";

}  // namespace

std::wstring TileToolTip(const MediaItemInfo& entry, const std::wstring& day) {
  return L"名称：" + entry.Title + L"\n日期：" + day + L"\n大小：" + CUtilityFuncs::FormatSizeUnit(entry.Size);
}

CVideoUI::CVideoUI() : CTileGridPage(kMediaVideo, kVideoNames, true) {}

void CVideoUI::DecorateTile(const MediaItemInfo& entry, CPicUI& tile, const std::wstring& day) {
  ui::CControlUI* content = tile.GetContent();
  if (ui::CControlUI* info = paint_manager_->FindSubControlByName(content, L"imginfo")) {
    info->SetToolTip(TileToolTip(entry, day));
  }
  if (ui::CControlUI* bar = paint_manager_->FindSubControlByName(content, L"imgbar")) {
    std::wstring text = L"时长：";
    CUtilityFuncs::FormatDuration(entry.Duration, &text);
    bar->SetText(text);
  }
}

bool CVideoUI::Notify(ui::TNotifyUI& msg) {
  if (msg.sType != ui::kNotifyClick || msg.pSender == nullptr) return false;
  if (msg.pSender == btn_delete_) {
    ShowDeleteDialog(kDeleteKindVideo);
    return true;
  }
  if (msg.pSender == btn_export_) {
    AskAndExport(kTransferExportVideo, btn_export_);
    return true;
  }
  if (msg.pSender == btn_add_) {
    AskAndImport(kTransferImportVideo, kVideoFilterName, kVideoFilterPattern, btn_add_);
    return true;
  }
  return NotifyGrid(msg);
}

int CVideoUI::OnTransferDone(int code) {
  if (code == kTransferExportVideo) {
    if (btn_export_ != nullptr) btn_export_->SetEnabled(true);
    if (select_all_ != nullptr) select_all_->SetCheck(false);
    grid_.SetAllChecked(false);
    ClearSelection();
    UpdateButtons();
  } else if (code == kTransferImportVideo) {
    if (btn_add_ != nullptr) btn_add_->SetEnabled(true);
    // Empties the store too and leaves the page in its loading state until OnLoadDone or
    // OnLoadFailed ends it.
    Reset(false);
    if (manager_ != nullptr) manager_->PostReferType(kMediaVideo);
  }
  return 0;
}

void CVideoUI::OnDeleteDone(const std::list<std::wstring>& deleted) {
  // Unchecked before RemoveEntries, because Rebuild turns the box on again only if it finds it on.
  if (select_all_ != nullptr) select_all_->SetCheck(false);
  RemoveEntries(deleted);
}

std::unique_ptr<CFileManagerBase> MakeVideoPage() { return std::make_unique<CVideoUI>(); }
