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
constexpr std::uint32_t kTagNumber = 15;       // 4-byte big-endian number
constexpr std::uint32_t kTagJson = 40;         // JSON text
constexpr std::uint32_t kTagAppId = 250;       // decimal text
constexpr std::uint32_t kTagSize = 252;        // decimal text
constexpr std::uint32_t kTagAppName = 253;
constexpr std::uint32_t kTagApkPath = 256;
constexpr std::uint32_t kTagPackageName = 257;
constexpr std::uint32_t kTagDownloadUrl = 261;
constexpr std::uint32_t kTagOption = 267;
constexpr std::uint32_t kTagFolder = 301;
