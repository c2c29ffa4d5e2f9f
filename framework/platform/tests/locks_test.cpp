#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "Locks.h"
#include "ProcessState.h"

using namespace Kzpf;

namespace {

std::vector<CCriticalSection2*> AllLocks() {
  return {&DescriptionDataLock(), &FormsLock(),        &AttributeCacheLock(), &ResourceLock(),
          &DevModeLock(),         &SpecialPagesLock(), &DocEventMapLock()};
}

}  // namespace

TEST(ProcessLocks, FirstUseFromManyThreadsMakesOneLockEach) {
  DeleteProcessLocks();
  constexpr int kThreads = 16;
  std::atomic<bool> go{false};
  std::vector<std::vector<CCriticalSection2*>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      seen[t] = AllLocks();
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  for (int t = 1; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
  EXPECT_EQ(std::set<CCriticalSection2*>(seen[0].begin(), seen[0].end()).size(), 7u);

  // Start-up after first use keeps the locks; exit and a later use make new ones.
  CreateProcessLocks();
  EXPECT_EQ(AllLocks(), seen[0]);
  DeleteProcessLocks();
  CreateProcessLocks();
  CCriticalSection2Lock hold(FormsLock());  // usable again
}

TEST(ProcessLocks, ReentrantForTheOwnerAndExclusiveForOthers) {
  constexpr int kThreads = 4, kEach = 20000;
  long counter = 0;  // guarded by ResourceLock only
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kEach; ++i) {
        CCriticalSection2Lock outer(ResourceLock());
        CCriticalSection2Lock inner(ResourceLock());  // the owner takes it again without blocking
        long v = counter;
        counter = v + 1;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, static_cast<long>(kThreads) * kEach);
}

TEST(ProcessLocks, FormsNestingDoesNotBlockADescriptionLoader) {
  // One thread builds the form list (forms, then description and resources);
  // another only loads descriptions. Both must get through.
  constexpr int kRounds = 5000;
  std::atomic<int> done{0};
  std::thread forms([&] {
    for (int i = 0; i < kRounds; ++i) {
      CCriticalSection2Lock f(FormsLock());
      CCriticalSection2Lock d(DescriptionDataLock());
      CCriticalSection2Lock r(ResourceLock());
      CCriticalSection2Lock again(FormsLock());  // reloading from within
    }
    ++done;
  });
  std::thread loader([&] {
    for (int i = 0; i < kRounds; ++i) CCriticalSection2Lock d(DescriptionDataLock());
    ++done;
  });
  forms.join();
  loader.join();
  EXPECT_EQ(done.load(), 2);
}

namespace {

int g_countedLockTaken = 0;
CCriticalSection2& CountedLock() {
  ++g_countedLockTaken;
  static CCriticalSection2 lock;
  return lock;
}

struct CountedObject {
  int value = 7;
};

}  // namespace

TEST(ProcessObjects, ExistingNeitherMakesTheObjectNorTakesItsLockBeforeItIsMade) {
  using Owner = ProcessObject<CountedObject, CountedLock>;
  // A release that comes before the object is made (or after the exit list
  // destroyed it and the locks are undone) finds nothing and takes no lock.
  EXPECT_EQ(Owner::Existing(), nullptr);
  EXPECT_EQ(g_countedLockTaken, 0);

  CountedObject* made = Owner::Get([] { return std::make_unique<CountedObject>(); });
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(Owner::Existing(), made);
  EXPECT_EQ(Owner::Existing()->value, 7);
  EXPECT_GT(g_countedLockTaken, 0);
}
