/*
 * Shows the store's music entries as list rows and keeps the row check boxes, the base's selection
 * and the delete and export buttons in step. Init finds the controls; Reset then sets the loading
 * state, Fill builds the rows, and OnLoadDone or OnLoadFailed ends a load that brings no rows.
 * Each row's check box carries the phone path as its user data, which ties a click to its file.
 * Rows are thrown away and rebuilt on every Fill, so the selection, not the check boxes, is what
 * remembers the user's choice.
 */
#include "media/pages/music_page.h"

#include <algorithm>
#include <memory>

#include "foundation/base/trace_log.h"
#include "foundation/records/media_item_info.h"
#include "foundation/utility/utility_funcs.h"
#include "media/manager/media_store.h"
#include "media/pages/media_page_host.h"
#include "media/pages/media_pages.h"
#include "ui/core/button.h"
#include "ui/core/paint_manager.h"
#include "ui/layouts/layouts.h"
#include "ui/layouts/list.h"

namespace {

inline constexpr wchar_t kMusicFilterName[] = L"音乐文件(*.mp3;*.flac;*.ogg)";
inline constexpr wchar_t kMusicFilterPattern[] = L"*.mp3;*.flac;*.ogg";
inline constexpr wchar_t kTopItemName[] = L"list_placeholder";

// Controls are looked up by name and may be null; these helpers let callers skip the test.
void SetVisible(ui::CControlUI* control, bool visible) {
  if (control) control->SetVisible(visible);
}

void SetEnabled(ui::CControlUI* control, bool enabled) {
  if (control) control->SetEnabled(enabled);
}

ui::CCheckBoxUI* AsCheckBox(ui::CControlUI* control) {
  return control ? static_cast<ui::CCheckBoxUI*>(control->GetInterface(L"CheckBox")) : nullptr;
}

void SetSubText(ui::CContainerUI* row, const wchar_t* name, const std::wstring& text) {
  if (ui::CControlUI* label = row->FindSubControl(name)) label->SetText(text);
}

}  // namespace

CAudioUI::~CAudioUI() = default;

void CAudioUI::Init(IMediaPageHost* manager, MediaStore* store) {
  manager_ = manager;
  store_ = store;
  paint_manager_ = manager->PaintManager();
  if (!paint_manager_) return;
  ui::CControlUI* container = paint_manager_->FindControl(L"vlayout_audio");
  ui::CDialogBuilder tab;
  // A failed build is logged and Init goes on; the controls found below are tested for null
  // wherever they are used.
  if (!container || !tab.Create(kMusicTabLayout, L"XML", nullptr, paint_manager_, container)) {
    TraceLog("CAudioUI::Init music tab layout not built: %s", tab.GetLastError().c_str());
  }
  auto find = [this](const wchar_t* name) { return paint_manager_->FindControl(name); };
  btn_delete_ = find(L"btn_del_audio");
  btn_import_ = find(L"btn_add_audio");
  btn_refresh_ = find(L"btn_refre_audio");
  btn_export_ = find(L"btn_export_audio");
  check_all_ = AsCheckBox(find(L"chkb_allitem"));
  empty_panel_ = find(L"vlayout_nullaudio");
  failed_panel_ = find(L"vlayout_listfailed_audio");
  title_ = find(L"title_audio");
  loading_ = find(L"gif_refreshing_audio");
  ui::CControlUI* list = find(L"list_audio");
  list_ = list ? static_cast<ui::CListUI*>(list->GetInterface(L"List")) : nullptr;
  // Import comes on with Reset, delete and export once something is checked.
  SetEnabled(btn_delete_, false);
  SetEnabled(btn_import_, false);
  SetEnabled(btn_export_, false);
  // Only the parsed markup is kept; rows are made from it.
  delete row_builder_.Create(kLayoutMusicRow, L"XML", nullptr, paint_manager_);
  delete top_builder_.Create(kLayoutListTop, L"XML");
}

void CAudioUI::AddTopItem() {
  if (!list_) return;
  ui::CControlUI* first = list_->GetItemAt(0);
  // The first item's name shows whether the top item is already there, so a repeated call does not
  // add a second one.
  if (first && first->GetName() == kTopItemName) return;
  if (ui::CControlUI* top = top_builder_.Create()) {
    // The list owns the item only when AddAt succeeds.
    if (!list_->AddAt(top, 0)) delete top;
  }
}

void CAudioUI::Reset(bool keep) {
  SetVisible(empty_panel_, false);
  SetVisible(failed_panel_, false);
  SetEnabled(btn_import_, true);
  SetVisible(title_, true);
  SetVisible(list_, true);
  if (list_) list_->RemoveAll();
  if (!keep && store_) store_->Clear();
  ClearSelection();
  if (check_all_) check_all_->SetCheck(false);
  // Must follow ClearSelection: it reads the selection, and an empty one turns delete and export
  // off.
  UpdateButtons();
  // Stays off while the list loads; Fill, OnLoadDone and OnLoadFailed each turn it on again.
  SetEnabled(btn_refresh_, false);
  SetVisible(loading_, true);
  AddTopItem();
}

void CAudioUI::Fill() {
  if (list_) {
    // A fill rebuilds the rows from the store; the checked ones stay checked.
    list_->RemoveAll();
    AddTopItem();
  }
  // One copy taken under the store's lock; the rows are then built without holding it, while
  // another thread may store a new reply.
  const std::vector<MediaItemInfo> entries = store_ ? store_->Entries() : std::vector<MediaItemInfo>{};
  for (const MediaItemInfo& entry : entries) {
    ui::CControlUI* made = row_builder_.Create(nullptr, paint_manager_);
    auto* row = made ? static_cast<ui::CContainerUI*>(made->GetInterface(L"Container")) : nullptr;
    // Either nothing was made or its root is no container; deleting null does nothing, so one
    // branch serves both.
    if (!row) {
      delete made;
      continue;
    }
    // A file without a title is listed under its display name.
    SetSubText(row, L"lbl_name", entry.Title.empty() ? entry.DisplayName : entry.Title);
    SetSubText(row, L"lbl_artist", entry.Artist);
    SetSubText(row, L"lbl_album", entry.Album);
    std::wstring duration;
    CUtilityFuncs::FormatDuration(entry.Duration, &duration);
    SetSubText(row, L"lbl_duration", duration);
    SetSubText(row, L"lbl_size", CUtilityFuncs::FormatSizeUnit(entry.Size));
    if (ui::CCheckBoxUI* box = AsCheckBox(row->FindSubControl(L"chkb_item"))) {
      // The path stored here is what SetAllChecked and OnItemCheck later hand to SetSelected.
      box->SetUserData(entry.DataPath);
      box->SetCheck(IsSelected(entry.DataPath));
    }
    // A row the list did not take still belongs to this loop.
    if (!list_ || !list_->Add(row)) delete row;
  }
  SetVisible(empty_panel_, entries.empty());
  SetVisible(failed_panel_, false);
  SetVisible(list_, !entries.empty());
  UpdateButtons();
  SetEnabled(btn_refresh_, true);
  SetVisible(loading_, false);
}

void CAudioUI::OnLoadDone() {
  const bool empty = !store_ || store_->Empty();
  SetVisible(empty_panel_, empty);
  SetVisible(failed_panel_, false);
  // Hides the list only when there is nothing to show; otherwise it stays as Fill left it.
  if (empty) SetVisible(list_, false);
  SetEnabled(btn_refresh_, true);
  SetVisible(loading_, false);
}

void CAudioUI::OnLoadFailed() {
  SetVisible(empty_panel_, false);
  SetVisible(list_, false);
  SetVisible(failed_panel_, true);
  SetEnabled(btn_refresh_, true);
  SetVisible(loading_, false);
}

// Unlike Reset, this leaves no loading state: the animation is off, import is disabled because
// there is no phone to import to, and the title, list and both panels are hidden.
void CAudioUI::Clear() {
  if (store_) store_->Clear();
  ClearSelection();
  if (check_all_) check_all_->SetCheck(false);
  UpdateButtons();
  SetEnabled(btn_refresh_, true);
  SetEnabled(btn_import_, false);
  SetVisible(loading_, false);
  if (list_) list_->RemoveAll();
  SetVisible(title_, false);
  SetVisible(list_, false);
  SetVisible(empty_panel_, false);
  SetVisible(failed_panel_, false);
}

void CAudioUI::SetMode(int flag) {
  for (ui::CControlUI* panel : {empty_panel_, failed_panel_}) {
    if (panel && manager_) panel->SetPadding(manager_->EmptyPanelPadding(flag));
  }
}

// The result tells the caller whether the click was used; a sender with another name gives false,
// so it can be handled elsewhere.
bool CAudioUI::Notify(ui::TNotifyUI& msg) {
  if (!msg.pSender || msg.sType != ui::kNotifyClick) return false;
  const std::wstring name = msg.pSender->GetName();
  if (name == L"btn_del_audio") {
    ShowDeleteDialog(kDeleteKindAudio);
  } else if (name == L"chkb_allitem") {
    // The layer's check box has taken its new state when the click arrives.
    ui::CCheckBoxUI* box = AsCheckBox(msg.pSender);
    SetAllChecked(box && box->GetCheck());
  } else if (name == L"chkb_item") {
    ui::CCheckBoxUI* box = AsCheckBox(msg.pSender);
    OnItemCheck(msg.pSender, box && box->GetCheck());
  } else if (name == L"btn_export_audio") {
    // The button is passed along to be disabled for the length of the transfer; OnTransferDone
    // enables it again.
    AskAndExport(kTransferExportMusic, btn_export_);
  } else if (name == L"btn_add_audio") {
    AskAndImport(kTransferImportMusic, kMusicFilterName, kMusicFilterPattern, btn_import_);
  } else {
    return false;
  }
  return true;
}

void CAudioUI::SetAllChecked(bool checked) {
  if (check_all_) check_all_->SetCheck(checked);
  if (list_) {
    for (int i = 0; i < list_->GetCount(); ++i) {
      auto* row = static_cast<ui::CContainerUI*>(list_->GetItemAt(i)->GetInterface(L"Container"));
      ui::CCheckBoxUI* box = row ? AsCheckBox(row->FindSubControl(L"chkb_item")) : nullptr;
      // Items without a row check box are passed over.
      if (!box) continue;
      box->SetCheck(checked);
      // Goes through the selection row by row; a path already checked keeps its place in the
      // checking order.
      SetSelected(box->GetUserData(), checked);
    }
  }
  UpdateButtons();
}

void CAudioUI::OnItemCheck(ui::CControlUI* box, bool checked) {
  if (box) SetSelected(box->GetUserData(), checked);
  UpdateButtons();
}

void CAudioUI::UpdateButtons() {
  const bool selected = HasSelection();
  SetEnabled(btn_delete_, selected);
  SetEnabled(btn_export_, selected);
}

int CAudioUI::RowCount() const {
  if (!list_) return 0;
  int rows = 0;
  for (int i = 0; i < list_->GetCount(); ++i) {
    // With the top item and three files in the list, GetCount is 4 and the result 3.
    if (list_->GetItemAt(i)->GetName() != kTopItemName) ++rows;
  }
  return rows;
}

int CAudioUI::OnTransferDone(int code) {
  if (code == kTransferExportMusic) {
    SetEnabled(btn_export_, true);
    SetAllChecked(false);
    // Unchecking the rows takes out the paths they carry; this also drops a selected path that has
    // no row.
    ClearSelection();
    UpdateButtons();
  } else if (code == kTransferImportMusic) {
    SetEnabled(btn_import_, true);
    // The old entries go before the new list is asked for; a reset after the request could wipe a
    // reply already stored.
    Reset(false);
    if (manager_) manager_->PostReferType(kMediaMusic);
  }
  return 0;
}

void CAudioUI::OnDeleteDone(const std::list<std::wstring>& deleted) {
  if (check_all_) check_all_->SetCheck(false);
  // Files the phone kept stay checked.
  for (const std::wstring& path : deleted) SetSelected(path, false);
  // Must come after the deselecting above, because RemoveEntries checks again whatever is still
  // selected. With A, B and C checked and only B deleted, A and C stay checked.
  RemoveEntries(deleted);
}

void CAudioUI::RemoveEntries(std::list<std::wstring> paths) {
  if (store_) {
    store_->Remove(paths);
    if (manager_) manager_->UpdateMediaCount(static_cast<int>(store_->Size()), kMediaMusic);
  }
  // Reset empties the selection; the files left checked are checked again.
  const std::list<std::wstring> kept = Selection();
  // Keeps the store, which already lacks the removed files, so Fill can rebuild from it without a
  // new request.
  Reset(true);
  // Has to happen before Fill, which sets each check box from IsSelected.
  for (const std::wstring& path : kept) SetSelected(path, true);
  Fill();
}

std::unique_ptr<CFileManagerBase> MakeMusicPage() { return std::make_unique<CAudioUI>(); }
