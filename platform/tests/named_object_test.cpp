// Tests of named mutexes, events and shared memory across processes.
#include "platform/named/named_object.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "platform/base/code_page.h"
#include "platform/base/runtime_dir.h"
#include "platform/thread/thread.h"
#include "platform/tests/support/peer_process.h"
#include "platform/tests/support/scoped_user_folders.h"

using namespace plat;

namespace {

// Gives each test its own user folders, so objects left by one test are not found by the next. The
// files behind the named objects lie in obj/ under folders_.runtime(), where the later tests plant
// their own.
class NamedObject : public testing::Test {
 protected:
  static std::wstring Peer(const std::string& words) { return Utf8ToWide("named_object_peer " + words); }

  ScopedUserFolders folders_;
};

}  // namespace

// A leading Global with either slash is dropped once, while Local is kept as part of the stem. In
// the fourth case the backslash, the blank and the slashes each become an underscore and the dots
// stay; the last slash and the two Chinese characters give the three underscores at the end.
TEST(NamedObjectStem, DropsTheGlobalPrefixAndReplacesOtherCharacters) {
  const struct {
    const wchar_t* name;
    const char* stem;
  } cases[] = {
      {L"{7511DCC8-F312-464C-9359-B062792ABC83}", "_7511DCC8-F312-464C-9359-B062792ABC83_"},
      {L"Global\\QuilStopAdb-F44BF88E", "QuilStopAdb-F44BF88E"},
      {L"Global/QUILUSBDaemon-A8843640", "QUILUSBDaemon-A8843640"},
      {L"Local\\a b/../设备", "Local_a_b_..___"},
      {L"Global\\Global\\x", "Global_x"},
  };
  for (const auto& c : cases) EXPECT_EQ(NamedObjectStem(c.name), c.stem) << WideToUtf8(c.name);
}

TEST_F(NamedObject, MutexAcrossProcessesEndsWithItsHolder) {
  const wchar_t* name = L"Global/QUILUSBDaemon-A8843640-B0BF-4171-AA2B-AB1056ECB462";
  PeerProcess holder(Peer("mutex Global/QUILUSBDaemon-A8843640-B0BF-4171-AA2B-AB1056ECB462"));
  // Reading both lines also puts the processes in order: the peer owns the mutex before this
  // process opens it.
  ASSERT_EQ(holder.ReadLine(), "new");
  ASSERT_EQ(holder.ReadLine(), "owned");

  HANDLE mutex = CreateMutex(nullptr, FALSE, name);
  ASSERT_NE(mutex, nullptr);
  // Opening an existing mutex succeeds, so only the last error tells the caller that it was not
  // the first.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  const DWORD start = GetTickCount();
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
  // A zero wait has to report a busy mutex without blocking; the bound is wide enough for a loaded
  // machine.
  EXPECT_LT(GetTickCount() - start, 1000u);
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));

  // A further process sees the same state as this one. It never owns the mutex, so killing it must
  // not release the holder's ownership.
  PeerProcess second(Peer("mutex Global/QUILUSBDaemon-A8843640-B0BF-4171-AA2B-AB1056ECB462"));
  EXPECT_EQ(second.ReadLine(), "exists");
  EXPECT_EQ(second.ReadLine(), "busy");
  second.Kill();

  holder.Kill();  // a dead owner releases it
  // The wait reports WAIT_OBJECT_0 rather than WAIT_ABANDONED, so a caller is not told that the
  // previous owner died. The five seconds allow for the system to finish ending the killed
  // process.
  EXPECT_EQ(WaitForSingleObject(mutex, 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex));
  CloseHandle(mutex);

  // With the last handle closed the name is gone, although nobody deleted it explicitly.
  EXPECT_EQ(OpenMutex(MUTEX_ALL_ACCESS, FALSE, name), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  mutex = CreateMutex(nullptr, FALSE, name);
  // A new object has to set the last error to success, or the ERROR_FILE_NOT_FOUND of the failed
  // open above would still be read here.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE opened = OpenMutex(MUTEX_ALL_ACCESS, FALSE, name);
  EXPECT_NE(opened, nullptr);
  CloseHandle(opened);
  CloseHandle(mutex);
}

// Ownership is tested along two lines: between threads that share a handle, and between two opens
// of one name within a single process.
TEST_F(NamedObject, MutexOwnedByAnotherThreadFailsAZeroWaitAtOnce) {
  const wchar_t* name = L"{20EADF62-0D9D-4C4F-8A20-F6CA04160066}";
  HANDLE mutex = CreateMutex(nullptr, FALSE, name);
  HANDLE other_open = CreateMutex(nullptr, FALSE, name);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  HANDLE unnamed = CreateMutex(nullptr, FALSE, nullptr);

  // The first promise holds this thread back until the mutexes are owned; the second keeps them
  // owned until all the zero waits below have been tried.
  std::promise<void> owned, release;
  std::thread owner([&] {
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // nests
    EXPECT_EQ(WaitForSingleObject(unnamed, 0), WAIT_OBJECT_0);
    owned.set_value();
    release.get_future().wait();
    // Two successful waits need two releases; the third finds nothing owned and fails.
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(unnamed));
  });
  owned.get_future().wait();
  // Covers the owner's own handle used from another thread, a separate open of the same name, and
  // a mutex without a name.
  for (HANDLE handle : {mutex, other_open, unnamed}) EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_TIMEOUT);
  EXPECT_FALSE(ReleaseMutex(mutex));
  release.set_value();
  owner.join();
  EXPECT_EQ(WaitForSingleObject(other_open, 0), WAIT_OBJECT_0);
  // Nesting counts for one open handle, not for the name: this is the same thread that has just
  // taken other_open, yet the wait through mutex times out.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);  // the other open owns it now
  EXPECT_TRUE(ReleaseMutex(other_open));
  EXPECT_EQ(WaitForSingleObject(unnamed, 0), WAIT_OBJECT_0);
  for (HANDLE handle : {mutex, other_open, unnamed}) CloseHandle(handle);
}

TEST_F(NamedObject, EventIsSeenAcrossProcessesAndEndsWithItsLastHandle) {
  const wchar_t* name = L"Global\\QuilStopAdb-F44BF88E-5D2A-448A-8C81-58358BC3FAD7";
  const std::string peer_name = "Global\\QuilStopAdb-F44BF88E-5D2A-448A-8C81-58358BC3FAD7";
  {
    // The peer opens the event without creating it. The block ends this peer before the setter
    // starts, so the setter's "new" is not affected by it.
    PeerProcess missing(Peer("event-wait " + peer_name + " 0"));
    EXPECT_EQ(missing.ReadLine(), "missing");
  }
  PeerProcess setter(Peer("event-set " + peer_name));
  ASSERT_EQ(setter.ReadLine(), "new");
  ASSERT_EQ(setter.ReadLine(), "set");

  HANDLE event = OpenEvent(EVENT_ALL_ACCESS, FALSE, name);
  ASSERT_NE(event, nullptr);
  // The peer set the event before this handle was opened, so the state belongs to the shared
  // object and not to a handle.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 50), WAIT_TIMEOUT);
  {
    PeerProcess waiter(Peer("event-wait " + peer_name + " 10000"));
    // Gives the peer time to be waiting when the event is set. A peer that comes late still finds
    // it set, so a slow machine does not make the test fail.
    Sleep(100);
    EXPECT_TRUE(SetEvent(event));
    EXPECT_EQ(waiter.ReadLine(), "signalled");
  }

  // A thread of this process waiting on another open of the event wakes on SetEvent.
  HANDLE second = CreateEvent(nullptr, TRUE, TRUE, name);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Clears the event through one handle while the thread below waits on the other, so the wait
  // cannot end before SetEvent.
  ResetEvent(event);
  // The async policy matters: a deferred call would start the wait only inside get().
  auto woke = std::async(std::launch::async, [&] { return WaitForSingleObject(second, 10000); });
  Sleep(50);
  SetEvent(event);
  EXPECT_EQ(woke.get(), WAIT_OBJECT_0);

  // All three holders, the setter and the two handles, must be gone before the name can count as
  // new again.
  setter.Kill();
  CloseHandle(event);
  CloseHandle(second);
  event = CreateEvent(nullptr, TRUE, FALSE, name);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // nothing signalled is left behind
  CloseHandle(event);
  // The second argument asks for an automatic reset, which a named event does not offer. No event
  // of that name exists at this point, so the refusal is not a clash with an older one.
  EXPECT_EQ(CreateEvent(nullptr, FALSE, FALSE, name), nullptr);
}

// Follows one block through its life: created here, shared with a peer, dropped by all holders,
// left behind by a killed process and created afresh.
TEST_F(NamedObject, SharedMemoryIsNewOnlyWhenNoLiveProcessHoldsIt) {
  const wchar_t* name = L"{7511DCC8-F312-464C-9359-B062792ABC83}";
  const std::string peer_name = "{7511DCC8-F312-464C-9359-B062792ABC83}";
  HANDLE mapping = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x100000, name);
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // A length of 0 maps the whole block.
  auto* view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  // A mark away from the start, where the peer writes, shows later that opening the block did not
  // clear it.
  std::strcpy(view + 132, "NULL");
  CloseHandle(mapping);  // the view keeps the block
  view[0] = 'g';
  {
    PeerProcess peer(Peer("shm " + peer_name));
    EXPECT_EQ(peer.ReadLine(), "exists");
    // The rest of the block is still zero, so the peer reads the single letter as a complete
    // string.
    EXPECT_EQ(peer.ReadLine(), "g");
    EXPECT_EQ(peer.ReadLine(), "written");
    EXPECT_STREQ(view, "peer");
    EXPECT_STREQ(view + 132, "NULL");
  }
  EXPECT_TRUE(UnmapViewOfFile(view));
  // A view can be released once; after that its address is no longer known as a view.
  EXPECT_FALSE(UnmapViewOfFile(view));

  PeerProcess crashed(Peer("shm " + peer_name));
  EXPECT_EQ(crashed.ReadLine(), "new");
  // The text written in the earlier round must be gone, because no process held the block in
  // between.
  EXPECT_EQ(crashed.ReadLine(), "");
  EXPECT_EQ(crashed.ReadLine(), "written");
  // A killed process gets no chance to clean up, so what it wrote may outlive it until the next
  // create.
  crashed.Kill();
  mapping = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0x100000, name);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));  // the dead run's block is new again
  view = static_cast<char*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view[0], '\0');
  // The block has 0x100000 bytes, so this asks for one byte too many.
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0x100001), nullptr);
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  EXPECT_EQ(OpenFileMapping(FILE_MAP_ALL_ACCESS, FALSE, name), nullptr);
}

namespace {

constexpr uid_t kOtherUser = 65534;

// The mode is set again after opening because the umask cuts the one given to open: with a umask
// of 022, 0666 would become 0644. The helper returns void because ASSERT_GE returns from it on
// failure.
void MakeFile(const std::string& path, mode_t mode) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, mode);
  ASSERT_GE(fd, 0) << path;
  ::fchmod(fd, mode);
  ::close(fd);
}

// Looks at the path itself, not at the target of a link. The mask drops the file type bits. When
// the path is missing the result is 0, which matches none of the expected modes.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

}  // namespace

TEST_F(NamedObject, ObjectsAnotherUserCouldReachAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make files of another user";
  const std::string obj = folders_.runtime() + "/obj";
  const std::string elsewhere = folders_ / "elsewhere";
  ::mkdir(elsewhere.c_str(), 0700);
  // Gives each case an empty private folder, whatever the case before left there. If obj is a
  // link, remove_all removes the link and leaves its target alone.
  const auto fresh_obj = [&] {
    std::filesystem::remove_all(obj);
    ::mkdir(obj.c_str(), 0700);
  };
  // All three names give the stem Guarded; the kind of object adds the ending, such as .mutex and
  // .owner, .event or .shm.
  const auto mutex = [] { return CreateMutex(nullptr, FALSE, L"Global\\Guarded"); };
  const auto event = [] { return CreateEvent(nullptr, TRUE, FALSE, L"Guarded"); };
  const auto memory = [] { return CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, L"Guarded"); };
  const struct {
    const char* what;
    std::function<void()> prepare;
    std::function<HANDLE()> create;
    // Every case ends in the same error code, so a piece of the refusal text is what shows that
    // the intended check refused it.
    const char* reason;
  } refused[] = {
      {"obj/ of another user", [&] { fresh_obj(); ::chown(obj.c_str(), kOtherUser, kOtherUser); }, mutex,
       "belongs to user 65534"},
      {"obj/ a link", [&] { std::filesystem::remove_all(obj); ::symlink(elsewhere.c_str(), obj.c_str()); }, event,
       "symbolic link"},
      {"obj/ a file", [&] { std::filesystem::remove_all(obj); MakeFile(obj, 0600); }, memory, "not a folder"},
      {"mutex file of another user", [&] {
         fresh_obj();
         // Mode 0666 lets everybody open the file, so the owner alone is the reason for the
         // refusal.
         MakeFile(obj + "/Guarded.mutex", 0666);
         ::chown((obj + "/Guarded.mutex").c_str(), kOtherUser, kOtherUser);
       }, mutex, "belongs to user 65534"},
      {"owner file of another user", [&] {
         fresh_obj();
         MakeFile(obj + "/Guarded.owner", 0600);
         ::chown((obj + "/Guarded.owner").c_str(), kOtherUser, kOtherUser);
       }, mutex, "belongs to user 65534"},
      {"memory file a link", [&] {
         fresh_obj();
         // The target is a private file of this user, which leaves the link as the only thing to
         // object to.
         MakeFile(elsewhere + "/block", 0600);
         ::symlink((elsewhere + "/block").c_str(), (obj + "/Guarded.shm").c_str());
       }, memory, "symbolic link"},
      {"event file a folder", [&] { fresh_obj(); ::mkdir((obj + "/Guarded.event").c_str(), 0700); }, event,
       "cannot be opened"},
  };
  for (const auto& c : refused) {
    c.prepare();
    // Without this, the access error of the previous case could pass for the one expected now.
    SetLastError(0);
    const HANDLE handle = c.create();
    EXPECT_EQ(handle, nullptr) << c.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << c.what;
    EXPECT_NE(GetRuntimeRefusal().find(c.reason), std::string::npos) << c.what << ": " << GetRuntimeRefusal();
    if (handle) CloseHandle(handle);
  }

  // This user's own folder and files that are open to others are made private and used.
  fresh_obj();
  ::chmod(obj.c_str(), 0777);
  MakeFile(obj + "/Guarded.event", 0666);
  const HANDLE handle = event();
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(ModeOf(obj), 0700u);
  // Loose modes are repaired where foreign ownership is refused: 0777 becomes 0700 for the folder,
  // and 0666 becomes 0600 for the file.
  EXPECT_EQ(ModeOf(obj + "/Guarded.event"), 0600u);
  CloseHandle(handle);
}

TEST_F(NamedObject, SharedMemorySmallerThanTheBlockIsNeverMapped) {
  // Another process holds a block of 100 bytes under the name.
  const std::string obj = folders_.runtime() + "/obj/";
  ::mkdir(obj.c_str(), 0700);
  const int held = ::open((obj + "Small.shm").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::ftruncate(held, 100), 0);
  // A flock belongs to the open file and not to the process, so this separate descriptor acts as
  // another holder although it lives in the same process.
  ASSERT_EQ(::flock(held, LOCK_SH), 0);
  EXPECT_EQ(CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, L"Small"), nullptr);
  // The existing 100 bytes are neither grown to 8192 nor handed out as if they were enough.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  // Asking for what it is works.
  HANDLE mapping = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, L"Small");
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(mapping);
  ::close(held);

  // A block that shrank after it was opened is not mapped past its end.
  mapping = CreateFileMapping(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, L"Shrinking");
  ASSERT_NE(mapping, nullptr);
  // Cuts the file behind the open handle, so the size checked at creation no longer holds and has
  // to be checked again when mapping. With pages of 4096 bytes, touching the second page of such a
  // view would end the process with SIGBUS.
  ASSERT_EQ(::truncate((obj + "Shrinking.shm").c_str(), 100), 0);
  EXPECT_EQ(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  CloseHandle(mapping);
}
