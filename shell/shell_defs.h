// Names and numbers of the GUI program: its windows, kernel objects, window messages, launch
// kinds, command words and statistics keys.
#pragma once

#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/worker_wnd_channel.h"
#include "foundation/base/task_words.h"
#include "platform/base/win_types.h"

// Windows that other windows and the services program find by class and title.
inline constexpr wchar_t kMainFrameClass[] = L"QuilMAMainFrameWnd";
inline constexpr wchar_t kMainFrameTitle[] = L"Dunmerra";
inline constexpr wchar_t kWizardClass[] = L"QuilMAConnectWizardWnd";
inline constexpr wchar_t kWizardTitle[] = L"QuilWizardUI";
inline constexpr wchar_t kHomePageClass[] = L"QuilHomepageWnd";
inline constexpr wchar_t kHomePageTitle[] = L"QuilHomePageUI";
inline constexpr wchar_t kAppManagerClass[] = L"QuilAppManagerWnd";
inline constexpr wchar_t kAppManagerTitle[] = L"QuilAppManagerUI";
inline constexpr wchar_t kFileMgrDialogClass[] = L"QuilFileMgrDialogWnd";
inline constexpr wchar_t kFileMgrDialogTitle[] = L"QuilFileMgrDialogUI";
inline constexpr wchar_t kDeleteDialogClass[] = L"QuilDeleteDialogWnd";
inline constexpr wchar_t kDeleteDialogTitle[] = L"删除文件";
inline constexpr wchar_t kMalwareDialogClass[] = L"CMalwareDialog";
inline constexpr wchar_t kUnAuthorizeDialogClass[] = L"CUnAuthorizeDialog";

// Kernel objects.
inline constexpr wchar_t kSingleInstanceMutex[] = L"Global/Quillmate-D9C10C4B-4700-499B-9500-1D96F0F24FF6";
inline constexpr wchar_t kStopAdbEvent[] = L"Global\\QuilStopAdb-F44BF88E-5D2A-448A-8C81-58358BC3FAD7";

// Launch kinds (wParam of the forwarded command line).
constexpr int kLaunchPlain = 0;
constexpr int kLaunchWebLink = 2;
constexpr int kLaunchApkFile = 3;
constexpr int kLaunchPackageName = 5;

// The argument the services program starts the GUI with.
inline constexpr wchar_t kServicesStartFlag[] = L"{1246053A-3A18-4FA0-9A4D-644EDA4DAABA}";

// The forwarded command line: dwData, and the buffer it travels in (text plus terminator).
constexpr plat::ULONG_PTR kForwardCommandLineCode = 201395;
constexpr plat::DWORD kForwardBufferSize = 1300;

// Configuration key of the first-run counter and of the topics tab.
inline constexpr wchar_t kConfigFirstRun[] = L"FR";
inline constexpr wchar_t kConfigEBookVisible[] = L"EBookVisible";
constexpr int kStartHiddenLaunches = 5000;

// Window messages of the GUI (numbers the services program, the pages and the frame share).
constexpr plat::UINT kWmCommand = 0x0111;
constexpr plat::UINT kWmLButtonDown = 0x0201;
constexpr plat::UINT kWmRButtonDown = 0x0204;
constexpr plat::UINT kMsgFrameDevicePresent = 0x1401;
constexpr plat::UINT kMsgFrameDeviceGone = 0x1402;
constexpr plat::UINT kMsgFrameDeviceChanged = 0x1403;
constexpr plat::UINT kMsgFrameNoDevice = 0x1404;
// The frame's word to itself and its pages that no phone is usable. The wizard never gets it:
// there the number is the services program's kMsgUiAdbState.
constexpr plat::UINT kMsgPagesNoDevice = 0x1405;
constexpr plat::UINT kMsgUpdateApp = 0x3401;
constexpr plat::UINT kMsgFrameTaskAdded = 0x3403;
constexpr plat::UINT kMsgUpdateCountDown = 0x3407;
constexpr plat::UINT kMsgUpdateCountSet = 0x3409;
constexpr plat::UINT kMsgInstallRequest = 0x340A;
constexpr plat::UINT kMsgShowAppManager = 0x340B;
constexpr plat::UINT kMsgNavigateSoftware = 0x340C;
constexpr plat::UINT kMsgShowStoreKind = 0x3410;
constexpr plat::UINT kMsgNavigateStoreKind = 0x3411;
// The app manager's counts, through the frame to the home page: wParam the list kind or the
// media type, lParam the count.
constexpr plat::UINT kMsgAppCount = 0x3413;
constexpr plat::UINT kMsgMediaCount = 0x3414;
constexpr plat::UINT kMsgTaskCountAdd = 0x3500;
constexpr plat::UINT kMsgTrayCallback = 0x4401;
constexpr plat::UINT kMsgAgentRefusedNotice = 0x4402;
// The notice the frame shows when a task waits for a phone.
constexpr plat::UINT kMsgTaskNeedsPhone = 0x4403;
// The home page's storage figures are known (lParam: the page's PhoneInfo).
constexpr plat::UINT kMsgStorageReady = 0x5405;
constexpr plat::UINT kMsgShowAppDetail = 0x5406;
constexpr plat::UINT kMsgRecommendApps = 0x5409;
// A task event to the listed windows (wParam: the event, lParam: the sender's 64-bit task id).
constexpr plat::UINT WM_APPTASK_EVENT = 0x6401;
// What the store pages' bridge posts (heap payloads belong to the receiver).
constexpr plat::UINT kMsgWebUninstallApp = 0x3402;  // to the page: new std::wstring package
constexpr plat::UINT kMsgWebReGetApp = 0x3405;      // to the page
constexpr plat::UINT WM_WEB_GETTMSDATA = 0x3408;    // to the page, and the home page to itself
constexpr plat::UINT WM_WEB_REFRESHSCREENSHOT = 0x5402;
constexpr plat::UINT WM_WEB_SAVESCREENSHOT = 0x5403;
// A store page navigates its browser (lParam: new std::wstring URL).
constexpr plat::UINT kMsgWebReNavigate = 0x5424;
// The cannot-download notice's kind (lParam of kMsgAgentRefusedNotice).
constexpr plat::LPARAM kNoticeCannotDownload = 2;
// The download-task window's count of rows, to the frame (wParam).
constexpr plat::UINT kMsgTaskCount = 0x8418;

// Tray icon and its menu.
constexpr plat::UINT kTrayIconId = 107;
constexpr plat::UINT kMenuOpen = 32774;
constexpr plat::UINT kMenuExit = 32775;

// Connection label texts.
inline constexpr wchar_t kTextConnecting[] = L"连接中...";
inline constexpr wchar_t kTextNotConnected[] = L"未连接手机";
inline constexpr wchar_t kTextConnectedPrefix[] = L"已连接 ";
inline constexpr wchar_t kTextDisconnect[] = L"断开连接";
inline constexpr wchar_t kTextSearchHint[] = L"搜索应用或游戏";
