// Locks: an abstract lock, the recursive critical section every owner embeds by value, and
// the scoped guard used for every locked region.
#pragma once

#include <mutex>

class CDHSyncObject {
 public:
  virtual ~CDHSyncObject() = default;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

// Recursive, like a Windows critical section: the owning thread may lock it again.
class CDHCriticalSection : public CDHSyncObject {
 public:
  CDHCriticalSection() = default;
  CDHCriticalSection(const CDHCriticalSection&) = delete;
  CDHCriticalSection& operator=(const CDHCriticalSection&) = delete;

  void Lock() override { mutex_.lock(); }
  void Unlock() override { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Locks on construction and unlocks on destruction, on every exit path.
class CDHAutoLock {
 public:
  explicit CDHAutoLock(CDHSyncObject* lock) : lock_(lock) { lock_->Lock(); }
  ~CDHAutoLock() { lock_->Unlock(); }
  CDHAutoLock(const CDHAutoLock&) = delete;
  CDHAutoLock& operator=(const CDHAutoLock&) = delete;

 private:
  CDHSyncObject* lock_;
};
