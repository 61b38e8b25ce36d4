// Codes of the window messages between the GUI and the services program (wParam and dwData of
// WM_COPYDATA), and the tags of the tagged messages they carry.
#pragma once

#include <cstddef>
#include <cstdint>

// Device notifications, services -> GUI and services -> its own worker window (no payload).
constexpr std::uint32_t kMsgDevicePresent = 0;
constexpr std::uint32_t kMsgDeviceGone = 1;
constexpr std::uint32_t kMsgDeviceChanged = 2;

// GUI -> services: install, adb and agent requests; each answer comes back with its own code.
constexpr std::uint32_t kMsgAdbRequestFirst = 0x7400;
constexpr std::uint32_t kMsgInstallApp = 0x7400;
constexpr std::uint32_t kMsgUninstallApp = 0x7401;
// The store app's install; as a plain message to the GUI, that install is done.
constexpr std::uint32_t kMsgInstallStoreApp = 0x740E;
constexpr std::uint32_t kMsgAdbQueueFirst = 0x7402;
constexpr std::uint32_t kMsgAdbQueueLast = 0x7BFF;
constexpr std::uint32_t kMsgAgentQueueFirst = 0x7C00;
constexpr std::uint32_t kMsgAgentQueueLast = 0x83FD;
constexpr std::uint32_t kMsgAdbRequestLast = 0x83FD;

// Requests of the ADB manager by queue: install queue, adb queue, agent queue.
constexpr std::uint32_t kMsgDeviceProps = 0x7402;
constexpr std::uint32_t kMsgAndroidVersion = 0x7403;
constexpr std::uint32_t kMsgAdbNoop1 = 0x7404;
constexpr std::uint32_t kMsgScreenshot = 0x7405;
constexpr std::uint32_t kMsgAdbNoop2 = 0x7407;
constexpr std::uint32_t kMsgAdbNoop3 = 0x7408;
constexpr std::uint32_t kMsgRestoreAdb = 0x7409;
constexpr std::uint32_t kMsgStartMarketApp = 0x740B;
constexpr std::uint32_t kMsgAdbNoop4 = 0x740D;
constexpr std::uint32_t kMsgExportFiles = 0x7C00;
constexpr std::uint32_t kMsgImportFiles = 0x7C01;
constexpr std::uint32_t kMsgMediaList = 0x7C02;
constexpr std::uint32_t kMsgMediaThumbs = 0x7C03;
constexpr std::uint32_t kMsgExportPictures = 0x7C04;
constexpr std::uint32_t kMsgDeleteFiles = 0x7C05;
constexpr std::uint32_t kMsgTransferProgress = 0x7C06;
constexpr std::uint32_t kMsgAppList = 0x7C07;
constexpr std::uint32_t kMsgAppListFragment = 0x7C08;
constexpr std::uint32_t kMsgTopApps = 0x7C09;
constexpr std::uint32_t kMsgStorage = 0x7C0A;
// Services -> GUI alert: the agent could not be installed (4-byte value: why).
constexpr std::uint32_t kMsgAgentInstallRefused = 0x7C0B;
constexpr std::uint32_t kMsgCancelTransfer = 0x7C0C;
// The agent queue's last code as the manager routes it (the router stops one below).
constexpr std::uint32_t kMsgAgentDispatchLast = 0x83FE;

// Install and uninstall results of the ADB manager: to the GUI, and to the app task queue.
constexpr std::uint32_t kMsgUiInstallSucceeded = 0x8504;
constexpr std::uint32_t kMsgUiInstallFailed = 0x8505;
constexpr std::uint32_t kMsgUiUninstallSucceeded = 0x8506;
constexpr std::uint32_t kMsgUiUninstallFailed = 0x8507;
constexpr std::uint32_t kMsgTaskInstallSucceeded = 0x8510;
constexpr std::uint32_t kMsgTaskInstallFailed = 0x8511;
constexpr std::uint32_t kMsgUpdateSucceeded = 0x8512;
constexpr std::uint32_t kMsgUpdateFailed = 0x8513;
constexpr std::uint32_t kMsgTaskUninstallSucceeded = 0x8515;
constexpr std::uint32_t kMsgTaskUninstallFailed = 0x8516;

// GUI -> services: run the first device's worker again; rescan USB (sent when the GUI starts).
constexpr std::uint32_t kMsgRetryFirstDevice = 0x83FE;
constexpr std::uint32_t kMsgRescanUsb = 0x83FF;

// GUI -> services: task commands.
constexpr std::uint32_t kMsgTaskCommandFirst = 0x8401;
// Services -> GUI: a bound task's download progress (command kCmdDownloadProgress, tag
// kTagPercent); to the task queue: a bound task's total size (command kCmdDownloadStarted).
constexpr std::uint32_t kMsgDownloadProgress = 0x8403;
constexpr std::uint32_t kMsgUpdateTaskSize = 0x8423;
constexpr std::uint32_t kMsgTaskCommandLast = 0x93FE;
constexpr std::uint32_t kMsgTaskGuiClosing = 0x8603;

// Task commands (GUI -> services, and the services program's own results).
constexpr std::uint32_t kMsgTaskPause = 0x8404;
constexpr std::uint32_t kMsgTaskResume = 0x8405;
constexpr std::uint32_t kMsgTaskCancel = 0x8406;
constexpr std::uint32_t kMsgTaskRedownload = 0x8407;
constexpr std::uint32_t kMsgTaskUpdateDownload = 0x8410;
constexpr std::uint32_t kMsgTaskDownloadSucceeded = 0x8411;
constexpr std::uint32_t kMsgTaskStoreInstall = 0x8415;
constexpr std::uint32_t kMsgTaskJsonInstall = 0x8416;
constexpr std::uint32_t kMsgTaskDownloadFailed = 0x8417;
constexpr std::uint32_t kMsgTaskResumeHistory = 0x8419;
constexpr std::uint32_t kMsgTaskReset = 0x8421;
constexpr std::uint32_t kMsgTaskInstallFromPC = 0x8500;
constexpr std::uint32_t kMsgTaskUninstall = 0x8503;
constexpr std::uint32_t kMsgTaskInstallFromPath = 0x8508;
constexpr std::uint32_t kMsgTaskInstallFromPathAlt = 0x8521;
// The worker window's answer to a task command: a new download task is refused when its link
// is not http or https, and a store page's install when the queue holds kMaxQueuedTasks
// already; anything else is taken.
constexpr std::int64_t kTaskCommandTaken = 1;
constexpr std::int64_t kTaskCommandRefused = 2;
constexpr std::size_t kMaxQueuedTasks = 100;

// Task events, services -> GUI.
constexpr std::uint32_t kMsgTaskDownloaded = 0x8408;
constexpr std::uint32_t kMsgTaskDownloadError = 0x8409;
constexpr std::uint32_t kMsgTaskNoDevice = 0x8413;
constexpr std::uint32_t kMsgTaskDownloadBegins = 0x8414;
constexpr std::uint32_t kMsgTaskInstallBegins = 0x8501;
constexpr std::uint32_t kMsgTaskCancelled = 0x8514;
constexpr std::uint32_t kMsgTaskAdded = 0x8509;

// GUI -> its own IPC window: the answer to the prompt about unfinished tasks (no payload).
constexpr std::uint32_t kMsgHistoryTasksAccepted = 0x8420;
constexpr std::uint32_t kMsgHistoryTasksDeclined = 0x8422;

// Command values (tag 3) of the task events and requests.
constexpr std::uint16_t kCmdTaskAdded = 200;
constexpr std::uint16_t kCmdTaskDownloaded = 202;
constexpr std::uint16_t kCmdTaskDownloadError = 203;
constexpr std::uint16_t kCmdTaskCancelled = 204;
constexpr std::uint16_t kCmdTaskInstall = 207;
constexpr std::uint16_t kCmdTaskUninstall = 210;
constexpr std::uint16_t kCmdTaskNoDevice = 214;
constexpr std::uint16_t kCmdTaskReport = 217;

// Inside the services program: device present, gone, changed as task commands.
constexpr std::uint32_t kMsgTaskDevicePresent = 0x8600;
constexpr std::uint32_t kMsgTaskDeviceGone = 0x8601;
constexpr std::uint32_t kMsgTaskDeviceChanged = 0x8602;

// GUI -> services: the download-folder setting (tag 3 = kCmdDownloadFolder, tag 301 = folder).
constexpr std::uint32_t kMsgDownloadFolder = 0x9400;
constexpr std::uint16_t kCmdDownloadFolder = 0x012C;

// Services -> GUI plain message, sent with SendMessageToUI: driver installed and checked.
constexpr std::uint32_t kMsgUiDriverInstalled = 0x240C;
// Services -> GUI: the driver flow of a plugged phone.
constexpr std::uint32_t kMsgConnected = 0x2401;  // WM_COPYDATA, tagged, with the header
constexpr std::uint32_t kMsgUiAndroidIdentified = 0x2402;
constexpr std::uint32_t kMsgUiDriverCheckBegins = 0x2403;
// Posted while the system sets the device up and its driver is checked.
constexpr std::uint32_t kMsgUiUsbInfoReread = 0x2404;
constexpr std::uint32_t kMsgUiAdbCallFailed = 0x2406;
constexpr std::uint32_t kMsgUiDriverDownloadBegins = 0x2408;
constexpr std::uint32_t kMsgUiDriverDownloaded = 0x2409;
constexpr std::uint32_t kMsgUiDriverDownloadFailed = 0x240A;
constexpr std::uint32_t kMsgUiDriverInstallBegins = 0x240D;
constexpr std::uint32_t kMsgUiDriverInstallFailed = 0x240E;
// Plain messages of the driver flow that the frame and the wizard know but the services program
// does not send: the phone went away; a driver step that only raises the frame; the wizard's
// title (wParam: a heap wide string). The IPC window forwards only the second title message.
constexpr std::uint32_t kMsgUiDeviceGone = 0x2405;
constexpr std::uint32_t kMsgUiWizardTitle = 0x2407;
constexpr std::uint32_t kMsgUiDriverRaiseFrame = 0x240B;
constexpr std::uint32_t kMsgUiWizardTitleForwarded = 0x240F;
constexpr std::uint32_t kMsgUiAdbState = 0x1405;  // WM_COPYDATA, "unauthorized" / "offline"
// Posted to a download's progress window: lParam is a new AppTaskInfo (Key = task id or 0,
// State 4 while the download runs and 0 at its end, Size = total bytes, Progress = percent)
// that the receiver deletes.
constexpr std::uint32_t kMsgDownloadProgressNotice = 0x2410;

// Command values (tag kTagCommand) of the tagged messages.
constexpr std::uint16_t kCmdDownloadProgress = 201;
constexpr std::uint16_t kCmdInstall = 207;
constexpr std::uint16_t kCmdDownloadStarted = 215;
// Command values of the ADB manager's answers and of its requests to the phone agent.
constexpr std::uint16_t kCmdExportFiles = 6;
constexpr std::uint16_t kCmdDeleteFiles = 11;
constexpr std::uint16_t kCmdImportFiles = 11;
constexpr std::uint16_t kCmdMediaList = 12;
constexpr std::uint16_t kCmdMediaThumbs = 16;
constexpr std::uint16_t kCmdAgentAnswer = 18;
constexpr std::uint16_t kCmdStartMarketApp = 21;
constexpr std::uint16_t kCmdAndroidVersion = 22;
constexpr std::uint16_t kCmdScreenshot = 24;
constexpr std::uint16_t kCmdDeviceProps = 29;
constexpr std::uint16_t kCmdInstallSucceeded = 208;
constexpr std::uint16_t kCmdInstallFailed = 209;
constexpr std::uint16_t kCmdUninstallSucceeded = 211;
constexpr std::uint16_t kCmdUninstallFailed = 212;
// The connected event (kMsgConnected) and its tag: the unfinished tasks.
constexpr std::uint16_t kCmdConnected = 302;
constexpr std::uint32_t kTagUnfinishedTasks = 265;

// Tags of the tagged message.
constexpr std::uint32_t kTagCommand = 3;       // 2-byte big-endian command or result code
constexpr std::uint32_t kTagLocalPath = 8;     // PC folder or path
constexpr std::uint32_t kTagPathList = 9;      // paths joined by ';'
constexpr std::uint32_t kTagCount = 10;        // 4-byte big-endian count
constexpr std::uint32_t kTagReplyText = 13;    // an agent's answer
constexpr std::uint32_t kTagResult = 14;       // result text "0" or "-1"
constexpr std::uint32_t kTagNumber = 15;       // 4-byte big-endian number
constexpr std::uint32_t kTagGroup = 17;        // echoed bytes of a picture export
constexpr std::uint32_t kTagTooLarge = 19;     // 4-byte count of files too large to move (2 GiB or more)
constexpr std::uint32_t kTagStorageJson = 20;
constexpr std::uint32_t kTagVersionText = 23;
constexpr std::uint32_t kTagCaptureWord = 25;  // "save" or another word
constexpr std::uint32_t kTagCapturePath = 26;
constexpr std::uint32_t kTagCaptureWidth = 27;
constexpr std::uint32_t kTagCaptureHeight = 28;
constexpr std::uint32_t kTagAndroidRelease = 30;
constexpr std::uint32_t kTagSdkLevel = 31;
constexpr std::uint32_t kTagModel = 32;
constexpr std::uint32_t kTagManufacturer = 33;
constexpr std::uint32_t kTagBattery = 34;
constexpr std::uint32_t kTagAdbStatusArg = 35;
constexpr std::uint32_t kTagThumbList = 39;    // nested message without header: id -> path
constexpr std::uint32_t kTagJson = 40;         // JSON text
constexpr std::uint32_t kTagEcho = 41;         // bytes echoed back
constexpr std::uint32_t kTagFramePath = 42;    // the picture of the phone's model
constexpr std::uint32_t kTagFrameWidth = 43;
constexpr std::uint32_t kTagFrameHeight = 44;
constexpr std::uint32_t kTagFrameTop = 45;
constexpr std::uint32_t kTagAppId = 250;       // decimal text
constexpr std::uint32_t kTagIcon = 251;
constexpr std::uint32_t kTagSize = 252;        // decimal text
constexpr std::uint32_t kTagAppName = 253;
constexpr std::uint32_t kTagPercent = 254;     // decimal text
constexpr std::uint32_t kTagInstallFlag = 255;
constexpr std::uint32_t kTagApkPath = 256;
constexpr std::uint32_t kTagPackageName = 257;
constexpr std::uint32_t kTagVersionCode = 258;
constexpr std::uint32_t kTagVersionName = 259;
constexpr std::uint32_t kTagReason = 260;     // failure reason, or the caller's text
constexpr std::uint32_t kTagDownloadUrl = 261;
constexpr std::uint32_t kTagInstallKind = 264;
constexpr std::uint32_t kTagOption = 267;
constexpr std::uint32_t kTagFolder = 301;
// Task fields (decimal numbers as text).
constexpr std::uint32_t kTagStoreIcon = 262;
constexpr std::uint32_t kTagTaskState = 263;
constexpr std::uint32_t kTagStoreVersionCode = 303;

// What the services program sends the GUI's IPC window: every WM_COPYDATA code (an answer of the
// ADB manager carries its request's code) and every plain message. A code the services program
// starts to send joins its list; the IPC window's test then asks that the router takes it or
// lists it as dropped on purpose.
inline constexpr std::uint32_t kCopyDataCodesToGui[] = {
    kMsgDevicePresent, kMsgDeviceGone, kMsgDeviceChanged, kMsgUiAdbState, kMsgConnected,
    // The ADB manager's answers.
    kMsgInstallApp, kMsgUninstallApp, kMsgInstallStoreApp, kMsgDeviceProps, kMsgAndroidVersion,
    kMsgAdbNoop1, kMsgScreenshot, kMsgAdbNoop2, kMsgAdbNoop3, kMsgRestoreAdb, kMsgStartMarketApp,
    kMsgAdbNoop4, kMsgExportFiles, kMsgImportFiles, kMsgMediaList, kMsgMediaThumbs, kMsgExportPictures,
    kMsgDeleteFiles, kMsgTransferProgress, kMsgAppList, kMsgAppListFragment, kMsgTopApps, kMsgStorage,
    kMsgAgentInstallRefused, kMsgCancelTransfer,
    // Task events and results.
    kMsgDownloadProgress, kMsgTaskDownloaded, kMsgTaskDownloadError, kMsgTaskNoDevice,
    kMsgTaskDownloadBegins, kMsgTaskInstallBegins, kMsgUiInstallSucceeded, kMsgUiInstallFailed,
    kMsgUiUninstallSucceeded, kMsgUiUninstallFailed, kMsgTaskAdded, kMsgUpdateSucceeded, kMsgUpdateFailed,
    kMsgTaskCancelled};
inline constexpr std::uint32_t kPlainMessagesToGui[] = {
    kMsgUiAndroidIdentified, kMsgUiDriverCheckBegins, kMsgUiUsbInfoReread, kMsgUiAdbCallFailed,
    kMsgUiDriverDownloadBegins, kMsgUiDriverDownloaded, kMsgUiDriverDownloadFailed, kMsgUiDriverInstalled,
    kMsgUiDriverInstallBegins, kMsgUiDriverInstallFailed};
