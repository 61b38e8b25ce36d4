// Tests of the shared-memory block with the current device.
#include "foundation/ipc/shared_device_state.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "foundation/tests/support/test_env.h"
#include "platform/thread/thread.h"

using namespace plat;

namespace {

constexpr wchar_t kSlotMutex[] = L"{195CAF2B-3383-4608-BC87-D837157CECC5}";

std::wstring ReadSlot(CSharedDeviceState& state, int size = CSharedDeviceState::kSlotUnits) {
  std::vector<wchar_t> buffer(static_cast<size_t>(size) + 1, L'?');
  if (!state.ReadDeviceJson(buffer.data(), size)) return L"<failed>";
  return buffer.data();
}

int ReadState(CSharedDeviceState& state) {
  int value = 0;
  EXPECT_TRUE(state.ReadState(&value));
  return value;
}

std::unique_ptr<RunningProgram> StartPeer(const std::vector<std::string>& args) {
  auto peer = std::make_unique<RunningProgram>(TestProgramPath("shared_state_peer"), args);
  EXPECT_EQ(peer->ReadLine(), "ready");
  return peer;
}

}  // namespace

TEST(SharedDeviceState, BlockLayoutIsBinding) {
  ScopedUserFolders env;
  CSharedDeviceState state;
  EXPECT_EQ(ReadSlot(state), L"");
  EXPECT_EQ(ReadState(state), -1);
  ASSERT_TRUE(state.WriteDeviceJson(L"NULL"));
  EXPECT_EQ(ReadSlot(state), L"NULL");

  const std::string block =
      ReadFileText(env.path() + "/runtime/obj/_7511DCC8-F312-464C-9359-B062792ABC83_.shm");
  ASSERT_EQ(block.size(), 0x100000u);
  EXPECT_EQ(block.substr(0, 132), std::string(132, '\0'));
  EXPECT_EQ(block.substr(132, 10), std::string("N\0U\0L\0L\0\0\0", 10));
  EXPECT_EQ(block.substr(10372, 4), "\xFF\xFF\xFF\xFF");
}

TEST(SharedDeviceState, TextsUpToTheSlotFitAndLongerOnesAreRefused) {
  ScopedUserFolders env;
  CSharedDeviceState state;
  const std::wstring fits(CSharedDeviceState::kSlotUnits - 1, L'a');
  ASSERT_TRUE(state.WriteDeviceJson(fits.c_str()));
  EXPECT_EQ(ReadSlot(state), fits);
  // The GUI's reader holds one code unit less.
  EXPECT_EQ(ReadSlot(state, CSharedDeviceState::kGuiReadUnits), fits.substr(1));

  // Too long: refused, and the slot (with what follows it) stays as it was.
  EXPECT_FALSE(state.WriteDeviceJson(std::wstring(CSharedDeviceState::kSlotUnits, L'b').c_str()));
  // A character outside the BMP takes two code units.
  EXPECT_FALSE(state.WriteDeviceJson((fits.substr(1) + L"\U0001F600").c_str()));
  EXPECT_EQ(ReadSlot(state), fits);
  EXPECT_EQ(ReadState(state), -1);

  const std::wstring chinese = L"{\"name\":\"手机\U0001F600\"}";
  ASSERT_TRUE(state.WriteDeviceJson(chinese.c_str()));
  EXPECT_EQ(ReadSlot(state), chinese);
  EXPECT_EQ(ReadSlot(state, 3), L"{\"");

  EXPECT_FALSE(state.WriteDeviceJson(nullptr));
  wchar_t buffer[4];
  EXPECT_FALSE(state.ReadDeviceJson(buffer, 0));
}

TEST(SharedDeviceState, FirstProgramInitialisesAndAKilledOneLeavesNothing) {
  ScopedUserFolders env;
  {
    auto peer = StartPeer({"write", "{\"serial\":\"A1\"}"});
    // The block exists: opening it again keeps its contents.
    CSharedDeviceState state;
    EXPECT_EQ(ReadSlot(state), L"{\"serial\":\"A1\"}");
    EXPECT_EQ(ReadState(state), -1);
    ASSERT_TRUE(state.WriteDeviceJson(L"NULL"));
    peer->Kill();
  }
  // Nobody holds the block any more: the next program starts from a fresh one.
  auto peer = StartPeer({"write", "{\"serial\":\"B2\"}"});
  peer->Kill();
  CSharedDeviceState state;
  EXPECT_EQ(ReadSlot(state), L"");
  EXPECT_EQ(ReadState(state), -1);
}

TEST(SharedDeviceState, BusySlotMutexFailsAtOnce) {
  ScopedUserFolders env;
  CSharedDeviceState state;
  ASSERT_TRUE(state.WriteDeviceJson(L"NULL"));

  // Owned by another thread of this process.
  HANDLE taken = CreateEvent(TRUE, FALSE);
  HANDLE release = CreateEvent(TRUE, FALSE);
  std::thread owner([&] {
    HANDLE mutex = CreateMutex(nullptr, FALSE, kSlotMutex);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    SetEvent(taken);
    WaitForSingleObject(release, INFINITE);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
  });
  ASSERT_EQ(WaitForSingleObject(taken, 5000), WAIT_OBJECT_0);
  EXPECT_FALSE(state.WriteDeviceJson(L"{}"));
  EXPECT_EQ(ReadSlot(state), L"<failed>");
  EXPECT_EQ(ReadState(state), -1);  // the state has its own mutex
  SetEvent(release);
  owner.join();
  CloseHandle(taken);
  CloseHandle(release);
  EXPECT_EQ(ReadSlot(state), L"NULL");

  // Owned by another process.
  auto peer = StartPeer({"hold-slot"});
  EXPECT_FALSE(state.WriteDeviceJson(L"{}"));
  EXPECT_EQ(ReadSlot(state), L"<failed>");
  peer->Kill();
  EXPECT_TRUE(state.WriteDeviceJson(L"{}"));
  EXPECT_EQ(ReadSlot(state), L"{}");
}
