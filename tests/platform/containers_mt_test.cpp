// Locked tables and lists shared by threads: writers add and remove while
// readers look up and walk with both iterator kinds.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "frame/platform/common/containers.h"

// Each writer cycles through 50 keys of its own. Every third step removes a key, and the others
// replace it with a value equal to the key. Readers count an entry whose value differs from its
// key, and a sorted walk whose keys go down.
TEST(ContainersMT, TableWritersAndWalkers) {
  CCStringHashTable t(53);
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < 2000; ++i) {
        std::string k = "w" + std::to_string(w) + "-" + std::to_string(i % 50);
        if (i % 3 == 2) t.Remove(k.c_str());
        else t.Replace(k.c_str(), k.c_str());
      }
    });
  }
  for (int r = 0; r < 2; ++r) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        // The iterator is built before LockMT, and the walk itself runs under the lock.
        CBaseHashTableIterator_MT it(&t);
        t.LockMT();  // entries stay valid while the walker holds the lock
        while (const CBaseHashKey* e = it.nextElement()) {
          if (std::string(CCStringHashTable::EntryKey(e)) != CCStringHashTable::EntryValue(e)) ++bad;
        }
        t.UnlockMT();
        CBaseHashTableSortedIterator_MT sorted(&t);
        std::string last;
        t.LockMT();
        while (const CBaseHashKey* e = sorted.nextElement()) {
          std::string k = CCStringHashTable::EntryKey(e);
          if (k < last) ++bad;
          last = k;
        }
        t.UnlockMT();
        CCString v;
        // A miss is allowed because writer 0 removes "w0-1" on some steps. A hit must still carry
        // the matching value.
        if (t.Get("w0-1", v) && v != "w0-1") ++bad;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}

// Each writer appends the address of its own cell on odd steps and removes the head on even steps.
// An iterator must therefore only ever see the addresses of cells[0] or cells[1].
TEST(ContainersMT, ListAddersAndIterators) {
  CBaseList_MT l;  // stores the pointers as given
  static int cells[4] = {0, 1, 2, 3};
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < 3000; ++i) {
        if (i % 2) l.AddTail(&cells[w]);
        else l.RemoveHead();
      }
    });
  }
  threads.emplace_back([&] {
    for (int i = 0; i < 300; ++i) {
      CBaseListIterator_MT it(&l);
      while (void* p = it.nextElement()) {
        if (p != &cells[0] && p != &cells[1]) ++bad;
      }
    }
  });
  for (auto& th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
}
