// Names, texts, time limits and codes of the adb runner, its commands and the phone agent.
#pragma once

#include <cstddef>

#include "platform/base/win_types.h"

// The adb program beside the programs ("adb\kvadb.exe"), else adb from PATH.
constexpr wchar_t kAdbFolder[] = L"adb/";
constexpr wchar_t kAdbProgram[] = L"kvadb.exe";
constexpr wchar_t kAdbOnPath[] = L"adb";

// The serial an executor holds while no phone is chosen: its device commands fail ("device
// 'NULL' not found") instead of reaching whichever phone adb would pick.
constexpr wchar_t kNoDeviceSerial[] = L"NULL";

// The named event every program of the system sets to abort all adb work.
constexpr wchar_t kStopAdbEventName[] = L"Global\\QuilStopAdb-F44BF88E-5D2A-448A-8C81-58358BC3FAD7";

// The adb server's address: ADB_SERVER_SOCKET ("tcp:HOST:PORT"), else ANDROID_ADB_SERVER_PORT,
// else this port on the loopback.
constexpr wchar_t kAdbServerSocketVariable[] = L"ADB_SERVER_SOCKET";
constexpr wchar_t kAdbServerPortVariable[] = L"ANDROID_ADB_SERVER_PORT";
constexpr plat::WORD kAdbDefaultServerPort = 5037;

// Runner timing.
constexpr plat::DWORD kAdbFirstWaitMs = 500;
constexpr plat::DWORD kAdbPipeIdleLimitMs = 120000;
constexpr plat::DWORD kAdbReadChunk = 4096;
// A run keeps the head of what adb prints, up to this many bytes (far more than any reading of
// the output looks at: a phone's whole package list is tens of KiB); the rest is read and dropped.
constexpr size_t kAdbOutputKeptMax = 1 << 20;
// At most this much is read between two looks at the stop event and the time limit, so a
// program that never stops printing is still ended at its limit.
constexpr size_t kAdbReadBurstMax = 256 * 1024;
// How often a run looks at the stop event and its time limit while it waits for output.
constexpr plat::DWORD kAdbCheckSliceMs = 100;

// Runner texts.
constexpr wchar_t kAdbTextPipeFailed[] = L"CreatePipe for launching kvadb.exe failed!";
constexpr wchar_t kAdbTextProgramMissing[] = L"The file kvadb.exe not existed any more!";
constexpr wchar_t kAdbTextStartFailed[] = L"CreateProcess for kvadb.exe failed, cmdLine: adb ";
constexpr wchar_t kAdbTextTimeout[] = L"Adb process timeout";
// On a line of its own after a cut output: "[adb output cut: N bytes dropped]".
constexpr wchar_t kAdbTextOutputCut[] = L"[adb output cut: ";
constexpr wchar_t kAdbTextSerialRefused[] = L"error: refused device serial (not a single plain word)";
constexpr wchar_t kAdbTextPackageRefused[] = L"error: refused package name (not a plain package name)";

// Command time limits (ms).
constexpr plat::DWORD kAdbStartServerMs = 8000;
constexpr plat::DWORD kAdbKillServerMs = 5000;
constexpr plat::DWORD kAdbUsbMs = 6000;
constexpr plat::DWORD kAdbForwardMs = 8000;
constexpr plat::DWORD kAdbStartProxyMs = 10000;
constexpr plat::DWORD kAdbInstallMs = 300000;
constexpr plat::DWORD kAdbUninstallMs = 300000;
constexpr plat::DWORD kAdbPackageQueryMs = 8000;
constexpr plat::DWORD kAdbInstallLocationMs = 3000;
constexpr plat::DWORD kAdbPullMs = 3000;
constexpr plat::DWORD kAdbBootCompletedMs = 10000;

// InstallApp waits for the phone's boot to complete at most this often, this long each time.
constexpr int kAdbBootWaitTries = 5;
constexpr plat::DWORD kAdbBootWaitMs = 3000;
// Output longer than this is cut before it becomes part of an unknown install reason.
constexpr size_t kAdbUnknownReasonMax = 260;
constexpr wchar_t kAdbUnknownReasonPrefix[] = L"kv_unknown_reason_";
// PullAndReadFile reads a pulled file only up to this size (larger ones fail).
constexpr size_t kAdbPulledFileMax = 1 << 20;
// UninstallApp's output is cut to this length.
constexpr size_t kAdbUninstallOutputMax = 160;

// The phone agent's package and its activity.
constexpr wchar_t kAgentPackage[] = L"com.daskapp.assistant";
constexpr wchar_t kAgentActivity[] = L".MainActivity";
// The phone-side store app's start.
constexpr wchar_t kMarketAppComponent[] = L"com.wendal.appcenter/com.zq.assistant.ZQWelComeActivity";

// Results.
constexpr plat::HRESULT kAdbDeviceOffline = plat::QUIL_E_DEVICE_OFFLINE;
constexpr plat::HRESULT kAdbAgentStartError = plat::QUIL_E_AGENT_START;
constexpr plat::HRESULT kAdbDeviceUnauthorized = plat::QUIL_E_ADB_NOT_READY;

// KillPortOwner: how long it waits for an ended owner to let go of the port, and how many
// owners in a row it ends at most.
constexpr plat::DWORD kAdbPortOwnerPollMs = 10;
constexpr plat::DWORD kAdbPortOwnerWaitMs = 3000;
constexpr int kAdbPortOwnersMax = 8;
// Process names are kept to this length.
constexpr size_t kAdbModuleNameMax = 260;

// The phone agent's ports, in the order they are tried ($QUIL_AGENT_PORT moves the first for
// tests, the others follow it), and its frames.
constexpr plat::WORD kAgentPorts[] = {12001, 12002, 12003};
constexpr wchar_t kAgentPortVariable[] = L"QUIL_AGENT_PORT";
constexpr plat::DWORD kAgentReplyMax = 0xA00000;
// Sends go out in pieces of this size: a stream's pieces are the receiver's no matter, and a
// pushed megabyte in 1 KiB sends cost the services more than the rest of its way.
constexpr plat::DWORD kAgentSendChunk = 64 * 1024;
// A reply body waits at most this long for each piece.
constexpr plat::DWORD kAgentDataWaitMs = 5000;
// The version request's receive time-out, and the storage request's.
constexpr plat::DWORD kAgentVersionTimeoutMs = 2000;
constexpr plat::DWORD kAgentStorageTimeoutMs = 20000;
// How long one port is probed, and the pause between its tries.
constexpr plat::DWORD kAgentPortProbeMs = 100;
constexpr plat::DWORD kAgentPortRetryMs = 50;
constexpr plat::DWORD kAgentConnectMs = 1000;
// The agent's request texts.
constexpr char kAgentVersionRequest[] = "{\"cmd\":\"getversion\"}";
// Fixed requests are formatted into a buffer of this size.
constexpr size_t kAgentRequestBuffer = 260;
// The import sends files in chunks of this size.
constexpr size_t kAgentPushChunk = 1048576;

// The agent package shipped beside the programs, the version it carries, and where the system
// keeps the version it expects.
constexpr wchar_t kAgentPackageFile[] = L"DaskConnectAssistant.apk";
constexpr wchar_t kAgentExpectedVersion[] = L"1.13";
constexpr wchar_t kProxyApkVersionValue[] = L"ProxyApkVersion";
// The agent's stored preferences on the phone, and the entry that holds its version.
constexpr wchar_t kAgentPrefsPath[] = L"/data/data/com.daskapp.assistant/shared_prefs/public_info.xml";
constexpr char kAgentPrefsVersionName[] = "version_name";
// Values of the GUI alert kMsgAgentInstallRefused: no room, unknown sources forbidden.
constexpr plat::DWORD kAgentRefusedNoRoom = 1;
constexpr plat::DWORD kAgentRefusedUnknownSources = 2;
// Device properties.
constexpr plat::DWORD kAdbPropertyMs = 10000;
constexpr plat::DWORD kAdbMarketStartMs = 8000;
