// The process-wide singleton slot: a class T derives from CDHSingleton<T> and gets the static
// GetInstance and ReleaseInstance. A class with a private constructor befriends
// CDHSingleton<T>.
//
// GetInstance creates the object on first use; after ReleaseInstance it returns null for the
// rest of the process and never creates again. ReleaseInstance takes no lock: the owning
// program calls it once in its teardown, after the threads that use the object have stopped.
#pragma once

#include <atomic>
#include <new>

#include "foundation/base/sync_objects.h"

template <typename T>
class CDHSingleton {
 public:
  static T* GetInstance() {
    T* instance = instance_.load(std::memory_order_acquire);
    if (instance != nullptr) return instance;
    CDHAutoLock lock(&Guard());
    instance = instance_.load(std::memory_order_relaxed);
    if (instance == nullptr && released_.load() == 0) {
      try {
        instance = new T();
      } catch (const std::bad_alloc&) {
        return nullptr;  // the next call tries again
      }
      instance_.store(instance, std::memory_order_release);
    }
    return instance;
  }

  static void ReleaseInstance() {
    if (released_.load() != 0) return;
    if (instance_.load() == nullptr) return;
    released_.store(1);
    delete instance_.exchange(nullptr);
  }

 protected:
  CDHSingleton() = default;
  ~CDHSingleton() = default;

 private:
  // Built on first use, so an accessor that runs during static initialisation finds it.
  static CDHCriticalSection& Guard() {
    static CDHCriticalSection guard;
    return guard;
  }

  inline static std::atomic<T*> instance_{nullptr};
  inline static std::atomic<int> released_{0};
};
