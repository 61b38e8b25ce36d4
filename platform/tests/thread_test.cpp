// Tests of threads, message queues, handles and waits.
#include "platform/thread/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace plat;

namespace {

// Runs a message loop; returns the number of messages seen before WM_QUIT plus 100.
DWORD CountingLoop(void* seen) {
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0) > 0) static_cast<std::atomic<int>*>(seen)->fetch_add(1);
  // GetMessage returns 0 for WM_QUIT, so the quit itself is not counted. The offset tells a
  // counted result from a plain 0.
  return 100 + static_cast<std::atomic<int>*>(seen)->load();
}

DWORD WaitForEvent(void* event) {
  // Blocks without limit, so a test must set the event or this thread never ends.
  WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
  return 7;
}

}  // namespace

TEST(Thread, QueueExistsAtStartAndQuitEndsTheLoop) {
  std::atomic<int> seen{0};
  DWORD id = 0;
  HANDLE thread = CreateThread(CountingLoop, &seen, &id);
  ASSERT_NE(thread, nullptr);
  // Posted at once: the new thread's queue exists before CreateThread returns.
  EXPECT_TRUE(PostThreadMessage(id, WM_USER + 1, 0, 0));
  EXPECT_TRUE(PostThreadMessage(id, WM_USER + 2, 0, 0));
  // Queued behind the two user messages, so the loop counts both before it ends.
  EXPECT_TRUE(PostThreadMessage(id, WM_QUIT, 0, 0));
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  // 100 plus the two counted messages.
  EXPECT_EQ(code, 102u);
  // An ended thread's id is unknown.
  EXPECT_FALSE(PostThreadMessage(id, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
  EXPECT_TRUE(CloseHandle(thread));
  // The first close ended the handle, so a second one must report failure.
  EXPECT_FALSE(CloseHandle(thread));
}

TEST(Thread, ExitCodeAndDuplicatedHandles) {
  // Without a start function there is nothing to run, and no handle comes back.
  EXPECT_EQ(CreateThread(nullptr, nullptr, nullptr), nullptr);
  HANDLE go = CreateEvent(TRUE, FALSE);
  HANDLE thread = CreateThread(WaitForEvent, go, nullptr);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  // The thread is still blocked on the unset event, so there is no exit code yet.
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(thread, &copy));
  EXPECT_NE(copy, thread);
  CloseHandle(thread);  // the copy keeps the thread object
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(copy, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(copy, &code));
  EXPECT_EQ(code, 7u);
  // The thread object lives on through the copy, but the closed handle value must no longer work,
  // even for a wait that would return at once.
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(copy);
  CloseHandle(go);
}

TEST(Thread, ForeignThreadsGetAQueueOnFirstUse) {
  std::atomic<DWORD> id{0};
  HANDLE ready = CreateEvent(TRUE, FALSE);
  std::thread foreign([&] {
    MSG msg;
    EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE));  // creates the queue
    // Stored before the event is set, so the main thread reads the id only when it is valid and
    // the queue already exists.
    id = GetCurrentThreadId();
    SetEvent(ready);
    ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_USER + 5);
    EXPECT_EQ(msg.lParam, 42);
  });
  ASSERT_EQ(WaitForSingleObject(ready, 5000), WAIT_OBJECT_0);
  EXPECT_NE(id.load(), GetCurrentThreadId());
  EXPECT_TRUE(PostThreadMessage(id, WM_USER + 5, 0, 42));
  foreign.join();
  // The queue goes away with its thread, also for a thread that CreateThread did not start.
  EXPECT_FALSE(PostThreadMessage(id, WM_USER, 0, 0));
  CloseHandle(ready);
}

TEST(Thread, PeekFiltersAndQuitFlag) {
  // The main thread's queue: posted to itself.
  const DWORD self = GetCurrentThreadId();
  ASSERT_TRUE(PostThreadMessage(self, WM_USER + 1, 1, 0));
  ASSERT_TRUE(PostThreadMessage(self, WM_TIMER, 2, 0));
  MSG msg;
  // The message stays queued because of PM_NOREMOVE, and the unfiltered peek below meets it again.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_USER, WM_USER + 10, PM_NOREMOVE));
  EXPECT_EQ(msg.wParam, 1u);
  // The filter reaches past the older user message to the timer message, which alone is removed.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 2u);
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_USER + 1);
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));

  // Raised before the next post, yet delivered after it: the quit is a flag that shows only once
  // no posted message is left.
  PostQuitMessage(3);
  ASSERT_TRUE(PostThreadMessage(self, WM_USER + 2, 0, 0));
  ASSERT_TRUE(GetMessage(&msg, nullptr, 0, 0));  // posted messages come before the quit
  EXPECT_EQ(msg.message, WM_USER + 2);
  EXPECT_EQ(GetMessage(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
  // GetMessage used up the quit, so it is not reported a second time.
  EXPECT_FALSE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST(Wait, AnyAllAndAutoReset) {
  HANDLE manual = CreateEvent(TRUE, FALSE);
  HANDLE automatic = CreateEvent(FALSE, TRUE);
  HANDLE both[] = {manual, automatic};
  // Wait-all with one event unset takes nothing: the auto-reset event stays set.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10), WAIT_TIMEOUT);
  // The result is the index of the event that ended the wait, here 1, and the wait resets that
  // auto-reset event.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 10), WAIT_TIMEOUT);  // consumed
  SetEvent(manual);
  SetEvent(automatic);
  // With both set, wait-all succeeds and resets only the automatic one, as the next two waits
  // show.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);  // manual stays set
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
  ResetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

  // A set from another thread wakes a waiter.
  std::thread setter([&] {
    Sleep(20);
    SetEvent(automatic);
  });
  // The manual event was reset above, so only index 1 can end this wait. It may start before or
  // after the set, since the event stays set until a wait takes it.
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 5000), WAIT_OBJECT_0 + 1);
  setter.join();

  // An empty list is an error, not a wait that is satisfied at once.
  EXPECT_EQ(WaitForMultipleObjects(0, both, FALSE, 0), WAIT_FAILED);
  // One unknown handle fails the whole call, even though the other one is valid.
  HANDLE bogus[] = {manual, reinterpret_cast<HANDLE>(0x7777)};
  EXPECT_EQ(WaitForMultipleObjects(2, bogus, FALSE, 0), WAIT_FAILED);
  EXPECT_FALSE(SetEvent(bogus[1]));
  CloseHandle(manual);
  CloseHandle(automatic);
}

// The registry's stop: wait-all 100 ms on every thread, then WM_QUIT to each and wait for it.
TEST(Wait, StopAllStyleWaitAll) {
  std::atomic<int> seen{0};
  std::vector<HANDLE> threads;
  std::vector<DWORD> ids;
  for (int i = 0; i < 3; ++i) {
    DWORD id = 0;
    threads.push_back(CreateThread(CountingLoop, &seen, &id));
    ids.push_back(id);
  }
  // Only the first thread ends here; the other two keep the wait-all below from succeeding.
  PostThreadMessage(ids[0], WM_QUIT, 0, 0);
  const auto start = GetTickCount64();
  EXPECT_EQ(WaitForMultipleObjects(3, threads.data(), TRUE, 100), WAIT_TIMEOUT);
  // A failing wait-all must use up its whole time instead of returning early for the one ended
  // thread.
  EXPECT_GE(GetTickCount64() - start, 100u);
  for (size_t i = 1; i < ids.size(); ++i) {
    EXPECT_TRUE(PostThreadMessage(ids[i], WM_QUIT, 0, 0));
    EXPECT_EQ(WaitForSingleObject(threads[i], INFINITE), WAIT_OBJECT_0);
  }
  // An ended thread stays signalled, so waiting again on handles already waited for succeeds at
  // once.
  EXPECT_EQ(WaitForMultipleObjects(3, threads.data(), TRUE, 0), WAIT_OBJECT_0);
  for (HANDLE thread : threads) CloseHandle(thread);
}
