// The setup library's names: registry values, statistics, the dialog's messages and texts.
#pragma once

#include "platform/base/win_types.h"

inline constexpr wchar_t kRegInstallPath[] = L"InstallPath";
inline constexpr wchar_t kRegVersion[] = L"Version";
// The topmost folder the package made for the install folder (an uninstall removes it empty).
inline constexpr wchar_t kRegMadeFolder[] = L"MadeFolder";
inline constexpr wchar_t kStatSetupFinished[] = L"wendalapp.108.7?logtype=2";

// Posted by the install thread when the package has ended or timed out.
constexpr plat::UINT kMsgInstallEnded = 0x500;
// Posted by the close thread when the services run (or did not come up in time).
constexpr plat::UINT kMsgServicesChecked = 0x501;
constexpr plat::UINT_PTR kTimerProgress = 256;
constexpr plat::UINT kProgressIntervalMs = 100;
constexpr plat::UINT_PTR kTimerFinished = 512;
constexpr plat::UINT kFinishedDelayMs = 1000;

// Pages of "tab_content".
enum InstallPage { kPageQuick = 0, kPageCustom = 1, kPageLicence = 2, kPageProgress = 3,
                   kPageFinished = 4, kPageFailed = 5 };

inline constexpr wchar_t kSetupResFolder[] = L"setupres";
inline constexpr wchar_t kSetupLayout[] = L"instdlg.xml";
inline constexpr wchar_t kBackground[] = L"install_bg.png";
inline constexpr wchar_t kBackgroundLicence[] = L"install_bg_pact.png";
inline constexpr wchar_t kSetupShadowImage[] = L"file='shadowbg.png' corner='30,20,30,40' ";
inline constexpr wchar_t kDialogTitle[] = L"Dunmerra安装程序";
inline constexpr wchar_t kBrowseTitle[] = L"请选择目录";
inline constexpr wchar_t kFailedCaption[] = L"安装失败";
inline constexpr wchar_t kCannotStartText[] = L"安装失败，程序无法启动！";
inline constexpr wchar_t kCannotInstallText[] = L"应用程序无法安装，请检查你的系统是否正常！";
inline constexpr wchar_t kCloseTip[] = L"关闭";
