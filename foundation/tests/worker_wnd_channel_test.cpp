// Tests of the channel to the worker window and the IPC window.
#include "foundation/ipc/worker_wnd_channel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/ipc/message_codes.h"
#include "foundation/ipc/tagged_msg.h"
#include "foundation/tests/support/test_env.h"

using namespace plat;

namespace {

// Exercises CWorkerWndChannel between two processes: the test owns the window of one side and a
// channel_peer program plays the other. A test creates its LocalWindow, starts the peer, sends
// through the channel and then pumps messages until the peer's echo arrives. LocalWindowProc
// stores the echoes in g_received, which the tests read by index. Other tests have no local window
// and judge the sender's return value alone: failure without a receiver, giving up on a slow one,
// and finding a restarted one.
constexpr DWORD kQuitCode = 0x7FFF;  // ends channel_peer

struct Received {
  DWORD code = 0;
  std::string tag40;
};
// Shared by the window procedure and the tests without a lock, since the window is created and its
// messages are dispatched on the test thread.
std::vector<Received> g_received;

LRESULT LocalWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    // WM_COPYDATA data is valid just while the message is handled, so the text is copied out here
    // and the pointer is not kept.
    CTaggedMsgParser parser(data->lpData, data->cbData);
    g_received.push_back({static_cast<DWORD>(data->dwData),
                          CTaggedMsgParser::GetFieldString(&parser, kTagJson)});
    return 1;
  }
  return DefWindowProc(hwnd, message, wparam, lparam);
}

// This process's end of the channel: the window of one side, on the test thread.
class LocalWindow {
 public:
  LocalWindow(const wchar_t* class_name, const wchar_t* title) {
    WNDCLASS window_class;
    window_class.lpfnWndProc = LocalWindowProc;
    window_class.lpszClassName = class_name;
    RegisterClass(&window_class);  // fails harmlessly when an earlier test registered it
    hwnd_ = CreateWindowEx(0, class_name, title, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    // Drops replies left by an earlier test, so indexes and counts start from zero for each
    // window.
    g_received.clear();
  }
  ~LocalWindow() { DestroyWindow(hwnd_); }
  HWND hwnd() const { return hwnd_; }

 private:
  HWND hwnd_ = nullptr;
};

// Handles this thread's messages (incoming sends included) until a reply arrived.
bool WaitForReply(size_t count) {
  // The deadline keeps a lost reply from hanging the test run; the caller then sees false after
  // about ten seconds.
  const UINT64 deadline = GetTickCount64() + 10000;
  while (g_received.size() < count && GetTickCount64() < deadline) {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    // A short pause between polls keeps the loop from spinning while the peer works.
    Sleep(5);
  }
  // The count is a total since the LocalWindow was made, not the number of new replies: a test's
  // second exchange waits for 2.
  return g_received.size() >= count;
}

std::unique_ptr<RunningProgram> StartPeer(const std::string& role, const std::string& mode,
                                          int token) {
  auto peer = std::make_unique<RunningProgram>(TestProgramPath("channel_peer"),
                                               std::vector<std::string>{role, mode, std::to_string(token)});
  // Waiting for this line keeps a test from sending before the peer has reported itself ready.
  EXPECT_EQ(peer->ReadLine(), "ready");
  return peer;
}

class WorkerWndChannelTest : public ::testing::Test {
 protected:
  // The channel is a single shared instance, so a timeout shortened by one test would carry over
  // to the next. It is put back before and after each test.
  void SetUp() override { channel_->SetSendTimeout(CWorkerWndChannel::kSendTimeoutMs); }
  void TearDown() override { channel_->SetSendTimeout(CWorkerWndChannel::kSendTimeoutMs); }

  ScopedUserFolders env_;
  CWorkerWndChannel* channel_ = CWorkerWndChannel::GetInstance();
};

// A request as the GUI builds it: the command and a JSON text.
struct Request {
  Request(std::uint16_t command, const std::string& json) {
    message.Begin(command);
    message.AddText(kTagJson, json);
  }
  DWORD Size() const { return message.Size(); }
  const unsigned char* Data() const { return message.Data(); }

  // Owns the bytes that Data() points to, so a Request must outlive the send that uses it.
  CTaggedMsgBuilder message;
};

}  // namespace

TEST_F(WorkerWndChannelTest, EverySenderFailsWithoutItsWindow) {
  const char payload[] = "x";
  EXPECT_EQ(channel_->SendCopyDataToWorker(1, 0x7402, payload), E_FAIL);
  EXPECT_EQ(channel_->SendCopyDataToWorkerTimeout(1, 0x7402, payload), E_FAIL);
  EXPECT_EQ(channel_->SendCopyDataToUI(1, 0x7402, payload), E_FAIL);
  EXPECT_EQ(channel_->SendMessageToUI(kMsgUiDriverInstalled), E_FAIL);
  EXPECT_EQ(channel_->PostMessageToUI(kMsgUiDriverInstalled), E_FAIL);
}

TEST_F(WorkerWndChannelTest, GuiSideTalksToTheWorkerWindowOfAnotherProcess) {
  LocalWindow ui(kUiWndClass, kUiWndTitle);
  auto peer = StartPeer("worker", "echo", 11);

  Request request(0x7C01, "{\"a\":1}");
  // The timed sender gives 1 here and not the peer's token 11, which the blocking sender returns
  // below.
  EXPECT_EQ(channel_->SendCopyDataToWorkerTimeout(request.Size(), 0x7C01, request.Data()), 1);
  ASSERT_TRUE(WaitForReply(1));
  EXPECT_EQ(g_received[0].code, 0x7C01u);
  // The peer echoes the text with the byte count it received, which must equal the size of the
  // whole built message and not that of the JSON alone.
  EXPECT_EQ(g_received[0].tag40, "echo:{\"a\":1}|cb=" + std::to_string(request.Size()) + "|null=0");

  // The blocking sender returns the receiver's own result.
  Request media(0x7C07, "media");
  EXPECT_EQ(channel_->SendCopyDataToWorker(media.Size(), 0x7C07, media.Data()), 11);
  ASSERT_TRUE(WaitForReply(2));
  EXPECT_EQ(g_received[1].code, 0x7C07u);

  // A payload of length 0 arrives as an empty one.
  EXPECT_NE(channel_->SendCopyDataToWorkerTimeout(0, kMsgRescanUsb, "ignored"), 0);
  ASSERT_TRUE(WaitForReply(3));
  // The length decides, not the pointer: "ignored" is passed with size 0 and the peer sees no data
  // at all.
  EXPECT_EQ(g_received[2].tag40, "echo:|cb=0|null=1");
}

TEST_F(WorkerWndChannelTest, WorkerSideTalksToTheGuiWindowOfAnotherProcess) {
  LocalWindow worker(kWorkerWndClass, kWorkerWndTitle);
  auto peer = StartPeer("ui", "echo", 12);

  Request event(0x8501, "task");
  EXPECT_NE(channel_->SendCopyDataToUI(event.Size(), 0x8501, event.Data()), 0);
  ASSERT_TRUE(WaitForReply(1));
  EXPECT_EQ(g_received[0].code, 0x8501u);
  EXPECT_EQ(g_received[0].tag40, "echo:task|cb=" + std::to_string(event.Size()) + "|null=0");

  EXPECT_NE(channel_->SendMessageToUI(kMsgUiDriverInstalled), 0);
  EXPECT_EQ(channel_->PostMessageToUI(kMsgUiDriverInstalled), TRUE);
}

TEST_F(WorkerWndChannelTest, TimeOutSendersGiveUpOnAReceiverThatDoesNotAnswer) {
  auto worker = StartPeer("worker", "hang:3000", 13);
  auto ui = StartPeer("ui", "hang:3000", 14);
  // 200 ms is far below the peers' 3000 ms hang, so each send runs out of time. That gives 0,
  // distinct from the E_FAIL of a window that does not exist.
  channel_->SetSendTimeout(200);
  Request request(0x7402, "slow");
  EXPECT_EQ(channel_->SendCopyDataToWorkerTimeout(request.Size(), 0x7402, request.Data()), 0);
  EXPECT_EQ(channel_->SendCopyDataToUI(request.Size(), 0x8501, request.Data()), 0);
  EXPECT_EQ(channel_->SendMessageToUI(kMsgUiDriverInstalled), 0);
}

// The blocking sender returns the receiver's result, which tells the peers apart.
TEST_F(WorkerWndChannelTest, AReceiverThatStartsAgainIsFoundAgain) {
  auto first = StartPeer("worker", "echo", 21);
  EXPECT_EQ(channel_->SendCopyDataToWorker(0, kMsgRescanUsb, nullptr), 21);
  // The peer still answers the quit message with its token before it ends. Waiting for its exit
  // makes sure the window is gone before the next send expects E_FAIL.
  EXPECT_EQ(channel_->SendCopyDataToWorker(0, kQuitCode, nullptr), 21);
  EXPECT_EQ(first->Wait(), 0);
  EXPECT_EQ(channel_->SendCopyDataToWorkerTimeout(0, kMsgRescanUsb, nullptr), E_FAIL);

  auto second = StartPeer("worker", "echo", 22);
  EXPECT_EQ(channel_->SendCopyDataToWorker(0, kMsgRescanUsb, nullptr), 22);
  // One that was killed leaves a stale name behind; its successor replaces it.
  second->Kill();
  EXPECT_EQ(channel_->SendCopyDataToWorkerTimeout(0, kMsgRescanUsb, nullptr), E_FAIL);
  auto third = StartPeer("worker", "echo", 23);
  // Token 23 shows that the message reached the third peer and not a remembered window of an
  // earlier one.
  EXPECT_EQ(channel_->SendCopyDataToWorker(0, kMsgRescanUsb, nullptr), 23);
}
