// The modal dialog that confirms and carries out the deletion of a page's checked files: one
// delete request (0x7C05) per file, one at a time, a progress bar moved by every answer, and at
// the end the page is told which files the phone deleted. Files the phone refused stay listed and
// checked and are named in the dialog. A close while deleting stops after the file in flight.
#pragma once

#include <list>
#include <string>

#include "media/dialogs/media_dialog.h"
#include "shell/shell_defs.h"

class CFileManagerBase;

constexpr int kLayoutDeleteDialog = 413;

class CDeleteDialog : public CMediaDialog {
 public:
  // How long one delete answer may take before the file counts as not deleted.
  static constexpr plat::DWORD kReplyWaitMs = 30000;

  explicit CDeleteDialog(plat::DWORD reply_wait_ms = kReplyWaitMs);

  // Creates the dialog owned by owner and shows it modally for files of kind (kDeleteKind*);
  // returns when it has closed. The dialog deletes itself when its window is gone.
  void Show(plat::HWND owner, CFileManagerBase* page, std::list<std::wstring> files,
            const std::wstring& kind);

  // The delete command of one file: {"cmd":"delfile", "type":kind ,"path":[path]}, escaped.
  static std::string BuildDeleteCommand(const std::wstring& kind, const std::wstring& path);
  // The word after the count for a kind ("首音乐", "段视频", "张图片", "张照片").
  static const wchar_t* CountWord(const std::wstring& kind);

 protected:
  ui::LRESULT HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) override;
  ui::LRESULT OnCreate(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) override;
  ui::LRESULT OnClose(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) override;

 public:
  void Notify(ui::TNotifyUI& msg) override;

 private:
  void SetCount(int count);
  void StartDeleting();
  void DeleteNext();
  // One file handled: deleted or not.
  void OnFileDone(bool deleted);
  void Finish();

  plat::DWORD reply_wait_ms_;
  CFileManagerBase* page_ = nullptr;
  std::list<std::wstring> files_;
  std::wstring current_;
  // The command of the file in flight: only its answer counts.
  std::string command_;
  std::list<std::wstring> deleted_;
  std::list<std::wstring> refused_;
  std::wstring kind_;
  int done_ = 0;
  int total_ = 0;
  bool deleting_ = false;
  // Closed while deleting: the rest is not asked for, and the dialog goes once the answer in
  // flight came.
  bool stopping_ = false;
  ui::CControlUI* label_num_ = nullptr;
  ui::CControlUI* label_num_left_ = nullptr;
  ui::CControlUI* label_num_right_ = nullptr;
  ui::CControlUI* layout_button_ = nullptr;
  ui::CControlUI* progress_ = nullptr;
};
