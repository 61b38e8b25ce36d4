// The settings dialog: the download folder (told to the services' task queue and kept in the
// configuration), the close behaviour, and whether APK files open with this program.
#pragma once

#include <string>

#include "ui/windows/dialog_base.h"

constexpr int kLayoutSetting = 425;
inline constexpr wchar_t kBrowseFolderTitle[] = L"请选择目录";

// Why a download folder cannot be used (empty when it can): it must be an absolute path of a
// folder that exists or can be made, that this user can write and that other accounts cannot
// (they could put their own file or a link in place of a download).
std::wstring CheckDownloadFolder(const std::wstring& folder);
inline constexpr wchar_t kDownloadFolderOpenText[] =
    L"其他用户也能写入这个目录，下载的安装包可能被替换，请选择只有您能写入的目录";

class CSettingDialog : public CUIDialogBase {
 public:
  ui::HWND CreateSettingDialog(ui::HWND parent);
  // Shows the dialog filled afresh from the configuration and the association.
  void ShowSettings();
  void Notify(ui::TNotifyUI& msg) override;

 protected:
  const wchar_t* GetWindowClassName() const override { return L"SettingDialog"; }
  int GetSkinResource() const override { return kLayoutSetting; }
  ui::LRESULT OnCreate(ui::WPARAM wparam, ui::LPARAM lparam, bool& handled) override;
  void OnFinalMessage(ui::HWND hwnd) override;

 private:
  void Fill();
  void SetFolderText(const std::wstring& folder);
  void BrowseForFolder();
  // False (the person told why, the old folder kept) when the folder cannot be used.
  bool Apply();
  void ApplyAssociation(bool ticked);

  CShadowWindow* shadow_ = nullptr;
};
