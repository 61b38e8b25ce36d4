#include "foundation/thread_manager.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace plat;

namespace {

constexpr DWORD kQuitSeen = 0x51;

// A UI thread's loop: ignores every message but WM_QUIT.
DWORD MessageLoop(void* started) {
  SetEvent(static_cast<HANDLE>(started));
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0) > 0) {
  }
  return kQuitSeen;
}

DWORD EndsSoon(void*) {
  Sleep(20);
  return 3;
}

}  // namespace

TEST(ThreadManager, NullRoutineAndEmptyRegistry) {
  CThreadManager* manager = CThreadManager::GetInstance();
  ASSERT_NE(manager, nullptr);
  DWORD id = 77;
  HANDLE handle = nullptr;
  EXPECT_EQ(manager->CreateThread(nullptr, &id, L"none", &handle, nullptr), 0);
  EXPECT_EQ(id, 77u);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(manager->StopAllThreads(), 1);
}

TEST(ThreadManager, ThreadsThatEndOnTheirOwnAreLeftAlone) {
  CThreadManager* manager = CThreadManager::GetInstance();
  HANDLE first = nullptr;
  HANDLE second = nullptr;
  ASSERT_EQ(manager->CreateThread(nullptr, nullptr, L"quick1", &first, EndsSoon), 1);
  ASSERT_EQ(manager->CreateThread(nullptr, nullptr, L"quick2", &second, EndsSoon), 1);
  EXPECT_EQ(manager->StopAllThreads(), 1);
  // Both ended within the grace time; their records (and handles) stay until the next purge.
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(first, &code));
  EXPECT_EQ(code, 3u);
  EXPECT_TRUE(GetExitCodeThread(second, &code));
  EXPECT_EQ(code, 3u);
  EXPECT_EQ(manager->StopAllThreads(), 1);
}

TEST(ThreadManager, ThreadThatIgnoresTheFirstRequestGetsWmQuit) {
  CThreadManager* manager = CThreadManager::GetInstance();
  HANDLE started = CreateEvent(TRUE, FALSE);
  DWORD id = 0;
  HANDLE handle = nullptr;
  ASSERT_EQ(manager->CreateThread(started, &id, L"MainFrameThread", &handle, MessageLoop), 1);
  ASSERT_NE(id, 0u);
  ASSERT_EQ(WaitForSingleObject(started, 5000), WAIT_OBJECT_0);
  HANDLE watch = nullptr;
  ASSERT_TRUE(DuplicateHandle(handle, &watch));
  EXPECT_TRUE(PostThreadMessage(id, WM_CLOSE, 0, 0));  // ignored by the loop

  EXPECT_EQ(manager->StopAllThreads(), 1);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(watch, &code));
  EXPECT_EQ(code, kQuitSeen);
  CloseHandle(watch);
  CloseHandle(started);
}
