// The GUI's IPC window: a hidden window on its own thread ("UIIOThread") that receives every
// event of the services program and re-posts it, by message code, to the window or thread that
// owns the matter. Payloads travel as heap copies (new[] of exactly cbData bytes) that the
// receiver frees with delete[].
#pragma once

#include <atomic>
#include <vector>

#include "platform/base/win_types.h"

struct UIIpcNode {
  std::atomic<plat::HWND> ipc_window{nullptr};
  // Worker thread of the download-task window, written once by "MgrUITHread".
  std::atomic<plat::DWORD> download_thread_id{0};
};

// The process's node, made on first use; it lives as long as the process.
UIIpcNode* GetUIIpcNode();

// Receivers of re-posted messages.
enum class IpcTarget { MainFrame, AppManager, HomePage, Wizard, FileMgrDialog, DeleteDialog, DownloadThread };

struct IpcRoute {
  IpcTarget target;
  plat::UINT posted;       // the message posted to the target
  enum Payload { Copy, EmptyBlock, None } payload;
  bool only_when_present;  // listed as "only when it exists" (the result is the same)
};
// Where a WM_COPYDATA code goes, in posting order; empty: dropped.
std::vector<IpcRoute> RoutesOfCode(plat::ULONG_PTR code);
// True when the router hands target a heap block with message (the receiver frees it).
bool RouterPostsBlock(IpcTarget target, plat::UINT message);

plat::DWORD UIIOThreadProc(void* parameter);
int CreateUIIpcWindow(UIIpcNode* node);
int PumpUIIpcMessages();
plat::LRESULT UIIpcWndProc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam,
                           plat::LPARAM lparam);
void PostCopyToWindow(plat::DWORD length, plat::HWND target, plat::UINT message, const void* source);
void PostCopyToThread(plat::DWORD length, plat::DWORD thread_id, plat::UINT message,
                      const void* source);
// kMsgAgentInstallRefused: a 4-byte big-endian reason; 1 storage full, 2 unknown sources off.
int ShowAgentRefusedNotice(const unsigned char* copy, plat::DWORD length);
