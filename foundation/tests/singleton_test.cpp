// Tests of the process-wide singleton slot.
#include "foundation/base/singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/base/sync_objects.h"

namespace {

// Each test uses its own class: a slot lives for the whole process.
template <int N>
class Counted : public CDHSingleton<Counted<N>> {
 public:
  // Static members of a template exist once per N, so the counts of one test do not disturb
  // another's.
  inline static std::atomic<int> constructed{0};
  inline static std::atomic<int> destroyed{0};
  // How many of the next constructor calls will throw.
  inline static std::atomic<int> failures_left{0};

 private:
  // The base creates and destroys the object, and both the constructor and the destructor are
  // private.
  friend class CDHSingleton<Counted<N>>;
  Counted() {
    // Throwing before the increment keeps constructed a count of finished objects only.
    if (failures_left > 0) {
      --failures_left;
      throw std::bad_alloc();
    }
    ++constructed;
  }
  virtual ~Counted() { ++destroyed; }
};

}  // namespace

TEST(Singleton, RacingThreadsGetOneObject) {
  using S = Counted<1>;
  constexpr int kThreads = 16;
  std::latch start(kThreads);
  std::vector<S*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // No thread passes until all 16 have arrived, which makes the first calls overlap. Each
      // thread then writes only its own element, so the vector needs no lock.
      start.arrive_and_wait();
      seen[i] = S::GetInstance();
    });
  }
  for (auto& thread : threads) thread.join();
  ASSERT_NE(seen[0], nullptr);
  for (S* instance : seen) EXPECT_EQ(instance, seen[0]);
  EXPECT_EQ(S::constructed, 1);
}

TEST(Singleton, ReleaseIsFinal) {
  using S = Counted<2>;
  ASSERT_NE(S::GetInstance(), nullptr);
  S::ReleaseInstance();
  EXPECT_EQ(S::destroyed, 1);
  // A released slot yields null instead of a new object, and a second release destroys nothing.
  EXPECT_EQ(S::GetInstance(), nullptr);
  S::ReleaseInstance();
  EXPECT_EQ(S::destroyed, 1);
  EXPECT_EQ(S::constructed, 1);
}

// Releasing an empty slot does not close it. The bad_alloc surfaces as null, and the next call
// tries again.
TEST(Singleton, ReleaseBeforeCreationAndFailedCreationLeaveTheSlotOpen) {
  using S = Counted<3>;
  S::ReleaseInstance();
  S::failures_left = 1;
  EXPECT_EQ(S::GetInstance(), nullptr);
  EXPECT_NE(S::GetInstance(), nullptr);
  EXPECT_EQ(S::constructed, 1);
}

TEST(SyncObjects, CriticalSectionIsRecursiveAndAutoLockUnlocksOnEveryExit) {
  CDHCriticalSection section;
  try {
    CDHAutoLock outer(&section);
    CDHAutoLock inner(&section);  // the owner may lock again
    throw std::runtime_error("leave");
  } catch (const std::runtime_error&) {
  }
  std::atomic<bool> taken{false};
  std::thread other([&] {
    CDHAutoLock lock(&section);
    taken = true;
  });
  // If unwinding had left either lock held, this join would hang instead of reporting a failure.
  other.join();
  EXPECT_TRUE(taken);
}
