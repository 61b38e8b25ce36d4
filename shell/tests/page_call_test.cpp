// A page's close sent from the frame's thread: the call it hands over is freed once, by
// whoever runs it, however long the close takes.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/thread/thread.h"
#include "platform/window/window.h"
#include "shell/pages/pages.h"

namespace {

constexpr plat::UINT kBlock = plat::WM_USER + 1;  // holds the page's thread until released
// Shorter than any close here, long enough for an idle page thread to take the send.
constexpr plat::UINT kShortCloseTimeoutMs = 2000;

// A page window on a thread of its own whose close (WM_DESTROY) and kBlock wait for the test.
class SlowPage {
 public:
  SlowPage() {
    thread_ = std::thread([this] { Run(); });
    EXPECT_EQ(plat::WaitForSingleObject(ready_, 60000), plat::WAIT_OBJECT_0);
  }
  ~SlowPage() {
    plat::SetEvent(finish_close_);
    plat::SetEvent(unblock_);
    if (plat::IsWindow(hwnd_)) DestroyPageWindow(hwnd_, 60000);
    if (thread_.joinable()) thread_.join();
    for (plat::HANDLE event : {ready_, closing_, finish_close_, blocked_, unblock_}) {
      plat::CloseHandle(event);
    }
  }

  plat::HWND hwnd() const { return hwnd_; }
  // Whether the page's close began (waiting up to wait_ms for it).
  bool Closing(plat::DWORD wait_ms = 0) const {
    return plat::WaitForSingleObject(closing_, wait_ms) == plat::WAIT_OBJECT_0;
  }
  void FinishClose() { plat::SetEvent(finish_close_); }
  // Keeps the page's thread in a message until Unblock.
  bool Block() {
    return plat::PostMessage(hwnd_, kBlock, 0, 0) &&
           plat::WaitForSingleObject(blocked_, 60000) == plat::WAIT_OBJECT_0;
  }
  void Unblock() { plat::SetEvent(unblock_); }
  // Returns once the page's thread handled everything sent or posted to it before.
  void Sync() { plat::SendMessage(hwnd_, plat::WM_NULL, 0, 0); }
  void Join() { thread_.join(); }

 private:
  static plat::LRESULT Proc(plat::HWND hwnd, plat::UINT message, plat::WPARAM wparam,
                            plat::LPARAM lparam) {
    auto* page = reinterpret_cast<SlowPage*>(plat::GetWindowLongPtr(hwnd, plat::GWLP_USERDATA));
    if (RunPageCall(message, lparam)) return 0;
    if (message == plat::WM_DESTROY && page) {
      plat::SetEvent(page->closing_);
      plat::WaitForSingleObject(page->finish_close_, 60000);
      plat::PostQuitMessage(0);
      return 0;
    }
    if (message == kBlock && page) {
      plat::SetEvent(page->blocked_);
      plat::WaitForSingleObject(page->unblock_, 60000);
      return 0;
    }
    return plat::DefWindowProc(hwnd, message, wparam, lparam);
  }

  void Run() {
    plat::WNDCLASS window_class;
    window_class.lpfnWndProc = &SlowPage::Proc;
    window_class.lpszClassName = L"QuilSlowPage";
    plat::RegisterClass(&window_class);
    hwnd_ = plat::CreateWindowEx(0, L"QuilSlowPage", L"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                                 nullptr);
    plat::SetWindowLongPtr(hwnd_, plat::GWLP_USERDATA, reinterpret_cast<plat::LONG_PTR>(this));
    plat::SetEvent(ready_);
    plat::MSG msg;
    while (plat::GetMessage(&msg, nullptr, 0, 0) > 0) plat::DispatchMessage(&msg);
  }

  plat::HANDLE ready_ = plat::CreateEvent(plat::TRUE, plat::FALSE);
  plat::HANDLE closing_ = plat::CreateEvent(plat::TRUE, plat::FALSE);
  plat::HANDLE finish_close_ = plat::CreateEvent(plat::TRUE, plat::FALSE);
  plat::HANDLE blocked_ = plat::CreateEvent(plat::TRUE, plat::FALSE);
  plat::HANDLE unblock_ = plat::CreateEvent(plat::TRUE, plat::FALSE);
  std::atomic<plat::HWND> hwnd_{nullptr};
  std::thread thread_;
};

TEST(PageCall, ACloseThatOutlastsItsTimeoutRunsToItsEndAndFreesItsCallOnce) {
  SlowPage page;
  const plat::HWND hwnd = page.hwnd();
  const plat::UINT64 start = plat::GetTickCount64();
  DestroyPageWindow(hwnd, kShortCloseTimeoutMs);
  EXPECT_GE(plat::GetTickCount64() - start, kShortCloseTimeoutMs);
  ASSERT_TRUE(page.Closing(60000));  // the page took the close before the sender gave up
  page.FinishClose();
  page.Join();
  EXPECT_FALSE(plat::IsWindow(hwnd));
}

TEST(PageCall, ACloseThePageNeverStartedIsWithdrawnAndFreedByTheSender) {
  SlowPage page;
  ASSERT_TRUE(page.Block());
  DestroyPageWindow(page.hwnd(), 50);
  page.Unblock();
  page.Sync();
  EXPECT_FALSE(page.Closing());
  EXPECT_TRUE(plat::IsWindow(page.hwnd()));
}

}  // namespace
