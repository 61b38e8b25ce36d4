// The update dialog: downloads the new version's updater on a thread of its own into a file of
// the caller's choosing, shows the percentage, and lets the person cancel. The updater counts
// only when it arrived whole (the answer's size and digest, when it gives them); it is then
// made runnable for this user. Nothing but that file is written or deleted.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "foundation/json/json_utility.h"
#include "shell/update_check.h"
#include "ui/windows/dialog_base.h"

constexpr int kLayoutUpdate = 428;
// Posted by the download thread when the updater is in place: end the loop.
constexpr ui::UINT kMsgUpdateDownloaded = 0x500;
// Posted by the download thread with its outcome (wparam 1: whole), after every progress
// record it caused: the window shows it and no progress after it.
constexpr ui::UINT kMsgUpdateResult = 0x501;
inline constexpr wchar_t kUpdateFailedText[] = L"下载失败";

class CUpdateDlg : public CUIDialogBase {
 public:
  CUpdateDlg(UpdateCheckInfo remote, std::wstring path);
  ~CUpdateDlg() override;

  // Shows the dialog and runs its loop until the download ended or was cancelled; true (and
  // done set) when the updater is in place at the path.
  bool RunDialog(int* done);
  void Notify(ui::TNotifyUI& msg) override;

 protected:
  const wchar_t* GetWindowClassName() const override { return L"QuilAppUpdateDlg"; }
  int GetSkinResource() const override { return kLayoutUpdate; }
  ui::LRESULT HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) override;
  ui::LRESULT OnCreate(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) override;

 private:
  void Download();
  void Cancel();
  void StopDownload();
  // The label; on the window's thread only.
  void SetStatus(const std::wstring& text);
  void PostResult(bool whole);

  const UpdateCheckInfo remote_;
  const std::wstring path_;
  std::atomic<int> done_{0};
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> ended_{false};
  // The outcome is on the label; on the window's thread only.
  bool result_shown_ = false;
  std::thread download_thread_;
};

// The dialog as start-up runs it.
class CUpdateDialogRunner : public IUpdateDialog {
 public:
  bool Run(const UpdateCheckInfo& remote, const std::wstring& path) override;
};
