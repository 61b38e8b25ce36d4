/*
 * Backs mutexes and manual-reset events with files, so that processes can share them by name, and
 * keeps unnamed mutexes in memory alone. Creating or opening a name first holds its object file,
 * then wraps it in a kernel object and registers that for a handle. Waits try TryAcquire, again
 * every PollInterval where another process may change the state, while releases and event writes
 * go through ChangeState. The last error left by HoldObjectFile tells new from existing, so it is
 * saved at once and restored before a named create returns.
 */
#include "platform/named/named_object.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/base/kernel_object.h"
#include "platform/base/runtime_dir.h"
#include "platform/named/named_object_file.h"
#include "platform/thread/thread.h"

namespace plat {
namespace {

// How often a wait looks again at what another process may have changed.
constexpr DWORD kPollMs = 10;

// A mutex; named ones hold their .mutex file and take ownership through their own open of
// the .owner file, so another open (another handle set, another process) sees it taken.
// owner_ and count_ change only under the wait lock (TryAcquire, Unacquire, ChangeState).
class MutexObject : public KernelObject {
 public:
  MutexObject() = default;
  MutexObject(HeldObjectFile holder, int owner_fd) : holder_(std::move(holder)), owner_fd_(owner_fd) {}
  ~MutexObject() override {
    if (owner_fd_ >= 0) close(owner_fd_);
  }

  // count_ is tested before the file lock because flock succeeds again on a descriptor that
  // already holds it, which would let a second thread of this process in. An owner that takes the
  // mutex twice has count_ 2 and needs two releases.
  bool TryAcquire() override {
    const DWORD thread = GetCurrentThreadId();
    if (count_ > 0) {
      if (owner_ != thread) return false;
      ++count_;
      return true;
    }
    // LOCK_NB makes a mutex owned elsewhere a failed try instead of blocking inside the wait lock.
    // Unnamed mutexes have descriptor -1 and skip the file.
    if (owner_fd_ >= 0 && flock(owner_fd_, LOCK_EX | LOCK_NB) != 0) return false;
    owner_ = thread;
    count_ = 1;
    return true;
  }

  void Unacquire() override {
    if (count_ > 0 && --count_ == 0) Unlock();
  }

  // An unlock in another process wakes nobody here, so named mutexes are polled; an unnamed one
  // changes only in this process.
  DWORD PollInterval() const override { return owner_fd_ >= 0 ? kPollMs : INFINITE; }

  bool Release() {
    bool released = false;
    const DWORD thread = GetCurrentThreadId();
    ChangeState([&] {
      if (count_ == 0 || owner_ != thread) return;
      if (--count_ == 0) Unlock();
      released = true;
    });
    return released;
  }

 private:
  void Unlock() {
    owner_ = 0;
    if (owner_fd_ >= 0) flock(owner_fd_, LOCK_UN);
  }

  HeldObjectFile holder_;
  const int owner_fd_ = -1;
  DWORD owner_ = 0;
  int count_ = 0;
};

// A named manual-reset event: the first byte of its file is the state.
class NamedEventObject : public EventObject {
 public:
  explicit NamedEventObject(HeldObjectFile file) : file_(std::move(file)) {}

  // Reading leaves the byte alone, so one signal lets every waiter through until Reset. pread
  // moves no file position, and an empty file counts as not signalled.
  bool TryAcquire() override {
    char state = 0;
    return pread(file_.fd(), &state, 1, 0) == 1 && state == '1';
  }

  DWORD PollInterval() const override { return kPollMs; }

  void Set() override { Write('1'); }
  void Reset() override { Write('0'); }

 private:
  void Write(char state) {
    ChangeState([&] {
      while (pwrite(file_.fd(), &state, 1, 0) < 0 && errno == EINTR) {
      }
    });
  }

  HeldObjectFile file_;
};

// Truncating first drops whatever an earlier run left, so on success the file is exactly one byte
// long.
bool WriteState(int fd, bool signalled) {
  const char state = signalled ? '1' : '0';
  return ftruncate(fd, 0) == 0 && pwrite(fd, &state, 1, 0) == 1;
}

HANDLE OpenNamedMutex(const wchar_t* name, bool create, BOOL initial_owner) {
  HeldObjectFile holder =
      HoldObjectFile(ObjectFilePath(name, ".mutex"), create, [](int) { return true; });
  if (!holder.valid()) return nullptr;
  const DWORD outcome = GetLastError();
  // Each handle opens the file anew, since flock belongs to the open description: two handles in
  // one process then exclude each other like two processes.
  const int owner_fd = OpenObjectFile(ObjectFilePath(name, ".owner"), true);
  if (owner_fd < 0) return nullptr;
  auto mutex = std::make_shared<MutexObject>(std::move(holder), owner_fd);
  const HANDLE handle = RegisterKernelObject(mutex);
  if (initial_owner && outcome == ERROR_SUCCESS) WaitForSingleObject(handle, 0);
  SetLastError(outcome);
  return handle;
}

}  // namespace

HANDLE CreateMutex(const SECURITY_ATTRIBUTES* /*attributes*/, BOOL initial_owner, const wchar_t* name) {
  if (!name) {
    const HANDLE handle = RegisterKernelObject(std::make_shared<MutexObject>());
    if (initial_owner) WaitForSingleObject(handle, 0);
    SetLastError(ERROR_SUCCESS);
    return handle;
  }
  return OpenNamedMutex(name, true, initial_owner);
}

HANDLE OpenMutex(DWORD /*access*/, BOOL /*inherit_handle*/, const wchar_t* name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return OpenNamedMutex(name, false, FALSE);
}

BOOL UserMutexExists(DWORD uid, const wchar_t* name) {
  if (!name) return FALSE;
  const std::string path = RuntimeDirOfUser(uid) + "/obj/" + NamedObjectStem(name) + ".mutex";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return FALSE;
  // Only the account's own file counts; a holder keeps a shared lock on it.
  struct stat info {};
  bool held = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == uid;
  // Probes with an exclusive lock that a holder's shared one blocks. If it is granted, nobody
  // holds the mutex, and close gives it back.
  if (held) held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);
  return held ? TRUE : FALSE;
}

BOOL ReleaseMutex(HANDLE mutex) {
  const auto object = GetKernelObjectAs<MutexObject>(mutex);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!object->Release()) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  return TRUE;
}

HANDLE CreateEvent(const SECURITY_ATTRIBUTES* /*attributes*/, BOOL manual_reset, BOOL initial_state,
                   const wchar_t* name) {
  if (!name) {
    const HANDLE handle = CreateEvent(manual_reset, initial_state);
    SetLastError(ERROR_SUCCESS);
    return handle;
  }
  // TryAcquire cannot consume the byte it reads, so a named event could not let just one waiter
  // through.
  if (!manual_reset) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HeldObjectFile file = HoldObjectFile(ObjectFilePath(name, ".event"), true,
                                       [&](int fd) { return WriteState(fd, initial_state != FALSE); });
  if (!file.valid()) return nullptr;
  const DWORD outcome = GetLastError();
  const HANDLE handle = RegisterKernelObject(std::make_shared<NamedEventObject>(std::move(file)));
  SetLastError(outcome);
  return handle;
}

HANDLE OpenEvent(DWORD /*access*/, BOOL /*inherit_handle*/, const wchar_t* name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  HeldObjectFile file = HoldObjectFile(ObjectFilePath(name, ".event"), false, [](int) { return true; });
  if (!file.valid()) return nullptr;
  return RegisterKernelObject(std::make_shared<NamedEventObject>(std::move(file)));
}

}  // namespace plat
