// The value list's re-entrant lock: the holder takes it again, other threads
// wait until the last release, and two lists lock together without deadlock.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "zam/reentrant_lock.h"
#include "zam/value_list.h"

namespace {

TEST(ReentrantLock, HolderTakesItAgainOthersWaitForTheLastRelease) {
  zam::ReentrantLock lock;
  lock.lock();
  lock.lock();
  EXPECT_TRUE(lock.try_lock());
  bool otherGot = true;
  std::thread([&] { otherGot = lock.try_lock(); }).join();
  EXPECT_FALSE(otherGot);
  lock.unlock();
  lock.unlock();
  std::thread([&] { otherGot = lock.try_lock(); }).join();
  EXPECT_FALSE(otherGot) << "still held once";
  lock.unlock();
  std::thread([&] {
    otherGot = lock.try_lock();
    if (otherGot) lock.unlock();
  }).join();
  EXPECT_TRUE(otherGot);
}

// Threads that find the lock held sleep and are woken one by one as it is
// let go; every one gets it, and never two at once.
TEST(ReentrantLock, SleepersAreWokenAndExcludeEachOther) {
  zam::ReentrantLock lock;
  int inside = 0, entries = 0, overlaps = 0;
  lock.lock();
  std::vector<std::thread> waiters;
  for (int t = 0; t < 3; ++t) {
    waiters.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        std::lock_guard<zam::ReentrantLock> hold(lock);
        if (++inside != 1) ++overlaps;
        ++entries;
        if (i % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --inside;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let them wait
  lock.unlock();
  for (auto& th : waiters) th.join();
  EXPECT_EQ(entries, 600);
  EXPECT_EQ(overlaps, 0);
}

// Threads that each hold a list across several of its operations (and take
// its lock again inside them) never see another thread's half-done update:
// the two values added in one holding stay next to each other.
TEST(ValueListLock, HoldingSpansSeveralOperations) {
  CZAMValueList list;
  constexpr int kThreads = 4, kRounds = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&list, t] {
      for (int i = 0; i < kRounds; ++i) {
        std::lock_guard<CZAMValueList> hold(list);
        list.AddValue(CZAMValue(t));
        std::this_thread::yield();
        list.AddValue(CZAMValue(t));
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_EQ(list.Length(), kThreads * kRounds * 2);
  for (int i = 0; i < list.Length(); i += 2) {
    CZAMValue a, b;
    ASSERT_EQ(list.GetValueAt(i, a), ZAM_OK);
    ASSERT_EQ(list.GetValueAt(i + 1, b), ZAM_OK);
    ASSERT_EQ(a.GetInteger(), b.GetInteger()) << "pair at " << i << " was split";
  }
}

// Two lists copied into each other from two threads at once lock both lists
// together; neither thread may block the other for good (a deadlock hangs
// here until the test times out), and each copy is whole.
TEST(ValueListLock, CrossCopiesDoNotDeadlock) {
  CZAMValueList a, b;
  a.AddValue(CZAMValue(1));
  b.AddValue(CZAMValue(2));
  std::thread one([&] {
    for (int i = 0; i < 500; ++i) a.AddValueList(b), a.RemoveFirstValue();
  });
  std::thread two([&] {
    for (int i = 0; i < 500; ++i) b.Clone(a);
  });
  one.join();
  two.join();
  for (const CZAMValueList* list : {&a, &b}) {
    ASSERT_GE(list->Length(), 1);
    CZAMValue v;
    for (int i = 0; i < list->Length(); ++i) {
      ASSERT_EQ(list->GetValueAt(i, v), ZAM_OK);
      EXPECT_TRUE(v.GetInteger() == 1 || v.GetInteger() == 2) << v.GetInteger();
    }
  }
}

}  // namespace
