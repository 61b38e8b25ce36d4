// The tile of one picture or video in the grids of the picture and video pages: the content of
// layout 423 (thumbnail, check box, information mark, bottom bar, hover frame). It shows its
// check box and hover frame while the pointer is over it, turns a double click into a preview
// request ("photo_preview") and carries the entry's identity: the media id's low 32 bits as
// the content's tag, the phone path as the check box's user data.
#pragma once

#include <string>

#include "platform/base/win_types.h"
#include "ui/layouts/dialog_builder.h"
#include "ui/layouts/layouts.h"

namespace ui {
class CPaintManagerUI;
}

// Layout resource of the tile's content.
constexpr int kTileLayout = 423;
constexpr int kTileWidth = 157;
// The notification a double click on a tile's content sends (for that content).
inline constexpr wchar_t kNotifyPhotoPreview[] = L"photo_preview";

class CPicUI : public ui::CHorizontalLayoutUI, public ui::IDialogBuilderCallback {
 public:
  // The manager gives the content its default attributes; the tile joins its tree when added.
  explicit CPicUI(ui::CPaintManagerUI* manager);
  // The content made from the markup a builder kept (the grids parse the layout once).
  CPicUI(ui::CPaintManagerUI* manager, ui::CDialogBuilder& content);
  ~CPicUI() override;

  std::wstring GetClass() const override;
  void* GetInterface(const std::wstring& name) override;
  // The bottom bar shows while the tile is neither hovered nor checked (the video page's
  // duration).
  void SetShowBar(bool show) { show_bar_ = show; }
  bool IsShowBar() const { return show_bar_; }
  // Binds the tile to an entry; returns the content, which the pages keep as the entry's tile.
  ui::CControlUI* SetInfo(const std::wstring& title, const std::wstring& path, plat::INT64 id);
  ui::CControlUI* GetContent() const { return content_; }
  bool IsHot() const { return hot_; }
  // Leaves the hover state: the check box shows while checked, the bar (when shown) while not.
  void EndHover();

  void DoEvent(ui::TEventUI& event) override;
  ui::CControlUI* CreateControl(const wchar_t* class_name) override;

 private:
  ui::CControlUI* Sub(const wchar_t* name) const;
  bool IsChecked() const;
  void ShowHoverState();
  void HideHoverState();
  // The pointer, as the layer last saw it, is still over this tile or one of its parts.
  bool PointerInside(const ui::POINT& pt) const;

  void AddContent(ui::CControlUI* content);

  bool show_bar_ = false;
  bool hot_ = false;
  ui::CDialogBuilder builder_;
  ui::CControlUI* content_ = nullptr;
};
