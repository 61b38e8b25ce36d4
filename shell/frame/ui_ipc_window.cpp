/*
 * Takes the events sent to one hidden window and hands them on to the window or thread that deals
 * with them. UIIOThreadProc creates the window, runs its message loop until a quit and then
 * destroys it. UIIpcWndProc looks up a WM_COPYDATA code with RoutesOfCode and posts a separate
 * heap block for each route that carries data; messages without a payload go through ForwardBare.
 * The UIIpcNode is shared with other threads: it publishes the window's handle and supplies the
 * download thread's id. Receiving windows are looked up by class and title for each message, so no
 * handle is cached.
 */
#include "shell/frame/ui_ipc_window.h"

#include <cstring>
#include <memory>

#include "foundation/base/byte_order.h"
#include "foundation/utility/utility_funcs.h"
#include "platform/thread/thread.h"
#include "platform/window/posted_object.h"
#include "platform/window/window.h"
#include "shell/shell_defs.h"

namespace {

// A failed try is followed by a 20 ms sleep, so giving up takes about 220 ms (11 x 20).
constexpr int kCreateAttempts = 11;

using T = IpcTarget;

plat::HWND MainFrame() { return plat::FindWindow(kMainFrameClass, kMainFrameTitle); }

// Stops when the frame is missing: with a null parent, Win32's FindWindowEx would search the
// top-level windows instead.
plat::HWND FrameChild(const wchar_t* class_name, const wchar_t* title) {
  const plat::HWND frame = MainFrame();
  return frame ? plat::FindWindowEx(frame, nullptr, class_name, title) : nullptr;
}

plat::HWND WindowOf(IpcTarget target) {
  switch (target) {
    case T::MainFrame: return MainFrame();
    case T::AppManager: return FrameChild(kAppManagerClass, kAppManagerTitle);
    case T::HomePage: return FrameChild(kHomePageClass, kHomePageTitle);
    case T::Wizard: return FrameChild(kWizardClass, kWizardTitle);
    case T::FileMgrDialog: return plat::FindWindow(kFileMgrDialogClass, kFileMgrDialogTitle);
    case T::DeleteDialog: return plat::FindWindow(kDeleteDialogClass, kDeleteDialogTitle);
    // Reached by thread id, through PostCopyToThread, so it has no window to return.
    case T::DownloadThread: return nullptr;
  }
  return nullptr;
}

IpcRoute Copy(IpcTarget target, plat::UINT code, bool only_when_present = false) {
  return IpcRoute{target, code, IpcRoute::Copy, only_when_present};
}

// Bare messages (no payload) and where they go.
plat::LRESULT ForwardBare(plat::UINT message) {
  const plat::HWND frame = MainFrame();
  switch (message) {
    // The frame hands the USB-debugging help to the wizard: it arrives before the wizard
    // exists when the phone's plug started the program.
    case kMsgUiAndroidIdentified:
    case kMsgUiAdbCallFailed:
    case kMsgInstallStoreApp:
      return frame ? plat::PostMessage(frame, message, 0, 0) : 1;
    // Goes to both windows, the frame first; the result is that of the last post made, or 1 when
    // neither window exists.
    case kMsgUiDriverCheckBegins: {
      plat::LRESULT result = 1;
      if (frame) result = plat::PostMessage(frame, message, 0, 0);
      if (const plat::HWND wizard = WindowOf(T::Wizard)) result = plat::PostMessage(wizard, message, 0, 0);
      return result;
    }
    default: {
      const plat::HWND wizard = WindowOf(T::Wizard);
      return wizard ? plat::PostMessage(wizard, message, 0, 0) : 1;
    }
  }
}

// ForwardBare's default branch sends what it does not list to the wizard, so a code added here
// without a case there ends up at the wizard.
bool IsBareForwarded(plat::UINT message) {
  return message == kMsgUiAndroidIdentified || message == kMsgInstallStoreApp ||
         message == kMsgUiDriverCheckBegins || message == kMsgUiAdbCallFailed || message == kMsgUiUsbInfoReread ||
         (message >= kMsgUiDriverDownloadBegins && message <= kMsgUiWizardTitleForwarded);
}

// The bare messages are the only program messages another process (the services program) may
// send this window.
void AcceptBareMessages(plat::HWND ipc) {
  for (plat::UINT code = kMsgUiAndroidIdentified; code <= kMsgUiWizardTitleForwarded; ++code) {
    if (IsBareForwarded(code)) plat::ChangeWindowMessageFilterEx(ipc, code, plat::MSGFLT_ALLOW);
  }
  // Allowed by itself, so it passes even when its number lies outside the range above.
  plat::ChangeWindowMessageFilterEx(ipc, kMsgInstallStoreApp, plat::MSGFLT_ALLOW);
}

}  // namespace

UIIpcNode* GetUIIpcNode() {
  static UIIpcNode node;
  return &node;
}

std::vector<IpcRoute> RoutesOfCode(plat::ULONG_PTR code) {
  const auto c = static_cast<plat::UINT>(code);
  // The switch tests the full-width code, not the 32-bit c: where ULONG_PTR has 64 bits,
  // 0x100000001 does not match a case for 1, although c would be 1.
  switch (code) {
    case kMsgDevicePresent:
    case kMsgDeviceGone: {
      const plat::UINT posted = c == kMsgDevicePresent ? kMsgFrameDevicePresent : kMsgFrameDeviceGone;
      // The app manager's route has EmptyBlock, so it gets a zero-length block to free, while the
      // frame gets a bare message.
      return {{T::MainFrame, posted, IpcRoute::None, false}, {T::AppManager, posted, IpcRoute::EmptyBlock, false}};
    }
    case kMsgDeviceChanged:
      return {{T::MainFrame, kMsgFrameDeviceChanged, IpcRoute::None, false}};
    case kMsgUiAdbState: return {Copy(T::Wizard, c)};
    case kMsgConnected: return {Copy(T::MainFrame, c)};
    case kMsgDeviceProps:
    case kMsgScreenshot:
    case kMsgStorage:
      return {Copy(T::HomePage, c)};
    case kMsgAndroidVersion: return {Copy(T::AppManager, c)};
    case kMsgStartMarketApp: return {{T::AppManager, c, IpcRoute::None, false}};
    case kMsgExportFiles:
    case kMsgImportFiles:
    case kMsgTransferProgress:
      return {Copy(T::FileMgrDialog, c, true)};
    case kMsgMediaList:
    case kMsgMediaThumbs:
    case kMsgExportPictures:
    case kMsgAppList:
    case kMsgAppListFragment:
    case kMsgTopApps:
      return {Copy(T::AppManager, c, true)};
    case kMsgDeleteFiles: return {Copy(T::DeleteDialog, c, true)};
    case kMsgDownloadProgress:
    case kMsgTaskDownloaded:
    case kMsgTaskNoDevice:
    case kMsgTaskDownloadBegins:
    case kMsgHistoryTasksAccepted:
    case kMsgHistoryTasksDeclined:
    case kMsgTaskInstallBegins:
    case kMsgUiInstallFailed:
    case kMsgTaskAdded:
      return {Copy(T::DownloadThread, c)};
    case kMsgTaskDownloadError:
    case kMsgUiInstallSucceeded:
    case kMsgUpdateSucceeded:
    case kMsgUpdateFailed:
    case kMsgTaskCancelled:
      // Two routes mean two separate copies, so each receiver can free its own.
      return {Copy(T::AppManager, c), Copy(T::DownloadThread, c)};
    case kMsgUiUninstallSucceeded:
    case kMsgUiUninstallFailed:
      return {Copy(T::AppManager, c)};
    default: return {};
  }
}

// Answers from the routing table itself, so the receiver's rule for freeing cannot drift from what
// is posted.
bool RouterPostsBlock(IpcTarget target, plat::UINT message) {
  // Every code the table knows is below 0x8600; the posted number equals it or is 0x140x.
  for (plat::UINT code : {0u, 1u, 2u}) {
    // Some routes post a number other than their code, so a lookup by message alone would miss
    // them; codes 0 to 2 are therefore tried in full.
    for (const IpcRoute& route : RoutesOfCode(code)) {
      if (route.target == target && route.posted == message && route.payload != IpcRoute::None) return true;
    }
  }
  if (message < 3) return false;
  for (const IpcRoute& route : RoutesOfCode(message)) {
    if (route.target == target && route.posted == message && route.payload != IpcRoute::None) return true;
  }
  return false;
}

// A zero length still allocates, so the receiver gets a pointer it can delete[]. The block passes
// to PostObject, and source stays the caller's.
void PostCopyToWindow(plat::DWORD length, plat::HWND target, plat::UINT message, const void* source) {
  auto block = std::make_unique<unsigned char[]>(length);
  if (length > 0 && source) std::memcpy(block.get(), source, length);
  plat::PostObject(target, message, length, std::move(block));
}

void PostCopyToThread(plat::DWORD length, plat::DWORD thread_id, plat::UINT message,
                      const void* source) {
  auto block = std::make_unique<unsigned char[]>(length);
  if (length > 0 && source) std::memcpy(block.get(), source, length);
  plat::PostThreadObject(thread_id, message, length, std::move(block));
}

// The result is 1 on every path and does not tell whether a notice was posted. The bytes 00 00 00
// 02 read as reason 2 and post lParam 1; reason 1 posts lParam 0, and other reasons post nothing.
int ShowAgentRefusedNotice(const unsigned char* copy, plat::DWORD length) {
  const plat::HWND frame = MainFrame();
  if (!frame) return 1;
  if (plat::FindWindow(kMalwareDialogClass, kMainFrameTitle)) return 1;
  if (!copy || length < 4) return 1;
  const std::uint32_t reason = ReadUInt32BE(copy);
  if (reason == 1) plat::PostMessage(frame, kMsgAgentRefusedNotice, 0, 0);
  if (reason == 2) plat::PostMessage(frame, kMsgAgentRefusedNotice, 0, 1);
  return 1;
}

plat::LRESULT UIIpcWndProc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam,
                           plat::LPARAM lparam) {
  if (message == plat::WM_COPYDATA) {
    const auto* data = reinterpret_cast<const plat::COPYDATASTRUCT*>(lparam);
    if (!data) return 0;
    // The sender's bytes only when both a length and data came; else an empty payload.
    const plat::DWORD length = data->lpData ? data->cbData : 0;
    std::unique_ptr<unsigned char[]> copy;
    if (length > 0) {
      // One zeroed byte beyond the payload ends it as a text in this copy; the posted blocks hold
      // exactly length bytes, without that terminator.
      copy.reset(new unsigned char[length + 1]());
      std::memcpy(copy.get(), data->lpData, length);
    }
    // RoutesOfCode has no entry for this code, so it must be handled before the lookup.
    if (data->dwData == kMsgAgentInstallRefused) {
      ShowAgentRefusedNotice(copy.get(), length);
      return 0;
    }
    for (const IpcRoute& route : RoutesOfCode(data->dwData)) {
      if (route.target == T::DownloadThread) {
        PostCopyToThread(length, GetUIIpcNode()->download_thread_id, route.posted, copy.get());
        continue;
      }
      const plat::HWND target = WindowOf(route.target);
      if (route.payload == IpcRoute::None) {
        if (target) plat::PostMessage(target, route.posted, 0, 0);
      } else if (route.payload == IpcRoute::EmptyBlock) {
        PostCopyToWindow(0, target, route.posted, nullptr);
      } else {
        PostCopyToWindow(length, target, route.posted, copy.get());
      }
    }
    return 0;
  }
  if (message == plat::WM_CLOSE || message == plat::WM_DESTROY) {
    plat::PostQuitMessage(0);
    return 0;
  }
  if (IsBareForwarded(message)) return ForwardBare(message);
  return plat::DefWindowProc(hwnd, message, wparam, lparam);
}

int CreateUIIpcWindow(UIIpcNode* node) {
  plat::WNDCLASS window_class;
  window_class.lpfnWndProc = &UIIpcWndProc;
  window_class.lpszClassName = kUiWndClass;
  // An already registered class counts as success, so the function can run again in the same
  // process.
  if (!plat::RegisterClass(&window_class) &&
      plat::GetLastError() != static_cast<plat::DWORD>(plat::ERROR_CLASS_ALREADY_EXISTS)) {
    return 0;
  }
  for (int attempt = 0; attempt < kCreateAttempts && !node->ipc_window; ++attempt) {
    node->ipc_window = plat::CreateWindowEx(0, kUiWndClass, kUiWndTitle, plat::WS_OVERLAPPEDWINDOW,
                                            plat::CW_USEDEFAULT, plat::CW_USEDEFAULT, plat::CW_USEDEFAULT,
                                            plat::CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    plat::Sleep(node->ipc_window ? 0 : 20);
  }
  if (!node->ipc_window) return 0;
  CUtilityFuncs::AllowCopyDataMessage();
  AcceptBareMessages(node->ipc_window);
  return 1;
}

int PumpUIIpcMessages() {
  // The loop ends on WM_QUIT, which the window procedure posts on WM_CLOSE or WM_DESTROY, and also
  // on a GetMessage error, which is negative.
  plat::MSG msg;
  while (plat::GetMessage(&msg, nullptr, 0, 0) > 0) plat::DispatchMessage(&msg);
  return 1;
}

plat::DWORD UIIOThreadProc(void*) {
  plat::CoInitialize(nullptr);
  UIIpcNode* node = GetUIIpcNode();
  // The window must be created on this thread: its messages arrive in the queue of the thread that
  // made it, which the pump below reads.
  CreateUIIpcWindow(node);
  PumpUIIpcMessages();
  // Destroyed with its thread, so no later send waits on a thread that is gone.
  if (const plat::HWND hwnd = node->ipc_window.exchange(nullptr)) plat::DestroyWindow(hwnd);
  plat::CoUninitialize();
  return 0;
}
