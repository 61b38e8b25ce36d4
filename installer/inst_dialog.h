// The install dialog: quick or custom install, the install folder, the licence, progress,
// and the finished and failed pages. One install thread runs the package and posts 0x500.
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "ui/windows/dialog_base.h"

namespace ui {
class CControlUI;
class CTabLayoutUI;
class CProgressUI;
}  // namespace ui

class CInstDlg : public CUIDialogBase {
 public:
  CInstDlg() = default;
  ~CInstDlg() override;

  void Notify(ui::TNotifyUI& msg) override;
  // The folder the programs go below (the folder edit shows the program folder in it).
  const std::wstring& install_folder() const { return install_folder_; }

 protected:
  const wchar_t* GetWindowClassName() const override { return L"SettingDialog"; }
  ui::LRESULT HandleMessage(ui::UINT message, ui::WPARAM wparam, ui::LPARAM lparam) override;
  void OnFinalMessage(ui::HWND hwnd) override;
  std::wstring GetSkinFile() const override;
  ui::LRESULT OnCreate(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) override;

 private:
  void ShowPage(int page, bool bottom_bar);
  void SetBackground(const wchar_t* image);
  void SetFolderText(const std::wstring& folder);
  void ShowModeButtons(bool custom);
  void ShowLicenceState();
  void StartInstall();
  void OnInstallEnded();
  // Makes sure the services of the install folder run, off the dialog's thread; with close,
  // the dialog closes once they do (or their wait ended).
  void StartServices(bool close);
  void OnServicesChecked();
  void OnProgressTimer();
  void OnFinishedTimer();
  void BrowseForFolder();
  void RunInstalledProgram();

  CShadowWindow* shadow_ = nullptr;
  std::wstring install_folder_;
  int custom_mode_ = 0;
  std::atomic<int> install_result_{0};
  bool installing_ = false;
  std::thread install_thread_;
  // The wait for the services runs here; the dialog stays until it has ended.
  bool starting_services_ = false;
  bool close_when_started_ = false;
  std::thread services_thread_;

  ui::CProgressUI* prog_inst_ = nullptr;
  ui::CTabLayoutUI* tab_content_ = nullptr;
  ui::CControlUI* dlg_bk_ = nullptr;
  ui::CControlUI* edt_instfolder_ = nullptr;
  ui::CControlUI* readme_checkbox_ = nullptr;
  ui::CControlUI* custominst_ = nullptr;
  ui::CControlUI* quickinst_ = nullptr;
  ui::CControlUI* bottom_bar_ = nullptr;
  ui::CControlUI* back_btn_ = nullptr;
  ui::CControlUI* custom_btn_ = nullptr;
};

// Makes the dialog, shows it and returns when it has closed.
int RunInstallDialog();
