// The music tab: one row per music file of the phone (title, artist, album, duration, size and a
// check box) and the buttons to refresh, import, export and delete. Music has no thumbnails.
#pragma once

#include <list>
#include <string>

#include "media/pages/file_manager_base.h"
#include "ui/layouts/dialog_builder.h"

namespace ui {
class CCheckBoxUI;
class CListUI;
}  // namespace ui

// The music tab's layout (toolbar, list, empty-state and failure panels), the row of one file
// and the item put at the top of the list.
inline constexpr wchar_t kMusicTabLayout[] = L"media_audio_tab.xml";
constexpr int kLayoutMusicRow = 410;
constexpr int kLayoutListTop = 419;

class CAudioUI : public CFileManagerBase {
 public:
  CAudioUI() = default;
  ~CAudioUI() override;

  void Init(IMediaPageHost* manager, MediaStore* store) override;
  void Reset(bool keep) override;
  void Fill() override;
  void OnLoadDone() override;
  void OnLoadFailed() override;
  void Clear() override;
  void SetMode(int flag) override;
  bool Notify(ui::TNotifyUI& msg) override;

  int OnTransferDone(int code) override;
  void OnDeleteDone(const std::list<std::wstring>& deleted) override;
  void RemoveEntries(std::list<std::wstring> paths) override;

  // Checks or unchecks every row.
  void SetAllChecked(bool checked);
  // One row's check box changed to checked.
  void OnItemCheck(ui::CControlUI* box, bool checked);
  // The rows shown (the top item not counted).
  int RowCount() const;

 private:
  void AddTopItem();
  void UpdateButtons();

  ui::CPaintManagerUI* paint_manager_ = nullptr;
  ui::CControlUI* btn_delete_ = nullptr;
  ui::CControlUI* btn_import_ = nullptr;
  ui::CControlUI* btn_refresh_ = nullptr;
  ui::CControlUI* btn_export_ = nullptr;
  ui::CCheckBoxUI* check_all_ = nullptr;
  ui::CControlUI* empty_panel_ = nullptr;
  ui::CControlUI* failed_panel_ = nullptr;
  ui::CControlUI* title_ = nullptr;
  ui::CControlUI* loading_ = nullptr;
  ui::CListUI* list_ = nullptr;
  ui::CDialogBuilder row_builder_;
  ui::CDialogBuilder top_builder_;
};
