// Codes of the window messages between the GUI and the services program (wParam and dwData of
// WM_COPYDATA), and the tags of the tagged messages they carry.
#pragma once

#include <cstdint>

// Device notifications, services -> GUI and services -> its own worker window (no payload).
constexpr std::uint32_t kMsgDevicePresent = 0;
constexpr std::uint32_t kMsgDeviceGone = 1;
constexpr std::uint32_t kMsgDeviceChanged = 2;

// GUI -> services: install, adb and agent requests; each answer comes back with its own code.
constexpr std::uint32_t kMsgAdbRequestFirst = 0x7400;
constexpr std::uint32_t kMsgInstallApp = 0x7400;
constexpr std::uint32_t kMsgUninstallApp = 0x7401;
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
constexpr std::uint32_t kMsgTaskCommandLast = 0x93FE;
constexpr std::uint32_t kMsgTaskGuiClosing = 0x8603;

// Inside the services program: device present, gone, changed as task commands.
constexpr std::uint32_t kMsgTaskDevicePresent = 0x8600;
constexpr std::uint32_t kMsgTaskDeviceGone = 0x8601;
constexpr std::uint32_t kMsgTaskDeviceChanged = 0x8602;

// GUI -> services: the download-folder setting (tag 3 = kCmdDownloadFolder, tag 301 = folder).
constexpr std::uint32_t kMsgDownloadFolder = 0x9400;
constexpr std::uint16_t kCmdDownloadFolder = 0x012C;

// Services -> GUI plain message, sent with SendMessageToUI: driver installed and checked.
constexpr std::uint32_t kMsgUiDriverInstalled = 0x240C;

// Tags of the tagged message.
constexpr std::uint32_t kTagCommand = 3;       // 2-byte big-endian command or result code
constexpr std::uint32_t kTagLocalPath = 8;     // PC folder or path
constexpr std::uint32_t kTagPathList = 9;      // paths joined by ';'
constexpr std::uint32_t kTagCount = 10;        // 4-byte big-endian count
constexpr std::uint32_t kTagReplyText = 13;    // an agent's answer
constexpr std::uint32_t kTagResult = 14;       // result text "0" or "-1"
constexpr std::uint32_t kTagNumber = 15;       // 4-byte big-endian number
constexpr std::uint32_t kTagGroup = 17;        // echoed bytes of a picture export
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
constexpr std::uint32_t kTagStoreVersionCode = 303;
