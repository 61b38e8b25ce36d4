// Tests of the registry of named threads.
#include "foundation/base/thread_manager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "foundation/tests/support/test_env.h"
#include "foundation/base/trace_log.h"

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

// Well inside the 100 ms grace, also on a loaded machine.
DWORD EndsSoon(void*) {
  Sleep(5);
  return 3;
}

DWORD ExitCode(HANDLE thread) {
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  return code;
}

// The registry's handles are its own (it closes them when it purges), so the tests watch the
// threads through duplicates. The trace is on, so the stop's lines can be read back.
class ThreadManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    env_ = std::make_unique<ScopedUserFolders>();
    SetLogSwitch(L"{4D1E2F70-8A3B-4C95-B6E2-71F0C3A9D548}");
    InitTraceLog();
  }
  static void TearDownTestSuite() {
    UninitTraceLog();
    env_.reset();
  }

  static std::string TraceText() {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(env_->appdata() + "temp")) {
      text += ReadFileText(entry.path().string());
    }
    return text;
  }

  // Starts a registered thread and returns a duplicate of its handle.
  static HANDLE Start(const wchar_t* name, LPTHREAD_START_ROUTINE routine, void* parameter,
                      DWORD* id = nullptr) {
    HANDLE handle = nullptr;
    EXPECT_EQ(CThreadManager::GetInstance()->CreateThread(parameter, id, name, &handle, routine), 1);
    HANDLE watch = nullptr;
    EXPECT_TRUE(DuplicateHandle(handle, &watch));
    return watch;
  }

  inline static std::unique_ptr<ScopedUserFolders> env_;
};

}  // namespace

TEST_F(ThreadManagerTest, NullRoutineAndEmptyRegistry) {
  CThreadManager* manager = CThreadManager::GetInstance();
  ASSERT_NE(manager, nullptr);
  DWORD id = 77;
  HANDLE handle = nullptr;
  EXPECT_EQ(manager->CreateThread(nullptr, &id, L"none", &handle, nullptr), 0);
  EXPECT_EQ(id, 77u);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(manager->StopAllThreads(), 1);
}

TEST_F(ThreadManagerTest, ThreadsThatEndOnTheirOwnGetNoQuit) {
  HANDLE first = Start(L"quick1", EndsSoon, nullptr);
  HANDLE second = Start(L"quick2", EndsSoon, nullptr);
  EXPECT_EQ(CThreadManager::GetInstance()->StopAllThreads(), 1);
  EXPECT_EQ(ExitCode(first), 3u);
  EXPECT_EQ(ExitCode(second), 3u);
  EXPECT_EQ(TraceText().find("ThreadName=quick"), std::string::npos);
  CloseHandle(first);
  CloseHandle(second);
}

TEST_F(ThreadManagerTest, ThreadThatIgnoresTheFirstRequestGetsWmQuit) {
  HANDLE started = CreateEvent(TRUE, FALSE);
  DWORD id = 0;
  HANDLE watch = Start(L"MainFrameThread", MessageLoop, started, &id);
  ASSERT_NE(id, 0u);
  ASSERT_EQ(WaitForSingleObject(started, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(PostThreadMessage(id, WM_CLOSE, 0, 0));  // ignored by the loop

  EXPECT_EQ(CThreadManager::GetInstance()->StopAllThreads(), 1);
  EXPECT_EQ(ExitCode(watch), kQuitSeen);
  EXPECT_NE(TraceText().find("ThreadName=MainFrameThread;\n"), std::string::npos);
  // The registry is empty again.
  EXPECT_EQ(CThreadManager::GetInstance()->StopAllThreads(), 1);
  CloseHandle(watch);
  CloseHandle(started);
}

namespace {

DWORD Nothing(void*) { return 0; }

// A UI thread that starts a helper through the registry on its way out.
DWORD StartsAThreadWhenItEnds(void* started) {
  SetEvent(static_cast<HANDLE>(started));
  MSG msg;
  while (GetMessage(&msg, nullptr, 0, 0) > 0) {
  }
  HANDLE helper = nullptr;
  CThreadManager::GetInstance()->CreateThread(nullptr, nullptr, L"helper", &helper, Nothing);
  return kQuitSeen;
}

// A thread stuck in a wait of its own: it never reads its queue.
DWORD Stuck(void* release) {
  WaitForSingleObject(static_cast<HANDLE>(release), INFINITE);
  return 0;
}

}  // namespace

TEST_F(ThreadManagerTest, StopWaitsOutsideTheLockForAThreadThatStartsAnother) {
  HANDLE started = CreateEvent(TRUE, FALSE);
  HANDLE watch = Start(L"Ending", StartsAThreadWhenItEnds, started);
  ASSERT_EQ(WaitForSingleObject(started, 5000), WAIT_OBJECT_0);
  // On its own thread, so that a deadlock fails the test instead of hanging it.
  auto stopped = std::make_shared<std::promise<int>>();
  std::thread([stopped] { stopped->set_value(CThreadManager::GetInstance()->StopAllThreads()); })
      .detach();
  auto result = stopped->get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(result.get(), 1);
  EXPECT_EQ(ExitCode(watch), kQuitSeen);
  CloseHandle(watch);
  CloseHandle(started);
}

TEST_F(ThreadManagerTest, StopGivesUpOnAThreadThatDoesNotEndInTime) {
  HANDLE release = CreateEvent(TRUE, FALSE);
  HANDLE watch = Start(L"StuckThread", Stuck, release);
  EXPECT_EQ(CThreadManager::GetInstance()->StopAllThreads(200), 1);
  EXPECT_EQ(ExitCode(watch), static_cast<DWORD>(STILL_ACTIVE));
  EXPECT_NE(TraceText().find("ThreadName=StuckThread; still running after 200 ms"),
            std::string::npos);
  SetEvent(release);
  EXPECT_EQ(WaitForSingleObject(watch, 5000), WAIT_OBJECT_0);
  CloseHandle(watch);
  CloseHandle(release);
}
