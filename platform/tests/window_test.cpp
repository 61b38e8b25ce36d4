// Tests of windows, their messages and timers.
#include "platform/window/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace plat;

namespace {

// The codes count up from WM_USER, which keeps them apart from the system messages that TestProc
// also handles, such as WM_CREATE and WM_COPYDATA.
constexpr UINT kAdd = WM_USER + 1;        // returns wParam + lParam
constexpr UINT kWhere = WM_USER + 2;      // returns the thread the procedure runs on
constexpr UINT kSendBack = WM_USER + 3;   // sends kAdd to the window in wParam, returns it + 1
constexpr UINT kSlow = WM_USER + 4;       // sleeps wParam ms
constexpr UINT kBlock = WM_USER + 5;      // sets the event in wParam, then waits for the one in lParam

// TestProc runs on whichever thread owns the window, so the log has several writers. TestProc and
// TakeLog both hold this lock while they touch it.
std::mutex g_log_mutex;
std::vector<UINT> g_log;
// Raised on the window's thread and read or reset on the test's thread, hence atomic.
std::atomic<int> g_slow_runs{0};
std::atomic<int> g_copies{0};
// Has no lock of its own. The tests read it after SendMessage has returned, when the procedure has
// already finished writing.
std::string g_copied;

LRESULT TestProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  {
    // The inner braces release the lock before the switch. kSendBack and kBlock wait on other
    // threads, and a window procedure on such a thread would stall on a lock still held here.
    std::lock_guard lock(g_log_mutex);
    g_log.push_back(message);
  }
  switch (message) {
    case WM_NCCREATE:
      // WM_NCCREATE comes before WM_CREATE, so storing the creation parameter here lets the
      // WM_CREATE case read it back.
      SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(
                                                reinterpret_cast<CREATESTRUCT*>(lparam)->lpCreateParams));
      return TRUE;
    case WM_CREATE:
      // A creation parameter of 13 makes the window refuse its own creation; other values, such as
      // 7 or null, let it proceed.
      return GetWindowLongPtr(hwnd, GWLP_USERDATA) == 13 ? -1 : 0;
    case kAdd:
      return static_cast<LRESULT>(wparam) + lparam;
    case kWhere:
      return GetCurrentThreadId();
    case kSendBack:
      // The receiving window answers 40 + 1 = 41, so the first sender gets 42. This works across
      // threads only if the first sender handles incoming sends while it waits.
      return SendMessage(reinterpret_cast<HWND>(wparam), kAdd, 40, 1) + 1;
    case kSlow:
      Sleep(static_cast<DWORD>(wparam));
      // Counted after the sleep, so the number rises when the handler has run through, not when it
      // starts.
      return ++g_slow_runs;
    case kBlock:
      // Signalled before the wait, so a test that sees this event knows the owner thread is inside
      // the handler and takes no further messages.
      SetEvent(reinterpret_cast<HANDLE>(wparam));
      WaitForSingleObject(reinterpret_cast<HANDLE>(lparam), INFINITE);
      return 0;
    case WM_COPYDATA: {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      g_copied.assign(static_cast<const char*>(data->lpData), data->cbData);
      ++g_copies;
      return static_cast<LRESULT>(data->dwData);
    }
    default:
      return DefWindowProc(hwnd, message, wparam, lparam);
  }
}

// The result is ignored on purpose of reuse: registering a name a second time returns 0 and leaves
// the first registration in place, so callers need not keep track.
void RegisterTestClass(const wchar_t* name) {
  WNDCLASS window_class;
  window_class.lpfnWndProc = TestProc;
  window_class.lpszClassName = name;
  RegisterClass(&window_class);
}

// The window belongs to the calling thread, which must then handle its messages and destroy it.
// param arrives in TestProc as lpCreateParams.
HWND MakeWindow(const wchar_t* title, HWND parent = nullptr, void* param = nullptr) {
  RegisterTestClass(L"TestWnd");
  return CreateWindowEx(0, L"TestWnd", title, 0, 0, 0, 1, 1, parent, nullptr, nullptr, param);
}

// A thread that owns one window and runs a message loop until WM_QUIT.
class WindowThread {
 public:
  // Returns after Run has stored hwnd_ and set the event, so hwnd() can be read without a lock.
  // The event has to exist before the thread starts, because Run sets it.
  explicit WindowThread(const wchar_t* title) : title_(title) {
    ready_ = CreateEvent(TRUE, FALSE);
    thread_ = CreateThread(Run, this, &id_);
    WaitForSingleObject(ready_, INFINITE);
  }
  // Run uses this object and its event, so the thread must have ended before the handles are
  // closed and the members go away.
  ~WindowThread() {
    Stop();
    CloseHandle(thread_);
    CloseHandle(ready_);
  }
  // WM_QUIT makes GetMessage return 0, which ends the loop in Run; the wait then covers the
  // destruction of the window too.
  void Stop() {
    PostThreadMessage(id_, WM_QUIT, 0, 0);
    WaitForSingleObject(thread_, INFINITE);
  }
  HWND hwnd() const { return hwnd_; }
  DWORD id() const { return id_; }
  HANDLE thread() const { return thread_; }

 private:
  static DWORD Run(void* self_pointer) {
    auto* self = static_cast<WindowThread*>(self_pointer);
    self->hwnd_ = MakeWindow(self->title_);
    // Set even when the creation failed, so the constructor does not wait forever; hwnd() is null
    // in that case.
    SetEvent(self->ready_);
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
    // Must happen on this thread, since DestroyWindow from another thread fails with
    // ERROR_ACCESS_DENIED.
    DestroyWindow(self->hwnd_);
    return 0;
  }
  const wchar_t* title_;
  HANDLE ready_ = nullptr;
  HANDLE thread_ = nullptr;
  DWORD id_ = 0;
  HWND hwnd_ = nullptr;
};

// Copies out and empties the log under one lock, so a test compares just the messages since its
// previous call.
std::vector<UINT> TakeLog() {
  std::lock_guard lock(g_log_mutex);
  return std::exchange(g_log, {});
}

}  // namespace

TEST(Window, CreateAndDestroySendTheirMessagesInOrder) {
  // Drops what earlier tests left in the log.
  TakeLog();
  HWND hwnd = MakeWindow(L"life", nullptr, reinterpret_cast<void*>(7));
  ASSERT_NE(hwnd, nullptr);
  EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_USERDATA), 7);  // the creation parameter reached it
  HWND child = MakeWindow(L"child", hwnd);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetParent(child), hwnd);
  EXPECT_EQ((TakeLog()), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_NCCREATE, WM_CREATE}));
  EXPECT_TRUE(DestroyWindow(hwnd));
  // Both windows get WM_DESTROY before either gets WM_NCDESTROY; destroying the parent takes the
  // child along.
  EXPECT_EQ((TakeLog()), (std::vector<UINT>{WM_DESTROY, WM_DESTROY, WM_NCDESTROY, WM_NCDESTROY}));
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(DestroyWindow(hwnd));
  EXPECT_EQ(SendMessage(hwnd, kAdd, 1, 2), 0);

  // WM_CREATE answering -1 fails the creation; an unknown class fails at once.
  EXPECT_EQ(MakeWindow(L"refused", nullptr, reinterpret_cast<void*>(13)), nullptr);
  // A refused window has already passed WM_NCCREATE, so it is taken down with the usual two
  // messages before the call returns null.
  EXPECT_EQ((TakeLog()), (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}));
  EXPECT_EQ(CreateWindowEx(0, L"NoSuchClass", L"x", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                           nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
  WNDCLASS again;
  again.lpfnWndProc = TestProc;
  again.lpszClassName = L"TestWnd";
  EXPECT_EQ(RegisterClass(&again), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
}

TEST(Window, FindByClassAndTitle) {
  RegisterTestClass(L"OtherWnd");
  HWND a = MakeWindow(L"alpha");
  HWND b = CreateWindowEx(0, L"OtherWnd", L"beta", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr,
                          nullptr);
  HWND child1 = MakeWindow(L"kid", a);
  HWND child2 = MakeWindow(L"kid", a);
  // A null class or title matches anything. The "kid" windows are children of a, so a top-level
  // search misses them, and "testwnd" misses because the case of the class name counts.
  const struct {
    const wchar_t* class_name;
    const wchar_t* title;
    HWND expected;
  } cases[] = {
      {L"TestWnd", L"alpha", a}, {nullptr, L"beta", b},      {L"OtherWnd", nullptr, b},
      {L"OtherWnd", L"", b},     {L"TestWnd", L"beta", nullptr}, {L"TestWnd", L"kid", nullptr},
      {L"testwnd", L"alpha", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindWindow(c.class_name, c.title), c.expected)
        << (c.class_name ? "class" : "any") << "/" << (c.title ? "title" : "any");
  }
  // The second argument is the child to continue after: null starts at child1, child1 leads to
  // child2, and after child2 nothing is left.
  EXPECT_EQ(FindWindowEx(a, nullptr, L"TestWnd", L"kid"), child1);
  EXPECT_EQ(FindWindowEx(a, child1, L"TestWnd", L"kid"), child2);
  EXPECT_EQ(FindWindowEx(a, child2, L"TestWnd", L"kid"), nullptr);
  EXPECT_EQ(FindWindowEx(b, nullptr, nullptr, nullptr), nullptr);

  ASSERT_TRUE(SetWindowText(a, L"gamma"));
  EXPECT_EQ(FindWindow(L"TestWnd", L"alpha"), nullptr);
  EXPECT_EQ(FindWindow(L"TestWnd", L"gamma"), a);
  wchar_t text[4];
  // Four characters hold three letters and the terminator, so "gamma" is cut to "gam" and 3 is
  // returned, while GetWindowTextLength still reports 5.
  EXPECT_EQ(GetWindowText(a, text, 4), 3);
  EXPECT_EQ(std::wstring(text), L"gam");
  EXPECT_EQ(GetWindowTextLength(a), 5);

  EXPECT_TRUE(SetProp(a, L"THIS", reinterpret_cast<HANDLE>(0x1234)));
  EXPECT_EQ(GetProp(a, L"THIS"), reinterpret_cast<HANDLE>(0x1234));
  EXPECT_EQ(GetProp(a, L"OTHER"), nullptr);
  EXPECT_EQ(RemoveProp(a, L"THIS"), reinterpret_cast<HANDLE>(0x1234));
  EXPECT_EQ(GetProp(a, L"THIS"), nullptr);

  // ShowWindow returns the earlier visibility, not success: false for the window that was still
  // hidden, then true when it is hidden again.
  EXPECT_FALSE(ShowWindow(a, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(a));
  EXPECT_TRUE(ShowWindow(a, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(a));
  DestroyWindow(a);
  DestroyWindow(b);
}

TEST(Window, SendAcrossThreadsRunsOnTheOwner) {
  WindowThread owner(L"owner");
  EXPECT_EQ(SendMessage(owner.hwnd(), kWhere, 0, 0), static_cast<LRESULT>(owner.id()));
  EXPECT_EQ(SendMessage(owner.hwnd(), kAdd, 2, 3), 5);
  DWORD_PTR result = 0;
  // The return value 1 says the call was completed; the procedure's own answer, 4 + 5 = 9, comes
  // through result.
  EXPECT_EQ(SendMessageTimeout(owner.hwnd(), kAdd, 4, 5, SMTO_NORMAL, 1000, &result), 1);
  EXPECT_EQ(result, 9u);

  // WM_COPYDATA carries its bytes; an empty payload arrives as cbData 0.
  const char payload[] = "hello";
  COPYDATASTRUCT data{0x7402, 5, const_cast<char*>(payload)};
  EXPECT_EQ(SendMessage(owner.hwnd(), WM_COPYDATA, 0x7402, reinterpret_cast<LPARAM>(&data)), 0x7402);
  EXPECT_EQ(g_copied, "hello");
  COPYDATASTRUCT empty{9, 0, nullptr};
  EXPECT_EQ(SendMessage(owner.hwnd(), WM_COPYDATA, 9, reinterpret_cast<LPARAM>(&empty)), 9);
  EXPECT_EQ(g_copied, "");

  // Two threads sending to each other: each handles the other's send while it waits.
  HWND mine = MakeWindow(L"mine");
  EXPECT_EQ(SendMessage(owner.hwnd(), kSendBack, reinterpret_cast<WPARAM>(mine), 0), 42);
  DestroyWindow(mine);

  // Posted messages run on the owner thread too; WM_COPYDATA cannot be posted.
  EXPECT_TRUE(PostMessage(owner.hwnd(), kSlow, 0, 0));
  EXPECT_FALSE(PostMessage(owner.hwnd(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY));
  EXPECT_FALSE(DestroyWindow(owner.hwnd()));  // not the owner thread
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(Window, SendTimeoutGivesZeroAndWithdrawsTheMessage) {
  WindowThread owner(L"busy");
  HANDLE blocked = CreateEvent(TRUE, FALSE);
  HANDLE release = CreateEvent(TRUE, FALSE);
  ASSERT_TRUE(PostMessage(owner.hwnd(), kBlock, reinterpret_cast<WPARAM>(blocked),
                          reinterpret_cast<LPARAM>(release)));
  // Without this wait the owner might take the next send before it blocks, and the timeout would
  // not occur.
  ASSERT_EQ(WaitForSingleObject(blocked, 5000), WAIT_OBJECT_0);
  g_slow_runs = 0;
  // A nonzero start shows that the timed-out call itself writes the 0.
  DWORD_PTR result = 99;
  const auto start = GetTickCount64();
  EXPECT_EQ(SendMessageTimeout(owner.hwnd(), kSlow, 0, 0, SMTO_NORMAL, 50, &result), 0);
  EXPECT_GE(GetTickCount64() - start, 50u);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
  SetEvent(release);
  // An answer here means the owner is past kBlock and handling sends again, so a kSlow left in the
  // queue would have been counted.
  EXPECT_EQ(SendMessage(owner.hwnd(), kAdd, 1, 1), 2);
  EXPECT_EQ(g_slow_runs, 0);  // never started, so withdrawn

  // A message the receiver started but did not finish in time still runs to its end, and the
  // sender is told so (what the message hands over is the receiver's).
  EXPECT_EQ(SendMessageTimeout(owner.hwnd(), kSlow, 100, 0, SMTO_NORMAL, 20, &result), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BUSY));
  // Has to wait for the running kSlow to finish, so the count is 1 by the time it returns.
  EXPECT_EQ(SendMessage(owner.hwnd(), kAdd, 1, 1), 2);
  EXPECT_EQ(g_slow_runs, 1);
  CloseHandle(blocked);
  CloseHandle(release);
}

TEST(Window, ThreadEndTakesItsWindows) {
  HWND hwnd = nullptr;
  {
    WindowThread owner(L"short-lived");
    hwnd = owner.hwnd();
    EXPECT_TRUE(IsWindow(hwnd));
  }
  EXPECT_FALSE(IsWindow(hwnd));

  // A thread that ends without destroying its window: a send fails instead of hanging.
  HANDLE thread = CreateThread(
      [](void* out) -> DWORD {
        *static_cast<HWND*>(out) = MakeWindow(L"abandoned");
        return 0;
      },
      &hwnd, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(FindWindow(L"TestWnd", L"abandoned"), nullptr);
  EXPECT_EQ(SendMessage(hwnd, kAdd, 1, 1), 0);
}

TEST(Window, SendToAThreadThatEndsWhileWaiting) {
  struct Owner {
    HANDLE ready = CreateEvent(TRUE, FALSE);
    HANDLE release = CreateEvent(TRUE, FALSE);
    HWND hwnd = nullptr;
  } owner;
  // The owner never pumps: it waits, then ends with the send still queued.
  HANDLE thread = CreateThread(
      [](void* pointer) -> DWORD {
        auto* self = static_cast<Owner*>(pointer);
        self->hwnd = MakeWindow(L"never pumps");
        SetEvent(self->ready);
        WaitForSingleObject(self->release, INFINITE);
        return 0;
      },
      &owner, nullptr);
  WaitForSingleObject(owner.ready, INFINITE);
  // The test thread is blocked in SendMessage, so another thread must release the owner. The 30 ms
  // give the send time to be queued first.
  std::thread releaser([&] {
    Sleep(30);
    SetEvent(owner.release);
  });
  EXPECT_EQ(SendMessage(owner.hwnd, kAdd, 1, 1), 0);
  releaser.join();
  WaitForSingleObject(thread, INFINITE);
  for (HANDLE h : {thread, owner.ready, owner.release}) CloseHandle(h);
}

namespace {

std::atomic<int> g_thread_timer_calls{0};

void CountThreadTimer(HWND, UINT, UINT_PTR, DWORD) { ++g_thread_timer_calls; }

}  // namespace

TEST(Window, TimersComeThroughTheOwnersQueue) {
  HWND hwnd = MakeWindow(L"timer");
  TakeLog();
  // Measured from before SetTimer: a thread preempted right after it would see early ticks.
  const auto start = GetTickCount64();
  ASSERT_EQ(SetTimer(hwnd, 0xABC, 20, nullptr), 0xABCu);
  int ticks = 0;
  MSG msg;
  while (ticks < 3 && GetMessage(&msg, nullptr, 0, 0) > 0) {
    if (msg.message == WM_TIMER && msg.hwnd == hwnd && msg.wParam == 0xABC) ++ticks;
    DispatchMessage(&msg);
  }
  // Three ticks 20 ms apart cannot be complete before 60 ms.
  EXPECT_GE(GetTickCount64() - start, 60u);
  EXPECT_TRUE(KillTimer(hwnd, 0xABC));
  EXPECT_FALSE(KillTimer(hwnd, 0xABC));
  // Two periods pass, so a timer still running, or a tick left in the queue, would show up in
  // PeekMessage.
  Sleep(40);
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));

  // A thread timer with a procedure: DispatchMessage calls it.
  const UINT_PTR id = SetTimer(nullptr, 0, 10, CountThreadTimer);
  ASSERT_NE(id, 0u);
  while (g_thread_timer_calls < 2 && GetMessage(&msg, nullptr, 0, 0) > 0) DispatchMessage(&msg);
  EXPECT_TRUE(KillTimer(nullptr, id));
  DestroyWindow(hwnd);
}
