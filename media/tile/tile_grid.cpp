#include "media/tile/tile_grid.h"

#include <algorithm>

#include "foundation/utility/utility_funcs.h"
#include "ui/button.h"
#include "ui/paint_manager.h"

namespace {

ui::CContainerUI* AsContainer(ui::CControlUI* control) {
  return control != nullptr ? static_cast<ui::CContainerUI*>(control->GetInterface(L"Container")) : nullptr;
}

ui::CControlUI* SubOf(ui::CControlUI* control, const wchar_t* name) {
  ui::CContainerUI* container = AsContainer(control);
  return container != nullptr ? container->FindSubControl(name) : nullptr;
}

ui::CCheckBoxUI* CheckBoxOf(ui::CControlUI* control, const wchar_t* name) {
  ui::CControlUI* box = SubOf(control, name);
  return box != nullptr ? static_cast<ui::CCheckBoxUI*>(box->GetInterface(L"CheckBox")) : nullptr;
}

}  // namespace

std::wstring MonthOf(const MediaItemInfo& entry, std::wstring* day) {
  std::wstring month;
  const std::wstring date = CUtilityFuncs::FormatDate(entry.DateTaken, &month);
  if (day != nullptr) *day = date;
  return month;
}

std::vector<TileGridLine> LayOutMonths(const std::vector<MediaItemInfo*>& entries, int per_row) {
  per_row = std::max(per_row, 1);
  std::vector<std::wstring> order;
  std::map<std::wstring, std::vector<MediaItemInfo*>> months;
  for (MediaItemInfo* entry : entries) {
    const std::wstring month = MonthOf(*entry);
    auto [at, added] = months.try_emplace(month);
    if (added) order.push_back(month);
    at->second.push_back(entry);
  }
  std::vector<TileGridLine> lines;
  for (const std::wstring& month : order) {
    lines.push_back(TileGridLine{true, month, {}});
    const std::vector<MediaItemInfo*>& of_month = months[month];
    for (std::size_t i = 0; i < of_month.size(); i += per_row) {
      const std::size_t end = std::min(of_month.size(), i + per_row);
      lines.push_back(TileGridLine{false, month, {of_month.begin() + i, of_month.begin() + end}});
    }
  }
  return lines;
}

bool CTileGrid::Init(ui::CPaintManagerUI* manager, ui::CContainerUI* list, ui::IDialogBuilderCallback* callback) {
  manager_ = manager;
  list_ = list;
  callback_ = callback;
  // Parsed once; every header and row is a copy of the kept markup.
  bool read = true;
  for (auto [builder, layout] : {std::pair{&header_builder_, kMonthHeaderLayout}, std::pair{&row_builder_, kTileRowLayout}}) {
    ui::CControlUI* made = builder->Create(layout, L"XML", callback_, manager_);
    read = read && made != nullptr;
    delete made;
  }
  return read;
}

ui::CControlUI* CTileGrid::AddLine(ui::CDialogBuilder& builder, const std::wstring& month) {
  ui::CControlUI* line = builder.Create(callback_, manager_);
  if (line == nullptr) return nullptr;
  line->SetUserData(month);
  if (ui::CControlUI* label = SubOf(line, L"lab_grpname")) label->SetText(month);
  list_->Add(line);
  return line;
}

std::vector<MediaItemInfo*> CTileGrid::Fill(const std::vector<MediaItemInfo*>& entries, bool show_bar,
                                            const TileMade& made) {
  std::vector<MediaItemInfo*> shown;
  if (list_ == nullptr) return shown;
  for (const TileGridLine& line : LayOutMonths(entries, per_row_)) {
    if (line.header) {
      AddLine(header_builder_, line.month);
      continue;
    }
    ui::CContainerUI* row = AsContainer(SubOf(AddLine(row_builder_, line.month), L"piclayout"));
    if (row == nullptr) continue;
    for (MediaItemInfo* entry : line.entries) {
      auto* tile = new CPicUI(manager_);
      tile->SetShowBar(show_bar);
      ui::CControlUI* content = tile->SetInfo(entry->Title, entry->DataPath, entry->OrigId);
      row->Add(tile);
      if (content == nullptr) continue;
      std::wstring day;
      MonthOf(*entry, &day);
      if (made) made(*entry, *tile, day);
      if (entry->HasThumbnail) {
        if (ui::CControlUI* thumb = SubOf(content, L"thumb")) thumb->SetBkImage(entry->ThumbPath);
      }
      tiles_[entry->DataPath] = content;
      shown.push_back(entry);
    }
  }
  return shown;
}

void CTileGrid::Clear() {
  tiles_.clear();
  if (list_ != nullptr) list_->RemoveAll();
}

ui::CControlUI* CTileGrid::TileOf(const std::wstring& path) const {
  const auto found = tiles_.find(path);
  return found != tiles_.end() ? found->second : nullptr;
}

void CTileGrid::SetTileChecked(ui::CControlUI* content, bool checked, bool show) {
  ui::CCheckBoxUI* box = CheckBoxOf(content, L"chkb_img");
  if (box == nullptr) return;
  box->SetCheck(checked);
  if (show) {
    box->SetVisible(checked);
    auto* tile = content->GetParent() != nullptr ? content->GetParent()->GetInterface(L"PicView") : nullptr;
    if (tile != nullptr && static_cast<CPicUI*>(tile)->IsShowBar()) {
      if (ui::CControlUI* bar = SubOf(content, L"imgbar")) bar->SetVisible(!checked);
    }
  }
  const std::wstring path = box->GetUserData();
  if (!path.empty() && check_changed_) check_changed_(path, checked);
}

void CTileGrid::SetRowChecked(ui::CControlUI* piclayout, bool checked) {
  ui::CContainerUI* row = AsContainer(piclayout);
  if (row == nullptr) return;
  for (int i = 0; i < row->GetCount(); ++i) {
    auto* tile = static_cast<CPicUI*>(row->GetItemAt(i)->GetInterface(L"PicView"));
    if (tile != nullptr) SetTileChecked(tile->GetContent(), checked, true);
  }
}

void CTileGrid::SetGroupChecked(ui::CControlUI* header, bool checked) {
  if (list_ == nullptr || header == nullptr) return;
  if (ui::CCheckBoxUI* box = CheckBoxOf(header, L"chkb_grpall")) box->SetCheck(checked);
  const std::wstring month = header->GetUserData();
  for (int i = list_->GetItemIndex(header) + 1; i > 0 && i < list_->GetCount(); ++i) {
    ui::CControlUI* line = list_->GetItemAt(i);
    if (line->GetUserData() != month || line->GetName() == kMonthHeaderName) break;
    SetRowChecked(SubOf(line, L"piclayout"), checked);
  }
}

void CTileGrid::SetAllChecked(bool checked) {
  if (list_ == nullptr) return;
  for (int i = 0; i < list_->GetCount(); ++i) {
    ui::CControlUI* line = list_->GetItemAt(i);
    if (line->GetName() == kMonthHeaderName) {
      if (ui::CCheckBoxUI* box = CheckBoxOf(line, L"chkb_grpall")) box->SetCheck(checked);
    } else {
      SetRowChecked(SubOf(line, L"piclayout"), checked);
    }
  }
}
