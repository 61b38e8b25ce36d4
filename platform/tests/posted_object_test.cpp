// Objects handed through posted messages: the receiver gets the very object, and a post that
// fails frees it (an object still held shows in the tracker's use count).
#include "platform/window/posted_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace plat;

namespace {

constexpr UINT kObjectMessage = WM_USER + 40;

HWND MakeWindow() {
  WNDCLASS window_class;
  window_class.lpfnWndProc = DefWindowProc;
  window_class.lpszClassName = L"PostedObjectWnd";
  RegisterClass(&window_class);
  return CreateWindowEx(0, L"PostedObjectWnd", L"", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// The object a test posts: a copy of the tracker, so the tracker counts whether it is alive.
using Tracked = std::shared_ptr<int>;

}  // namespace

TEST(PostedObject, TheReceiverTakesTheObjectPosted) {
  const HWND window = MakeWindow();
  ASSERT_NE(window, nullptr);
  const auto tracker = std::make_shared<int>(7);
  ASSERT_TRUE(PostObject(window, kObjectMessage, 3, std::make_unique<Tracked>(tracker)));
  EXPECT_EQ(tracker.use_count(), 2) << "the queued message holds the object";
  MSG msg{};
  ASSERT_TRUE(PeekMessage(&msg, window, kObjectMessage, kObjectMessage, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);
  {
    const auto taken = TakePostedObject<Tracked>(msg.lParam);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(**taken, 7);
  }
  EXPECT_EQ(tracker.use_count(), 1) << "the receiver frees it";

  ASSERT_TRUE(PostThreadObject(GetCurrentThreadId(), kObjectMessage, 0, std::make_unique<Tracked>(tracker)));
  ASSERT_TRUE(PeekMessage(&msg, reinterpret_cast<HWND>(-1), kObjectMessage, kObjectMessage, PM_REMOVE));
  TakePostedObject<Tracked>(msg.lParam);
  EXPECT_EQ(tracker.use_count(), 1);

  // Arrays travel too and are freed as arrays.
  auto bytes = std::make_unique<unsigned char[]>(4);
  std::memcpy(bytes.get(), "abc", 4);
  ASSERT_TRUE(PostObject(window, kObjectMessage, 4, std::move(bytes)));
  ASSERT_TRUE(PeekMessage(&msg, window, kObjectMessage, kObjectMessage, PM_REMOVE));
  EXPECT_STREQ(reinterpret_cast<const char*>(TakePostedObject<unsigned char[]>(msg.lParam).get()), "abc");
  EXPECT_EQ(TakePostedObject<Tracked>(0), nullptr);
  DestroyWindow(window);
}

TEST(PostedObject, APostThatFailsFreesTheObject) {
  const auto tracker = std::make_shared<int>(1);
  const HWND gone = MakeWindow();
  DestroyWindow(gone);
  EXPECT_FALSE(PostObject(gone, kObjectMessage, 0, std::make_unique<Tracked>(tracker)));
  // A null window would be this thread's queue, where no window procedure takes the object.
  EXPECT_FALSE(PostObject(nullptr, kObjectMessage, 0, std::make_unique<Tracked>(tracker)));
  EXPECT_FALSE(PostThreadObject(0, kObjectMessage, 0, std::make_unique<Tracked>(tracker)));
  EXPECT_EQ(tracker.use_count(), 1);
  MSG msg{};
  EXPECT_FALSE(PeekMessage(&msg, nullptr, kObjectMessage, kObjectMessage, PM_REMOVE));
}
