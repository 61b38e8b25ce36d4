// Tests of the IPC window's routes by message code.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/base/byte_order.h"
#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "shell/frame/device_event_wnd_list.h"
#include "shell/shell_defs.h"
#include "shell/frame/ui_ipc_window.h"

namespace {

// What a receiver got: who, the message, wParam, the block's address and bytes.
struct Received {
  // The receiving window's title, or "download" for the thread that has no window.
  std::wstring who;
  plat::UINT message;
  // For a block message this is the byte count, so it bounds the read of lparam.
  plat::WPARAM wparam;
  // Kept only as a number once Record has freed the block: compare it, never dereference it.
  plat::LPARAM lparam;
  std::string bytes;
};

// Guards g_received, because windows record on the test thread while the download thread records
// on its own.
std::mutex g_mutex;
std::vector<Received> g_received;

// With block set, lparam must point to a new[] array of wparam bytes. The bytes are copied out
// first and the array is then freed, so each block may be recorded just once. Without block,
// lparam is kept as a plain value, whatever it holds.
void Record(const std::wstring& who, plat::UINT message, plat::WPARAM wparam, plat::LPARAM lparam,
            bool block) {
  Received r{who, message, wparam, lparam, {}};
  // A zero lparam means no block came, and bytes stays empty. A zero-length block also leaves
  // bytes empty, so only lparam tells the two apart.
  if (block && lparam) {
    auto* bytes = reinterpret_cast<unsigned char*>(lparam);
    r.bytes.assign(reinterpret_cast<char*>(bytes), wparam);
    delete[] bytes;  // the receiver owns the copy
  }
  std::lock_guard lock(g_mutex);
  g_received.push_back(r);
}

// Empties the list and returns what it held under one lock, so a message recorded meanwhile lands
// either in this result or in the next one.
std::vector<Received> Take() {
  std::lock_guard lock(g_mutex);
  return std::exchange(g_received, {});
}

// Titles identify the receivers in these tests. A title that matches none of the comparisons
// counts as the delete dialog.
IpcTarget TargetOf(const std::wstring& title) {
  if (title == kMainFrameTitle) return IpcTarget::MainFrame;
  if (title == kAppManagerTitle) return IpcTarget::AppManager;
  if (title == kHomePageTitle) return IpcTarget::HomePage;
  if (title == kWizardTitle) return IpcTarget::Wizard;
  if (title == kFileMgrDialogTitle) return IpcTarget::FileMgrDialog;
  return IpcTarget::DeleteDialog;
}

// Records messages from WM_USER up to, but not including, 0xC000, where registered window messages
// begin; the rest get default handling. RouterPostsBlock decides whether lparam is an owned block
// for this target and message. Without that check Record would free a plain number as if it were a
// pointer.
plat::LRESULT ReceiverProc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam, plat::LPARAM lparam) {
  if (message >= plat::WM_USER && message < 0xC000) {
    wchar_t title[64] = {};
    plat::GetWindowText(hwnd, title, 64);
    Record(title, message, wparam, lparam, RouterPostsBlock(TargetOf(title), message));
    return 0;
  }
  return plat::DefWindowProc(hwnd, message, wparam, lparam);
}

// Thread messages carry no window, so no window procedure would see them and they are recorded
// straight from the loop. Everything posted here is taken as a block. WM_QUIT makes GetMessage
// return 0 and ends the thread.
plat::DWORD DownloadThreadProc(void*) {
  plat::MSG msg;
  while (plat::GetMessage(&msg, nullptr, 0, 0) > 0) {
    Record(L"download", msg.message, msg.wParam, msg.lParam, true);
  }
  return 0;
}

// The window belongs to the calling thread, so messages posted to it wait until that thread pumps.
// A null parent makes a top-level window, any other parent a child.
plat::HWND MakeWindow(const wchar_t* class_name, const wchar_t* title, plat::HWND parent) {
  plat::WNDCLASS window_class;
  window_class.lpfnWndProc = ReceiverProc;
  window_class.lpszClassName = class_name;
  // Ours, whatever another test of this binary registered under the name.
  plat::UnregisterClass(class_name, nullptr);
  plat::RegisterClass(&window_class);
  return plat::CreateWindowEx(0, class_name, title, parent ? plat::WS_CHILD : 0, 0, 0, 10, 10, parent,
                              nullptr, nullptr, nullptr);
}

// The IPC window on its own thread, a main frame with three pages, the download-task thread.
class IpcRouterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Drops anything recorded earlier, so a test counts only its own deliveries.
    Take();
    plat::UnregisterClass(kUiWndClass, nullptr);  // see MakeWindow
    frame_ = MakeWindow(kMainFrameClass, kMainFrameTitle, nullptr);
    MakeWindow(kAppManagerClass, kAppManagerTitle, frame_);
    MakeWindow(kHomePageClass, kHomePageTitle, frame_);
    MakeWindow(kWizardClass, kWizardTitle, frame_);
    download_ = plat::CreateThread(&DownloadThreadProc, nullptr, &download_id_);
    // Set before the IPC thread starts, so the router finds the download thread from its first
    // message on.
    GetUIIpcNode()->download_thread_id = download_id_;
    ipc_thread_ = plat::CreateThread(&UIIOThreadProc, nullptr, &ipc_thread_id_);
    // The IPC thread creates its window in its own time; this polls for about a second, 500 rounds
    // of 2 ms.
    for (int i = 0; i < 500 && !GetUIIpcNode()->ipc_window; ++i) plat::Sleep(2);
    ipc_ = GetUIIpcNode()->ipc_window;
    ASSERT_NE(ipc_, nullptr);
  }
  void TearDown() override {
    // The order matters: the IPC thread ends first, so nothing is routed any more when the
    // download thread is told to quit and the windows go. The wait below returns only once
    // WM_CLOSE has ended that thread.
    plat::SendMessage(ipc_, plat::WM_CLOSE, 0, 0);
    plat::WaitForSingleObject(ipc_thread_, plat::INFINITE);
    plat::CloseHandle(ipc_thread_);
    plat::PostThreadMessage(download_id_, plat::WM_QUIT, 0, 0);
    plat::WaitForSingleObject(download_, plat::INFINITE);
    plat::CloseHandle(download_);
    GetUIIpcNode()->download_thread_id = 0;
    // Destroying the frame destroys its three child pages too. A class can't be unregistered while
    // a window of it exists, so this comes before the loop below.
    plat::DestroyWindow(frame_);
    Pump();
    Take();
    for (const wchar_t* name : {kMainFrameClass, kAppManagerClass, kHomePageClass, kWizardClass,
                                kMalwareDialogClass, kUiWndClass}) {
      plat::UnregisterClass(name, nullptr);
    }
  }

  // SendMessage returns only after the IPC window has handled the message, so data and bytes need
  // to live no longer than this call. The const_cast is there because lpData is not a const
  // pointer.
  plat::LRESULT Send(plat::ULONG_PTR code, const void* bytes, plat::DWORD length) {
    plat::COPYDATASTRUCT data;
    data.dwData = code;
    data.cbData = length;
    data.lpData = const_cast<void*>(bytes);
    return plat::SendMessage(ipc_, plat::WM_COPYDATA, 0, reinterpret_cast<plat::LPARAM>(&data));
  }

  // Runs the test thread's windows until count messages arrived (bounded).
  std::vector<Received> Await(size_t count) {
    // Generous for a loaded machine: only a missing delivery waits this long.
    std::vector<Received> got;
    // The unsigned difference below stays right even when the tick counter wraps during the wait.
    const plat::DWORD start = plat::GetTickCount();
    while (plat::GetTickCount() - start < 10000) {
      Pump();
      for (auto& r : Take()) got.push_back(r);
      // With a count of 0 this leaves after the first pass, so a test that expects silence waits
      // only for the short pause below.
      if (got.size() >= count) break;
      plat::Sleep(2);
    }
    // Nothing more comes.
    plat::Sleep(20);
    // The second round picks up surplus deliveries, so a caller that checks the exact size also
    // notices duplicates.
    Pump();
    for (auto& r : Take()) got.push_back(r);
    return got;
  }

  // Handles only the calling thread's queue, and returns as soon as it is empty.
  static void Pump() {
    plat::MSG msg;
    while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE)) plat::DispatchMessage(&msg);
  }

  plat::HWND frame_ = nullptr;
  plat::HWND ipc_ = nullptr;
  plat::HANDLE download_ = nullptr;
  plat::DWORD download_id_ = 0;
  plat::HANDLE ipc_thread_ = nullptr;
  plat::DWORD ipc_thread_id_ = 0;
};

// The fixture creates the frame, three pages and the download thread but no dialogs, so codes
// meant for a dialog must arrive nowhere. Code 0x8504, for example, must give two records, one
// from the app manager and one from the download thread, each with the 12 payload bytes.
TEST_F(IpcRouterTest, EachTargetGetsItsOwnCopyAndMissingTargetsDropIt) {
  const std::string payload = "tagged bytes";
  struct Case {
    plat::ULONG_PTR code;
    std::vector<std::pair<std::wstring, plat::UINT>> expected;  // receiver, message
    std::string bytes;                                           // of every block
  };
  const Case cases[] = {
      {0, {{kMainFrameTitle, 0x1401}, {kAppManagerTitle, 0x1401}}, ""},
      {1, {{kMainFrameTitle, 0x1402}, {kAppManagerTitle, 0x1402}}, ""},
      {2, {{kMainFrameTitle, 0x1403}}, ""},
      {9217, {{kMainFrameTitle, 9217}}, payload},
      {5125, {{kWizardTitle, 5125}}, payload},
      {0x7402, {{kHomePageTitle, 0x7402}}, payload},
      {0x740B, {{kAppManagerTitle, 0x740B}}, ""},
      {0x8504, {{kAppManagerTitle, 0x8504}, {L"download", 0x8504}}, payload},
      {0x8420, {{L"download", 0x8420}}, payload},
      {0x7C01, {}, payload},  // no file-manager dialog
      {0x7C05, {}, payload},  // no delete dialog
      {0x9999, {}, payload},
  };
  for (const Case& c : cases) {
    Send(c.code, payload.data(), static_cast<plat::DWORD>(payload.size()));
    const auto got = Await(c.expected.size());
    // Fatal on a mismatch, because the loop below uses one index for both lists.
    ASSERT_EQ(got.size(), c.expected.size()) << c.code;
    for (size_t i = 0; i < got.size(); ++i) {
      // Searches instead of comparing by position: the download thread records independently of
      // the test thread, so the order of the two can vary.
      const bool found = std::any_of(got.begin(), got.end(), [&](const Received& r) {
        return r.who == c.expected[i].first && r.message == c.expected[i].second;
      });
      EXPECT_TRUE(found) << c.code << " to " << std::string(c.expected[i].first.begin(), c.expected[i].first.end());
      EXPECT_EQ(got[i].bytes, c.code <= 2 || c.code == 0x740B ? "" : c.bytes) << c.code;
    }
    if (c.code == 0x8504) {
      EXPECT_NE(got[0].lparam, got[1].lparam);  // two copies
    }
    if (c.code == 0) {
      const auto frame = std::find_if(got.begin(), got.end(), [](const Received& r) { return r.who == kMainFrameTitle; });
      const auto manager = std::find_if(got.begin(), got.end(), [](const Received& r) { return r.who == kAppManagerTitle; });
      EXPECT_EQ(frame->lparam, 0);
      EXPECT_NE(manager->lparam, 0);  // a zero-length block, freed by the receiver
    }
  }
}

// A claimed length of 64 with a null pointer must arrive as wparam 0, since a receiver would
// otherwise read 64 bytes that were never there. The block itself is still non-null.
TEST_F(IpcRouterTest, PayloadsWithoutBytesArriveAsEmptyBlocks) {
  EXPECT_EQ(Send(9217, nullptr, 0), 0);
  EXPECT_EQ(Send(9217, nullptr, 64), 0);  // a length but no data
  const auto got = Await(2);
  ASSERT_EQ(got.size(), 2u);
  for (const Received& r : got) {
    EXPECT_EQ(r.wparam, 0u);
    EXPECT_NE(r.lparam, 0);
  }
  // A WM_COPYDATA without any structure must also be answered with 0.
  EXPECT_EQ(plat::SendMessage(ipc_, plat::WM_COPYDATA, 0, 0), 0);
}

// The payload is a four-byte big-endian reason. Reason 1 gives a notice with lParam 0, reason 2
// one with lParam 1, and reason 3 none. A notice window that is already open suppresses the
// request.
TEST_F(IpcRouterTest, AgentRefusalBecomesOneNoticeRequest) {
  unsigned char reason[4];
  const struct {
    std::uint32_t reason;
    bool notice_open;
    int expected;  // -1: nothing; else the lParam of 17410
  } cases[] = {{1, false, 0}, {2, false, 1}, {3, false, -1}, {2, true, -1}};
  for (const auto& c : cases) {
    // It bears the main frame's title, so a message sent to it by mistake would be recorded too
    // and break the expected silence.
    plat::HWND notice = c.notice_open ? MakeWindow(kMalwareDialogClass, kMainFrameTitle, nullptr) : nullptr;
    WriteUInt32BE(reason, c.reason);
    Send(kMsgAgentInstallRefused, reason, 4);
    const auto got = Await(c.expected < 0 ? 0 : 1);
    if (c.expected < 0) {
      EXPECT_TRUE(got.empty()) << c.reason;
    } else {
      ASSERT_EQ(got.size(), 1u);
      EXPECT_EQ(got[0].message, kMsgAgentRefusedNotice);
      EXPECT_EQ(got[0].lparam, c.expected);
    }
    if (notice) plat::DestroyWindow(notice);
  }
  // The buffer still holds reason 2 and the notice window is gone, so only the length of 3 can
  // keep the request from being made.
  Send(kMsgAgentInstallRefused, reason, 3);  // too short
  EXPECT_TRUE(Await(0).empty());
}

// These messages carry no payload. Both windows live on the test thread and share its queue, so
// here the order is checked too: 0x2403 must reach the frame before the wizard.
TEST_F(IpcRouterTest, BareMessagesGoToTheFrameAndTheWizard) {
  const struct {
    plat::UINT message;
    std::vector<std::wstring> to;
  } cases[] = {{0x2402, {kMainFrameTitle}},
               {0x2403, {kMainFrameTitle, kWizardTitle}},
               {0x2406, {kMainFrameTitle}},
               {0x2404, {kWizardTitle}},
               {0x240A, {kWizardTitle}},
               {0x2405, {}},
               {0x2407, {}}};
  for (const auto& c : cases) {
    plat::SendMessage(ipc_, c.message, 0, 0);
    const auto got = Await(c.to.size());
    ASSERT_EQ(got.size(), c.to.size()) << c.message;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].who, c.to[i]) << c.message;
  }
}

// What the services program sends the GUI that the router drops on purpose, and why.
struct Dropped {
  std::uint32_t code;
  // Printed when the code is not listed exactly once among the services' codes.
  const char* why;
};
constexpr Dropped kDroppedCopyData[] = {
    {kMsgInstallApp, "its result comes as the install events"},
    {kMsgUninstallApp, "its result comes as the uninstall events"},
    {kMsgInstallStoreApp, "the frame takes the plain message of that number"},
    {kMsgAdbNoop1, "no page waits for it"},
    {kMsgAdbNoop2, "no page waits for it"},
    {kMsgAdbNoop3, "no page waits for it"},
    {kMsgAdbNoop4, "no page waits for it"},
    {kMsgRestoreAdb, "no page waits for it"},
    {kMsgCancelTransfer, "the transfer dialog closes without waiting"},
    {kMsgAgentInstallRefused, "the IPC window shows that notice itself"},
};
// What the GUI sends its own IPC window.
constexpr std::uint32_t kOwnCopyData[] = {kMsgHistoryTasksAccepted, kMsgHistoryTasksDeclined};

bool IsDropped(std::uint32_t code) {
  return std::any_of(std::begin(kDroppedCopyData), std::end(kDroppedCopyData),
                     [code](const Dropped& d) { return d.code == code; });
}

// Checks the routing table alone, without windows or threads, in three passes: each service code
// is either routed or listed as dropped, each routed code is known, and each dropped code is still
// one the services send.
TEST(IpcRouterTableTest, EveryCodeOfTheServicesIsRoutedOrDroppedOnPurpose) {
  for (const std::uint32_t code : kCopyDataCodesToGui) {
    // Passes when exactly one of the two holds. A code with no routes that isn't listed as dropped
    // gives true on both sides and fails, as does a dropped code that has gained a route.
    EXPECT_NE(RoutesOfCode(code).empty(), !IsDropped(code)) << "code 0x" << std::hex << code;
  }
  // And the router takes nothing else (a typo in its table shows here).
  for (plat::ULONG_PTR code = 0; code <= 0xFFFF; ++code) {
    if (RoutesOfCode(code).empty()) continue;
    // The sum must be exactly 1, so a code entered twice, or present in both lists, fails as well
    // as an unknown one.
    const bool known = std::count(std::begin(kCopyDataCodesToGui), std::end(kCopyDataCodesToGui), code) +
                           std::count(std::begin(kOwnCopyData), std::end(kOwnCopyData), code) == 1;
    EXPECT_TRUE(known) << "code 0x" << std::hex << code;
  }
  for (const Dropped& d : kDroppedCopyData) {
    EXPECT_EQ(std::count(std::begin(kCopyDataCodesToGui), std::end(kCopyDataCodesToGui), d.code), 1)
        << d.why;
  }
}

TEST_F(IpcRouterTest, EveryPlainMessageOfTheServicesReachesAWindow) {
  for (const std::uint32_t message : kPlainMessagesToGui) {
    plat::SendMessage(ipc_, message, 0, 0);
    // One delivery is enough. Await also drains a second receiver's copy, so it can't be mistaken
    // for the next message's delivery.
    EXPECT_FALSE(Await(1).empty()) << "message 0x" << std::hex << message;
  }
}

// The device event window list.
std::atomic<int> g_events{0};
// Adds wparam times the number lparam points to, so the total shows how many windows were reached:
// wparam 3 and a task of 10 add 30 for each window.
plat::LRESULT EventProc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam, plat::LPARAM lparam) {
  if (message == WM_APPTASK_EVENT) {
    g_events += static_cast<int>(wparam) * static_cast<int>(*reinterpret_cast<plat::INT64*>(lparam));
    return 0;
  }
  return plat::DefWindowProc(hwnd, message, wparam, lparam);
}

TEST(DeviceEventWndListTest, ListsEachLiveWindowOnceAndSkipsDeadOnes) {
  plat::WNDCLASS window_class;
  window_class.lpfnWndProc = EventProc;
  window_class.lpszClassName = L"EventListTest";
  plat::RegisterClass(&window_class);
  const auto make = [] {
    return plat::CreateWindowEx(0, L"EventListTest", L"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  };
  CDeviceEventWndList* list = CDeviceEventWndList::GetInstance();
  plat::INT64 task = 10;
  // g_events is read right after each Broadcast without pumping, so the list must deliver before
  // it returns.
  list->Broadcast(1, &task);  // nobody listed
  EXPECT_EQ(g_events, 0);
  const plat::HWND first = make();
  const plat::HWND second = make();
  const plat::HWND dead = make();
  // Destroyed before it is added, so Add gets a handle that no longer names a window.
  plat::DestroyWindow(dead);
  list->Add(first);
  list->Add(first);
  list->Add(nullptr);
  list->Add(dead);
  list->Add(second);
  // Two live windows give 2 x 3 x 10 = 60; a first window listed twice would make it 90.
  list->Broadcast(3, &task);
  EXPECT_EQ(g_events, 60);  // two windows, once each
  // Destroyed without being taken off the list, so the next broadcast must skip it and add only 1
  // x 10 for the second window.
  plat::DestroyWindow(first);
  list->Broadcast(1, &task);
  EXPECT_EQ(g_events, 70);
  plat::DestroyWindow(second);
}

}  // namespace
