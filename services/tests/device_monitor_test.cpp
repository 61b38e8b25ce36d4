// Tests of the device monitor against simulated phones.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <chrono>
#include <thread>

#include "platform/tests/support/temp_folder.h"
#include "platform/tests/support/wait_until.h"
#include "foundation/utility/utility_funcs.h"
#include "services/usb/device_manager.h"

// A worker whose flow holds until the test releases it (or it is told to stop), and that
// counts its runs and its deletion.
class HeldWorker : public CDeviceControl {
 public:
  // The counter belongs to the fixture, because a test has to read it after the worker itself is
  // gone.
  explicit HeldWorker(std::atomic<int>* deleted, bool ignores_stop = false)
      : deleted_(deleted), ignores_stop_(ignores_stop) {}
  ~HeldWorker() override { ++*deleted_; }

  void Run() override {
    // Counted before the wait, so a test that sees runs == 1 knows the flow has begun and, unless
    // released or stopped, is being held.
    ++runs;
    while (!release && (ignores_stop_ || !IsStopping())) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Later runs find the phone.
    SetState(runs == 1 ? end_state.load() : kFlowAdbAnswered);
    // Comes after SetState, so the end state is already in place when the run is reported as over.
    EndRun();
  }

  // Unlike Run, this wait does not look at the stop flag: a test that starts a retry must set
  // retry_release, or the call never returns.
  void RetryAfterAuthorize() override {
    ++retries;
    while (!retry_release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  // Atomic because the test thread and the thread running the flow both use them.
  std::atomic<int> runs{0};
  std::atomic<bool> release{false};
  std::atomic<int> end_state{kFlowAdbAnswered};
  std::atomic<int> retries{0};
  std::atomic<bool> retry_release{false};

 private:
  std::atomic<int>* deleted_;
  bool ignores_stop_;
};

class DeviceMonitorTest : public testing::Test {
 protected:
  DeviceMonitorTest() {
    for (const char* name : {"QUIL_APPDATA", "QUIL_REGISTRY", "QUIL_RUNTIME_DIR"}) {
      const std::string path = folder_ / name;
      std::filesystem::create_directories(path);
      setenv(name, path.c_str(), 1);
    }
  }
  // The manager goes first, in the destructor body: freeing its workers increments deleted_, which
  // must still exist then.
  ~DeviceMonitorTest() override { DestroyManager(); }

  // The pointer is cleared so that a test may destroy the manager itself and the fixture's
  // destructor then deletes nothing.
  void DestroyManager() {
    delete manager_;
    manager_ = nullptr;
  }
  void RenewManager() {
    DestroyManager();
    manager_ = new CDeviceManager();
  }

  // Puts the worker straight into the active map, since AddDevice takes only a device description
  // and could not be given a HeldWorker. The manager owns it from here on. The lock is needed
  // because the monitor may already be running.
  HeldWorker* Add(const std::wstring& key, bool ignores_stop = false) {
    auto* worker = new HeldWorker(&deleted_, ignores_stop);
    CDHAutoLock lock(&manager_->lock_);
    manager_->active_.emplace(key, worker);
    return worker;
  }
  // The key must be active, otherwise at() throws. Once this returns, the monitor may free a
  // worker that is not running, so its pointer must not be used any more.
  void Retire(const std::wstring& key) {
    CDHAutoLock lock(&manager_->lock_);
    manager_->RetireWorker(manager_->active_.at(key));
    manager_->active_.erase(key);
  }
  TempFolder folder_;
  CDeviceManager* manager_ = new CDeviceManager();
  std::atomic<int> deleted_{0};
};

TEST_F(DeviceMonitorTest, FirstWorkerRunsOnceAndTheSecondAfterTheFirstLeft) {
  HeldWorker* first = Add(L"a_1");
  HeldWorker* second = Add(L"b_1");
  ASSERT_TRUE(manager_->StartMonitor(5, 1));
  ASSERT_TRUE(WaitUntil([&] { return first->runs == 1; }));
  first->release = true;
  ASSERT_TRUE(WaitUntil([&] { return !first->IsRunning(); }));
  // Waits over several short monitor passes, enough for a wrong second run to show. The finished
  // worker still holds its place in the active map and so keeps the second one waiting.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_EQ(first->runs, 1);  // finished: not run again
  EXPECT_EQ(second->runs, 0);

  Retire(L"a_1");
  ASSERT_TRUE(WaitUntil([&] { return second->runs == 1; }));
  EXPECT_TRUE(WaitUntil([&] { return deleted_ == 1; }));  // the retired first one, once it ended
  second->release = true;
  manager_->Stop();
  // One deletion came from the retirement, the other from Stop.
  EXPECT_EQ(deleted_, 2);
}

TEST_F(DeviceMonitorTest, PhoneBackWhileItsFlowRunsIsRunAgain) {
  const USBDeviceInfo info;
  // The key is built from the same empty info that UpdateDevicePresence receives, so both name
  // this worker. It ignores stops because its run could otherwise end between leaving and coming
  // back, and the return would no longer fall inside a running flow.
  HeldWorker* worker = Add(CUtilityFuncs::FormatDeviceKey(info), /*ignores_stop=*/true);
  ASSERT_TRUE(manager_->StartMonitor(5, 1));
  ASSERT_TRUE(WaitUntil([&] { return worker->runs == 1; }));
  manager_->UpdateDevicePresence(info, /*leaving=*/true);
  manager_->UpdateDevicePresence(info, /*leaving=*/false);
  worker->release = true;
  EXPECT_TRUE(WaitUntil([&] { return worker->runs == 2; }));
  EXPECT_TRUE(WaitUntil([&] { return worker->IsFinished(); }));
  manager_->Stop();
}

// A phone that came back gets one whole new flow: also when the flow that ran while it was away
// ended in a failure state, and also when it came back during a retry after authorisation.
TEST_F(DeviceMonitorTest, PhoneBackGetsOneNewFlowWhateverRanWithoutIt) {
  const struct {
    const char* name;
    int end_state;
    bool during_retry;
  } cases[] = {
      {"back during a flow that failed", kFlowAdbFailed, false},
      {"back during a driver install that failed", kFlowDriverInstalling, false},
      {"back during the retry", kFlowAdbAnswered, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const USBDeviceInfo info;
    HeldWorker* worker = Add(CUtilityFuncs::FormatDeviceKey(info), /*ignores_stop=*/true);
    worker->end_state = c.end_state;
    // In the retry case the first run passes straight through, since the retry can only be tested
    // on a finished worker. In the other cases the run is held until the phone is back.
    worker->release = c.during_retry;
    ASSERT_TRUE(manager_->StartMonitor(5, 1));
    if (c.during_retry) {
      ASSERT_TRUE(WaitUntil([&] { return worker->IsFinished(); }));
      manager_->OnRetryAuthorized();
      ASSERT_TRUE(WaitUntil([&] { return worker->retries == 1; }));
    } else {
      ASSERT_TRUE(WaitUntil([&] { return worker->runs == 1; }));
    }
    manager_->UpdateDevicePresence(info, /*leaving=*/true);
    manager_->UpdateDevicePresence(info, /*leaving=*/false);
    worker->release = true;
    worker->retry_release = true;
    // The run count rises at the start of a run, so runs == 2 alone would be too early to read the
    // state; the worker must also be finished and idle.
    ASSERT_TRUE(WaitUntil([&] { return worker->runs == 2 && worker->IsFinished() && !worker->IsRunning(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(worker->runs, 2);  // finished: not run again
    EXPECT_EQ(worker->GetState(), kFlowAdbAnswered);
    // Each case uses the same key, and emplace would not replace the worker of the case before. A
    // new manager starts with an empty map.
    RenewManager();
  }
}

TEST_F(DeviceMonitorTest, RetiredRunningWorkerIsFreedOnlyAfterItsRun) {
  HeldWorker* worker = Add(L"a_1", /*ignores_stop=*/true);
  manager_->ProcessNextDevice();
  ASSERT_TRUE(manager_->StartMonitor(5, 1));
  ASSERT_TRUE(WaitUntil([&] { return worker->runs == 1; }));
  Retire(L"a_1");
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  // The worker ignores its stop and is still inside Run, so freeing it now would pull the object
  // from under its own thread. That also keeps the pointer valid for the release below.
  EXPECT_EQ(deleted_, 0);
  worker->release = true;
  EXPECT_TRUE(WaitUntil([&] { return deleted_ == 1; }));
}

TEST_F(DeviceMonitorTest, NoFlowStartsWhileAHoldLives) {
  HeldWorker* worker = Add(L"a_1");
  // Released in advance: a flow that started despite the holds would run through and show up in
  // the count.
  worker->release = true;
  {
    const CDeviceManager::FlowHold hold(manager_);
    const CDeviceManager::FlowHold second(manager_);
    ASSERT_TRUE(manager_->StartMonitor(5, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(worker->runs, 0);
    EXPECT_FALSE(worker->IsRunning());
  }
  EXPECT_TRUE(WaitUntil([&] { return worker->runs == 1; }));
}

// The flow a hold kept back starts when the hold ends, not at the next regular pass.
TEST_F(DeviceMonitorTest, TheEndOfTheLastHoldStartsTheHeldFlowAtOnce) {
  constexpr plat::DWORD kTenMinutes = 600000;
  // With ten minutes between passes, a run seen within the wait below can only have been started
  // by the end of the holds.
  ASSERT_TRUE(manager_->StartMonitor(kTenMinutes, kTenMinutes));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));  // the first pass found nothing
  HeldWorker* worker = Add(L"a_1");
  worker->release = true;
  {
    const CDeviceManager::FlowHold hold(manager_);
    // Destroyed in reverse order, so this hold ends first while the other still blocks; the flow
    // may start only when both are gone.
    const CDeviceManager::FlowHold second(manager_);
  }
  EXPECT_TRUE(WaitUntil([&] { return worker->runs == 1 && worker->IsFinished(); }));
  manager_->Stop();
}

TEST_F(DeviceMonitorTest, FailedFlowIsClosedOnceWithoutARun) {
  HeldWorker* worker = Add(L"a_1");
  worker->SetState(kFlowAdbFailed);
  // Called directly, without the monitor, so exactly two passes happen. The first closes the
  // failed worker and the second must find nothing left to do; the failure state stays readable.
  manager_->ProcessNextDevice();
  manager_->ProcessNextDevice();
  EXPECT_EQ(worker->runs, 0);
  EXPECT_TRUE(worker->IsFinished());
  EXPECT_FALSE(worker->IsRunning());
  EXPECT_EQ(worker->GetState(), kFlowAdbFailed);
  EXPECT_EQ(worker->GetRunCounter(), 0);
}

TEST_F(DeviceMonitorTest, StopEndsRunningFlowsAndFreesTheirWorkers) {
  HeldWorker* worker = Add(L"a_1");
  ASSERT_TRUE(manager_->StartMonitor(5, 1));
  ASSERT_TRUE(WaitUntil([&] { return worker->runs == 1; }));
  // The worker is never released, so its run ends only because Stop tells it to.
  manager_->Stop();
  EXPECT_EQ(deleted_, 1);
  // Nothing starts after the stop.
  HeldWorker* late = Add(L"b_1");
  manager_->ProcessNextDevice();
  manager_->OnRetryAuthorized();
  EXPECT_EQ(late->runs, 0);
}

TEST_F(DeviceMonitorTest, StopIsBoundedAndKeepsAFlowThatDoesNotEnd) {
  HeldWorker* stuck = Add(L"a_1", /*ignores_stop=*/true);
  ASSERT_TRUE(manager_->StartMonitor(5, 1));
  ASSERT_TRUE(WaitUntil([&] { return stuck->runs == 1; }));
  const auto started = std::chrono::steady_clock::now();
  // The worker ignores the stop, so this call runs into its limit of 100 ms. The five seconds
  // allowed below leave room for a slow machine and still catch a Stop that waits for the flow.
  manager_->Stop(100);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(deleted_, 0);  // still running: kept
  stuck->release = true;
  ASSERT_TRUE(WaitUntil([&] { return !stuck->IsRunning(); }));
  // Once it ended, the manager's end frees it.
  DestroyManager();
  EXPECT_EQ(deleted_, 1);
}
