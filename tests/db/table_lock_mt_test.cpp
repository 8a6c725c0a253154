// The database and store lock (CZAMTableLock): re-entrant either way, readers
// hold it together, a writer holds it alone, and it is released only by a
// thread's last hold. Every case runs on both forms of the lock, the plain one
// and the one with spread readers. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "db/table_lock.h"

namespace {

using namespace std::chrono_literals;

const CZAMTableLock::Readers kForms[] = {CZAMTableLock::kPlain, CZAMTableLock::kSpreadReaders};

// True when another thread can take the lock exclusively right now.
bool FreeForOtherThread(const CZAMTableLock& lock) {
  bool got = false;
  std::thread other([&] {
    got = lock.TryLockMT();
    if (got) lock.UnlockMT();
  });
  other.join();
  return got;
}

// The holds of one thread as a sequence: 'X' exclusive, 'S' shared, 'x' and
// 's' their releases. After each step the lock is free for another thread
// exactly when the thread holds nothing.
struct Sequence {
  const char* steps;
};

class TableLockTest : public ::testing::TestWithParam<Sequence> {};

TEST_P(TableLockTest, NestedHoldsReleaseOnlyAtTheLast) {
 for (CZAMTableLock::Readers form : kForms) {
  SCOPED_TRACE(form == CZAMTableLock::kPlain ? "plain" : "spread readers");
  CZAMTableLock lock(form);
  int held = 0;
  EXPECT_TRUE(FreeForOtherThread(lock));
  for (const char* p = GetParam().steps; *p != 0; ++p) {
    switch (*p) {
      case 'X': lock.LockMT(); ++held; break;
      case 'S': lock.LockShared(); ++held; break;
      case 'x': lock.UnlockMT(); --held; break;
      case 's': lock.UnlockShared(); --held; break;
    }
    EXPECT_EQ(FreeForOtherThread(lock), held == 0)
        << "after step " << (p - GetParam().steps) << " of " << GetParam().steps;
  }
  EXPECT_EQ(held, 0);
 }
}

INSTANTIATE_TEST_SUITE_P(
    Holds, TableLockTest,
    ::testing::Values(Sequence{"Xx"}, Sequence{"Ss"}, Sequence{"XXxx"}, Sequence{"SSss"},
                      Sequence{"XSsx"}, Sequence{"XSxs"}, Sequence{"XSXxsx"},
                      Sequence{"XSSxss"}, Sequence{"SsXx"}));

// Two readers hold the lock at the same time: each waits, holding it, for
// the other to hold it too.
TEST(TableLockSharedTest, ReadersHoldTogether) {
 for (CZAMTableLock::Readers form : kForms) {
  CZAMTableLock lock(form);
  std::atomic<int> inside{0};
  std::atomic<bool> bothSeen[2] = {false, false};
  auto reader = [&](int me) {
    lock.LockShared();
    ++inside;
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (inside.load() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    bothSeen[me] = inside.load() == 2;
    lock.UnlockShared();
  };
  std::thread a(reader, 0), b(reader, 1);
  a.join();
  b.join();
  EXPECT_TRUE(bothSeen[0].load()) << form;
  EXPECT_TRUE(bothSeen[1].load()) << form;
 }
}

// Writers change two numbers together; readers, re-entering their shared
// hold, never see them differ.
TEST(TableLockSharedTest, WritersExcludeReaders) {
 for (CZAMTableLock::Readers form : kForms) {
  CZAMTableLock lock(form);
  long first = 0, second = 0;
  std::atomic<bool> torn{false};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        lock.LockMT();
        ++first;
        lock.LockShared();  // nested under the exclusive hold
        lock.LockMT();
        ++second;
        lock.UnlockMT();
        lock.UnlockShared();
        lock.UnlockMT();
      }
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      while (!stop.load()) {
        lock.LockShared();
        lock.LockShared();
        if (first != second) torn = true;
        lock.UnlockShared();
        lock.UnlockShared();
      }
    });
  }
  threads[0].join();
  threads[1].join();
  stop = true;
  threads[2].join();
  threads[3].join();
  EXPECT_FALSE(torn.load());
  EXPECT_EQ(first, 40000) << form;
  EXPECT_EQ(second, 40000) << form;
 }
}

}  // namespace

// A thread that holds many locks at once (more than the few it keeps at hand)
// still counts each one's holds apart and releases each at its last hold,
// whatever the order of the releases.
TEST(TableLockManyTest, ManyLocksHeldByOneThreadReleaseIndependently) {
  constexpr int kLocks = 40;
  std::vector<std::unique_ptr<CZAMTableLock>> locks;
  for (int i = 0; i < kLocks; ++i) {
    locks.push_back(std::make_unique<CZAMTableLock>(kForms[i % 2]));
  }
  // Even locks exclusively, odd ones shared; every one twice.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kLocks; ++i) {
      if (i % 2 == 0) locks[i]->LockMT(); else locks[i]->LockShared();
    }
  }
  // Released from the middle outwards, first one hold each: all stay held.
  std::vector<int> order;
  for (int d = 0; d < kLocks / 2; ++d) {
    order.push_back(kLocks / 2 + d);
    order.push_back(kLocks / 2 - 1 - d);
  }
  auto release = [&](int i) {
    if (i % 2 == 0) locks[i]->UnlockMT(); else locks[i]->UnlockShared();
  };
  for (int i : order) release(i);
  for (int i = 0; i < kLocks; ++i) EXPECT_FALSE(FreeForOtherThread(*locks[i])) << i;
  // The last holds: each lock is free the moment its own last hold goes, and
  // the others stay held.
  for (size_t k = 0; k < order.size(); ++k) {
    release(order[k]);
    EXPECT_TRUE(FreeForOtherThread(*locks[order[k]])) << order[k];
    if (k + 1 < order.size()) {
      EXPECT_FALSE(FreeForOtherThread(*locks[order[k + 1]])) << order[k + 1];
    }
  }
}
