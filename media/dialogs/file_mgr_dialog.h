// The small modal dialog that runs one file transfer between the PC and the phone for the media
// pages: it sends the export (0x7C00) or import (0x7C01) request, shows the progress the services
// report (0x7C06), and then the result ("导出结束：成功导出2首音乐", "导出失败", ...). After an export
// it can show the exported file's folder in the desktop's file manager. A disconnect (0x1402)
// ends a running transfer as failed and stays to say so; any close of a running transfer asks
// the services to cancel (0x7C0C) and waits until they answer that it stopped.
#pragma once

#include <list>
#include <string>

#include "foundation/ipc/tagged_msg.h"
#include "media/dialogs/media_dialog.h"
#include "shell/shell_defs.h"

constexpr int kLayoutFileMgrDialog = 416;

class CFileMgrDialog : public CMediaDialog {
 public:
  CFileMgrDialog() : CMediaDialog(kFileMgrDialogClass, kLayoutFileMgrDialog) {}

  // Keeps the files (phone paths to export, or PC paths to import) and the export folder (ends
  // with '/'; empty for an import), creates the window owned by owner and centres it. The
  // window handle, or null.
  plat::HWND CreateForFiles(plat::HWND owner, const std::list<std::wstring>& files,
                            const std::wstring& folder);
  // Sends the request and shows the running look. Files whose path holds the list separator
  // ';' are left out and named in a message first; when none is left, the result shows at once.
  void StartExport(int code);
  void StartImport(int code);

  // The texts of the dialog codes (empty for codes outside 0-7).
  static std::wstring TitleOf(int code);
  static std::wstring RunningTextOf(int code);
  static std::wstring UnitOf(int code);
  // "导出结束：成功导出" + count + unit, or "导出失败" (export); the same for an import. Files left
  // out for their size (2 GiB or more) are named after it.
  static std::wstring ResultText(int code, int count, bool is_export, int too_large = 0);

 protected:
  ui::LRESULT HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) override;
  ui::LRESULT OnCreate(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) override;
  ui::LRESULT OnClose(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) override;

 public:
  void Notify(ui::TNotifyUI& msg) override;

 private:
  // The files whose path can travel in a ';'-joined list; the others are named to the user.
  std::list<std::wstring> Sendable() const;
  void ShowResult(int count, bool is_export, int too_large = 0);
  void OpenResult();
  // The cancelled transfer ended (answered, phone gone, or no answer in time): the dialog goes.
  void EndCancel();
  // Sends a request to the services; false when it was not delivered.
  bool Send(plat::DWORD code, const CTaggedMsgBuilder& request);

  CShadowWindow* shadow_ = nullptr;
  std::list<std::wstring> files_;
  std::wstring folder_;
  std::wstring result_path_;
  int code_ = 0;
  bool is_export_ = false;
  bool running_ = false;
  // A close came while the transfer ran: the cancel was asked for and its end is awaited.
  bool cancelling_ = false;
  ui::CControlUI* export_area_ = nullptr;
  ui::CControlUI* import_area_ = nullptr;
  ui::CControlUI* result_area_ = nullptr;
  ui::CControlUI* title_ = nullptr;
  ui::CControlUI* tip_ = nullptr;
  ui::CControlUI* btn_open_ = nullptr;
  ui::CControlUI* btn_ok_ = nullptr;
  ui::CControlUI* progress_ = nullptr;
};
