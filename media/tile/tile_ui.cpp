#include "media/tile/tile_ui.h"

#include "ui/core/button.h"
#include "ui/core/paint_manager.h"

namespace {

// The tile's check box. A button keeps the pointer's leaving to itself; the tile needs it too,
// to end its hover state when the pointer goes from the check box out of the tile. Checked or
// not while its tile is not hovered (a double click's second click lands after the tile left
// its hover state for the preview), the box shows only as checked: nothing of the hover stays.
class CTileCheckBoxUI : public ui::CCheckBoxUI {
 public:
  void DoEvent(ui::TEventUI& event) override {
    ui::CCheckBoxUI::DoEvent(event);
    if (event.Type == ui::UIEVENT_MOUSELEAVE && GetParent() != nullptr) GetParent()->DoEvent(event);
  }
  void Selected(bool selected) override {
    ui::CCheckBoxUI::Selected(selected);
    ui::CControlUI* content = GetParent();
    ui::CControlUI* parent = content != nullptr ? content->GetParent() : nullptr;
    auto* tile = parent != nullptr ? static_cast<CPicUI*>(parent->GetInterface(L"PicView")) : nullptr;
    if (tile != nullptr && !tile->IsHot()) tile->EndHover();
  }
};

bool IsMouseEvent(int type) { return type >= ui::UIEVENT_MOUSEMOVE && type <= ui::UIEVENT_SCROLLWHEEL; }

}  // namespace

CPicUI::CPicUI(ui::CPaintManagerUI* manager) { AddContent(builder_.Create(kTileLayout, L"XML", this, manager)); }

CPicUI::CPicUI(ui::CPaintManagerUI* manager, ui::CDialogBuilder& content) { AddContent(content.Create(this, manager)); }

void CPicUI::AddContent(ui::CControlUI* content) {
  SetFixedWidth(kTileWidth);
  content_ = content;
  if (content_ != nullptr) {
    SetFixedHeight(content_->GetFixedHeight());
    Add(content_);
  }
}

CPicUI::~CPicUI() = default;

std::wstring CPicUI::GetClass() const { return L"PicView"; }

void* CPicUI::GetInterface(const std::wstring& name) {
  if (name == L"PicView") return this;
  return ui::CHorizontalLayoutUI::GetInterface(name);
}

ui::CControlUI* CPicUI::CreateControl(const wchar_t* class_name) {
  if (std::wstring(class_name) == L"TileCheckBox") return new CTileCheckBoxUI;
  return nullptr;
}

ui::CControlUI* CPicUI::Sub(const wchar_t* name) const {
  auto* content = content_ != nullptr ? static_cast<ui::CContainerUI*>(content_->GetInterface(L"Container")) : nullptr;
  return content != nullptr ? content->FindSubControl(name) : nullptr;
}

bool CPicUI::IsChecked() const {
  auto* box = static_cast<ui::CCheckBoxUI*>(Sub(L"chkb_img"));
  return box != nullptr && box->GetCheck();
}

ui::CControlUI* CPicUI::SetInfo(const std::wstring& title, const std::wstring& path, plat::INT64 id) {
  if (content_ == nullptr) return nullptr;
  const auto tag = static_cast<ui::UINT_PTR>(static_cast<plat::UINT>(id));
  content_->SetUserData(title);
  content_->SetTag(tag);
  if (ui::CControlUI* info = Sub(L"imginfo")) {
    info->SetUserData(title);
    info->SetTag(tag);
  }
  if (ui::CControlUI* box = Sub(L"chkb_img")) box->SetUserData(path);
  if (ui::CControlUI* bar = Sub(L"imgbar"); bar != nullptr && show_bar_) bar->SetVisible(true);
  return content_;
}

void CPicUI::ShowHoverState() {
  if (ui::CControlUI* box = Sub(L"chkb_img")) box->SetVisible(true);
  if (ui::CControlUI* info = Sub(L"imginfo")) info->SetVisible(true);
  if (ui::CControlUI* hot = Sub(L"hotimage")) hot->SetVisible(true);
  if (ui::CControlUI* bar = Sub(L"imgbar"); bar != nullptr && show_bar_) bar->SetVisible(false);
}

void CPicUI::HideHoverState() {
  const bool checked = IsChecked();
  if (ui::CControlUI* box = Sub(L"chkb_img")) box->SetVisible(checked);
  if (ui::CControlUI* info = Sub(L"imginfo")) info->SetVisible(false);
  if (ui::CControlUI* bar = Sub(L"imgbar"); bar != nullptr && show_bar_ && !checked) bar->SetVisible(true);
  if (ui::CControlUI* hot = Sub(L"hotimage")) hot->SetVisible(false);
}

void CPicUI::EndHover() {
  hot_ = false;
  const bool checked = IsChecked();
  if (ui::CControlUI* box = Sub(L"chkb_img")) box->SetVisible(checked);
  if (ui::CControlUI* info = Sub(L"imginfo")) info->SetVisible(false);
  if (ui::CControlUI* bar = Sub(L"imgbar")) bar->SetVisible(show_bar_ && !checked);
  if (ui::CControlUI* hot = Sub(L"hotimage")) hot->SetVisible(false);
}

bool CPicUI::PointerInside(const ui::POINT& pt) const {
  if (!GetPos().Contains(pt) || GetManager() == nullptr) return false;
  // The control the layer now has under the pointer: a part of this tile, not something drawn
  // over it (the preview) and not nothing (the pointer left the window).
  for (const ui::CControlUI* control = GetManager()->GetHover(); control != nullptr; control = control->GetParent()) {
    if (control == this) return true;
  }
  return false;
}

void CPicUI::DoEvent(ui::TEventUI& event) {
  if (IsMouseEvent(event.Type) && !IsMouseEnabled()) {
    ui::CHorizontalLayoutUI::DoEvent(event);
    return;
  }
  const bool from_content = event.pSender != nullptr && event.pSender == content_;
  switch (event.Type) {
    case ui::UIEVENT_DBLCLICK:
      if (!from_content || GetManager() == nullptr) break;
      GetManager()->SendNotify(event.pSender, kNotifyPhotoPreview, 0, 0, true);
      GetManager()->SendNotify(event.pSender, ui::kNotifyClick);
      hot_ = false;
      HideHoverState();
      return;
    case ui::UIEVENT_BUTTONDOWN:
      if (!from_content || GetManager() == nullptr) break;
      GetManager()->SendNotify(event.pSender, ui::kNotifyClick);
      return;
    case ui::UIEVENT_MOUSEENTER:
      if (!IsEnabled()) return;
      hot_ = true;
      ShowHoverState();
      Invalidate();
      return;
    case ui::UIEVENT_MOUSELEAVE:
      if (!hot_) return;
      // Onto one of the tile's own parts the hover state stays.
      if (!PointerInside(event.ptMouse)) {
        hot_ = false;
        HideHoverState();
      }
      Invalidate();
      return;
    default:
      break;
  }
  ui::CHorizontalLayoutUI::DoEvent(event);
}
