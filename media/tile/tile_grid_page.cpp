/*
 * Drives one tab: Init builds its layout and finds its controls, a reset puts it in the waiting
 * state, Fill copies the store's entries and hands them to the grid, and a load ends in ShowLoaded
 * or ShowFailed. Thumbnails come later, by id, and go into the copy. The grid is given the address
 * of entries_, so it is cleared before that copy is replaced. Checks travel from the grid to the
 * selection through the callback set in Init, and the delete and export buttons follow the
 * selection.
 */
#include "media/tile/tile_grid_page.h"

#include <algorithm>

#include "media/manager/media_store.h"
#include "media/pages/media_page_host.h"
#include "ui/core/button.h"
#include "ui/core/paint_manager.h"

namespace {

void Enable(ui::CControlUI* control, bool enabled) {
  if (control != nullptr) control->SetEnabled(enabled);
}

void Show(ui::CControlUI* control, bool visible) {
  if (control != nullptr) control->SetVisible(visible);
}

}  // namespace

CTileGridPage::CTileGridPage(int type, const TileGridPageNames& names, bool show_bar)
    : type_(type), names_(names), show_bar_(show_bar) {}

CTileGridPage::~CTileGridPage() = default;

// Looks only below the page's own container, so a control of the same name in another tab is not
// found. Null until Init has a paint manager.
ui::CControlUI* CTileGridPage::Control(const wchar_t* name) const {
  if (paint_manager_ == nullptr) return nullptr;
  ui::CControlUI* container = paint_manager_->FindControl(names_.container);
  return container != nullptr ? paint_manager_->FindSubControlByName(container, name) : nullptr;
}

void CTileGridPage::Init(IMediaPageHost* manager, MediaStore* store) {
  manager_ = manager;
  store_ = store;
  paint_manager_ = manager != nullptr ? manager->PaintManager() : nullptr;
  if (paint_manager_ == nullptr) return;
  ui::CControlUI* container = paint_manager_->FindControl(names_.container);
  if (container == nullptr) return;
  // The lookups below find nothing until the layout is built. The builder gets this page as its
  // callback, which is how CreateControl supplies the tile and list classes.
  layout_builder_.Create(names_.layout, nullptr, this, paint_manager_, container);
  grid_list_ = static_cast<ui::CContainerUI*>(Control(names_.grid));
  title_ = Control(names_.title);
  ui::CControlUI* all = Control(names_.select_all);
  select_all_ = all != nullptr ? static_cast<ui::CCheckBoxUI*>(all->GetInterface(L"CheckBox")) : nullptr;
  btn_add_ = Control(names_.add);
  btn_export_ = Control(names_.export_button);
  btn_delete_ = Control(names_.del);
  btn_refresh_ = Control(names_.refresh);
  loading_ = Control(names_.loading);
  empty_panel_ = Control(names_.empty);
  failed_panel_ = Control(names_.failed);
  for (ui::CControlUI* button : {btn_delete_, btn_refresh_, btn_add_, btn_export_}) Enable(button, false);
  grid_.Init(paint_manager_, grid_list_, this);
  grid_.SetCheckChanged([this](const std::wstring& path, bool checked) {
    SetSelected(path, checked);
    UpdateButtons();
  });
}

ui::CControlUI* CTileGridPage::CreateControl(const wchar_t* class_name) {
  const std::wstring name = class_name;
  if (name == L"PicView") return new CPicUI(paint_manager_);
  if (name == kTileGridListClass) return new CTileGridListUI;
  return nullptr;
}

void CTileGridPage::UpdateButtons() {
  const bool selected = HasSelection();
  Enable(btn_delete_, selected);
  Enable(btn_export_, selected);
}

void CTileGridPage::ClearData(bool keep) {
  if (!keep && store_ != nullptr) store_->Clear();
  ClearSelection();
  // Cleared while entries_ still holds what the tiles were made from; by_id_ goes too, since its
  // values are positions in that copy.
  grid_.Clear();
  entries_ = MediaEntries();
  by_id_.clear();
  Enable(btn_refresh_, true);
  Show(loading_, false);
}

void CTileGridPage::Reset(bool keep) { ResetGrid(keep); }

void CTileGridPage::ResetGrid(bool keep) {
  Show(empty_panel_, false);
  Show(failed_panel_, false);
  failed_ = false;
  Show(title_, true);
  Show(grid_list_, true);
  Enable(btn_add_, true);
  ClearData(keep);
  if (select_all_ != nullptr) select_all_->SetCheck(false);
  // ClearData has just turned refresh on and the animation off, so these two calls must come after
  // it for the page to show that it is waiting.
  Enable(btn_refresh_, false);
  Show(loading_, true);
  loaded_ = false;
  UpdateButtons();
}

void CTileGridPage::Fill() {
  if (store_ == nullptr) return;
  // A list that came after all (late, or on a refresh) is no failure.
  Show(failed_panel_, false);
  failed_ = false;
  // A fill rebuilds the grid from the store as it is now.
  grid_.Clear();
  entries_ = store_->Snapshot();
  by_id_.clear();
  grid_.Fill(&entries_, show_bar_,
             [this](MediaItemInfo& entry, CPicUI& tile, const std::wstring& day) { DecorateTile(entry, tile, day); });
}

void CTileGridPage::FillThumbBitmap(const std::map<int, std::wstring>& thumbs) {
  if (paint_manager_ == nullptr) return;
  // The grid reads the entries while the window is laid out.
  auto tree = std::unique_lock(paint_manager_->TreeMutex());
  // The key is the id cut to 32 bits, so ids 5 and 4294967301 share key 5 and both entries get the
  // thumbnail named by 5. Fill and ClearData empty the index, and the next reply builds it for the
  // new entries.
  if (by_id_.empty()) {
    for (std::size_t i = 0; i < entries_.Size(); ++i) by_id_.emplace(static_cast<int>(entries_.IdAt(i)), i);
  }
  for (const auto& [id, path] : thumbs) {
    if (path.empty()) continue;
    const auto [first, last] = by_id_.equal_range(id);
    for (auto it = first; it != last; ++it) {
      entries_.SetThumbnail(it->second, path);
      grid_.ThumbnailChanged(it->second);
    }
  }
}

void CTileGridPage::ShowLoaded() {
  Show(empty_panel_, store_ == nullptr || store_->Empty());
  Show(failed_panel_, false);
  Enable(btn_refresh_, true);
  Show(loading_, false);
  loaded_ = true;
  failed_ = false;
}

void CTileGridPage::ShowFailed() {
  Show(empty_panel_, false);
  Show(failed_panel_, true);
  Enable(btn_refresh_, true);
  Show(loading_, false);
  // Loaded here means that the wait is over, so SetMode has to test failed before loaded.
  loaded_ = true;
  failed_ = true;
}

void CTileGridPage::OnLoadDone() { ShowLoaded(); }

void CTileGridPage::OnLoadFailed() { ShowFailed(); }

void CTileGridPage::Clear() {
  ClearData(false);
  if (select_all_ != nullptr) select_all_->SetCheck(false);
  Show(title_, false);
  Show(grid_list_, false);
  Show(empty_panel_, false);
  Show(failed_panel_, false);
  failed_ = false;
  UpdateButtons();
}

void CTileGridPage::SetMode(int flag) {
  // Restored: the normal count a row; maximised: what the grid's width holds, followed as the
  // width arrives (the window may lay its pages out only after this).
  if (flag == 1) {
    grid_.SetPerRow(kTilesPerRow);
  } else {
    if (paint_manager_ != nullptr) paint_manager_->UpdateLayout();
    grid_.FitToWidth();
  }
  for (ui::CControlUI* panel : {empty_panel_, failed_panel_}) {
    if (panel != nullptr && manager_ != nullptr) panel->SetPadding(manager_->EmptyPanelPadding(flag));
  }
  // A page whose list is still on its way stays loading: its store is not empty, only unfilled.
  const bool loaded = loaded_;
  // Both flags are read before Rebuild, whose ResetGrid sets them to false.
  const bool failed = failed_;
  Rebuild();
  if (failed) {
    ShowFailed();
  } else if (loaded) {
    ShowLoaded();
  }
}

void CTileGridPage::Rebuild() {
  // Copied first, because ResetGrid clears the selection and the select-all box.
  const std::list<std::wstring> checked = Selection();
  const bool all = select_all_ != nullptr && select_all_->GetCheck();
  ResetGrid(true);
  Fill();
  for (const std::wstring& path : checked) grid_.SetChecked(path, true);
  // Select all stays as it was while every file left is still checked.
  if (select_all_ != nullptr) select_all_->SetCheck(all && entries_.Size() > 0 && Selection().size() == entries_.Size());
}

void CTileGridPage::RemoveEntries(std::list<std::wstring> paths) {
  if (store_ == nullptr) return;
  std::list<std::wstring> held;
  for (const std::wstring& path : paths) {
    // Only paths the grid holds go to the store, but every path given leaves the selection.
    if (grid_.Holds(path)) held.push_back(path);
  }
  store_->Remove(held);
  // Files that stay keep their checks (a delete the phone refused leaves them checked).
  std::list<std::wstring> kept = Selection();
  for (const std::wstring& path : paths) kept.remove(path);
  // The selection has to be right before Rebuild, which takes the checks to restore from it.
  ClearSelection();
  for (const std::wstring& path : kept) SetSelected(path, true);
  Rebuild();
  // Rebuild leaves the page waiting, so the loaded state is set again, with the empty panel when
  // nothing is left.
  ShowLoaded();
  if (manager_ != nullptr) manager_->UpdateMediaCount(static_cast<int>(store_->Size()), type_);
}

bool CTileGridPage::NotifyGrid(ui::TNotifyUI& msg) {
  if (msg.sType != ui::kNotifyClick || msg.pSender == nullptr) return false;
  ui::CControlUI* sender = msg.pSender;
  if (select_all_ != nullptr && sender == select_all_) {
    // The layer's check box has taken its new state when the click arrives.
    grid_.SetAllChecked(select_all_->GetCheck());
    return true;
  }
  // The other clicks are the grid's own controls.
  bool in_grid = false;
  // Starts at the parent, so a click sent by the grid list itself is not taken for one of its
  // controls.
  for (ui::CControlUI* parent = sender->GetParent(); parent != nullptr && !in_grid; parent = parent->GetParent()) {
    in_grid = parent == grid_list_;
  }
  if (!in_grid) return false;
  const std::wstring name = sender->GetName();
  auto* box = static_cast<ui::CCheckBoxUI*>(sender->GetInterface(L"CheckBox"));
  if (name == L"chkb_grpall" && box != nullptr && sender->GetParent() != nullptr) {
    // The month's control is two levels above its box.
    grid_.SetGroupChecked(sender->GetParent()->GetParent(), box->GetCheck());
    return true;
  }
  if (name == L"chkb_img" && box != nullptr) {
    grid_.SetTileChecked(sender->GetParent(), box->GetCheck(), false);
    return true;
  }
  // A click on the tile has not changed the box, so the opposite of its state is set, whereas
  // chkb_img above already has its new state. Two clicks in a row put the check back.
  if (name == L"thumblayout") {
    ui::CControlUI* tile_box = paint_manager_->FindSubControlByName(sender, L"chkb_img");
    auto* check = tile_box != nullptr ? static_cast<ui::CCheckBoxUI*>(tile_box->GetInterface(L"CheckBox")) : nullptr;
    if (check != nullptr) grid_.SetTileChecked(sender, !check->GetCheck(), false);
    return true;
  }
  return false;
}
