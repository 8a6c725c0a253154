// Concurrency: threads registering the same and different object names, and
// threads walking shared lists while others append to them. Run under
// ThreadSanitizer by the test script.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "frame/hooks.h"
#include "object/object_table.h"
#include "zam/binding_list.h"
#include "zam/object.h"
#include "zam/value_list.h"

namespace {

constexpr int kThreads = 4;

class ObjectMtTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(zam::hooks::CreateObjectTables(), ZAM_OK); }
};

void RunThreads(int count, const std::function<void(int)>& body) {
  std::vector<std::thread> threads;
  for (int t = 0; t < count; ++t) threads.emplace_back(body, t);
  for (auto& th : threads) th.join();
}

}  // namespace

TEST_F(ObjectMtTest, IdsAreUniqueAndStableAcrossThreads) {
  constexpr int kNames = 300;
  // Per thread: name -> id as that thread saw it.
  std::vector<std::map<std::string, uint32_t>> seen(kThreads);
  std::atomic<int> invalid{0};
  RunThreads(kThreads, [&](int t) {
    for (int i = 0; i < kNames; ++i) {
      // Every thread registers the shared names, in different orders, and
      // names of its own in between.
      const int shared = (t % 2 == 0) ? i : kNames - 1 - i;
      for (const std::string& name :
           {"Mt.shared." + std::to_string(shared),
            "Mt.own." + std::to_string(t) + "." + std::to_string(i)}) {
        CZAMObject o(name.c_str(), t % 2 == 0 ? 30 : -3);
        if (!o.isValidObject()) ++invalid;
        seen[t][name] = o.GetObjectID();
      }
    }
  });
  EXPECT_EQ(invalid.load(), 0);

  std::map<std::string, uint32_t> agreed;
  for (const auto& perThread : seen) {
    for (const auto& [name, id] : perThread) {
      auto [it, inserted] = agreed.emplace(name, id);
      EXPECT_EQ(it->second, id) << name << " got two ids";
    }
  }
  ASSERT_EQ(agreed.size(), static_cast<size_t>(kNames + kThreads * kNames));
  std::set<uint32_t> ids;
  for (const auto& [name, id] : agreed) {
    EXPECT_NE(id, ZAM_NO_OBJECT_ID) << name;
    EXPECT_TRUE(ids.insert(id).second) << "id " << id << " given twice";
    // Stable: a later construction and the look-up by id agree.
    EXPECT_EQ(CZAMObject(name.c_str()).GetObjectID(), id) << name;
    CZAMObject byId;
    ASSERT_EQ(byId.GetByObjectID(id), ZAM_OK) << id;
    EXPECT_EQ(name, byId.GetName());
  }
  // The first registration of a shared name fixed one of the two timeouts.
  for (int i = 0; i < kNames; ++i) {
    const long timeout = CZAMObject(("Mt.shared." + std::to_string(i)).c_str()).GetTimeout();
    EXPECT_TRUE(timeout == 30 || timeout == -3) << i << ": " << timeout;
  }
}

TEST_F(ObjectMtTest, WalkersSeeConsistentPrefixesWhileOthersAppend) {
  constexpr int kPerWriter = 2000;
  constexpr int kWriters = 2;
  CZAMValueList shared;
  std::atomic<int> writersLeft{kWriters};
  std::atomic<int> badWalks{0};
  std::atomic<long> walks{0};
  RunThreads(kWriters + 2, [&](int t) {
    if (t < kWriters) {
      for (int i = 0; i < kPerWriter; ++i) {
        // Writer t appends t*kPerWriter+i, as integers and texts in turn.
        const int v = t * kPerWriter + i;
        const CZAMValue value = (i % 2) ? CZAMValue(v)
                                        : CZAMValue(std::to_string(v).c_str(), ZAM_TYPE_STRING);
        ASSERT_EQ(shared.AddValue(value), ZAM_OK);
      }
      --writersLeft;
      return;
    }
    int lastLength = 0;
    do {
      // A walk copies every element; each writer's values appear in order.
      CZAMValueListIterator it(shared);
      CZAMValue v;
      std::vector<long> lastOfWriter(kWriters, -1);
      int length = 0;
      while (it.nextValueElement(v)) {
        const long n = v.GetInteger();
        const int writer = static_cast<int>(n / kPerWriter);
        if (n < 0 || writer >= kWriters || n <= lastOfWriter[writer]) ++badWalks;
        else lastOfWriter[writer] = n;
        ++length;
      }
      if (length < lastLength) ++badWalks;  // the list only grows
      lastLength = length;
      ++walks;
      // A copy of the list is a consistent snapshot too.
      CZAMValueList copy(shared);
      if (copy.Length() < lastLength) ++badWalks;
    } while (writersLeft.load() > 0);
  });
  EXPECT_EQ(badWalks.load(), 0);
  EXPECT_GT(walks.load(), 0);
  ASSERT_EQ(shared.Length(), kWriters * kPerWriter);
  std::set<long> values;
  CZAMValueListIterator it(shared);
  CZAMValue v;
  while (it.nextValueElement(v)) values.insert(v.GetInteger());
  EXPECT_EQ(values.size(), static_cast<size_t>(kWriters * kPerWriter));
}

TEST_F(ObjectMtTest, FilteredBindingWalksWhileOthersAppend) {
  constexpr int kPerWriter = 300;
  CZAMBindingList shared;
  std::atomic<bool> writing{true};
  std::atomic<int> wrongPass{0};
  CZAMSearchBinding filter(CZAMObject("Walk.even*"), ZAM_SEARCH_ANY);
  RunThreads(3, [&](int t) {
    if (t == 0) {
      for (int i = 0; i < kPerWriter; ++i) {
        const std::string name = std::string(i % 2 ? "Walk.odd." : "Walk.even.") + std::to_string(i);
        ASSERT_EQ(shared.AddBinding(CZAMObject(name.c_str()), CZAMValue(i)), ZAM_OK);
      }
      writing = false;
      return;
    }
    do {
      CZAMBindingListIterator it(shared, filter);
      CZAMBinding b;
      while (it.nextBindingElement(b)) {
        CZAMValue v;
        if (b.GetFirstValue(v) != ZAM_OK || v.GetInteger() % 2 != 0) ++wrongPass;
      }
    } while (writing.load());
  });
  EXPECT_EQ(wrongPass.load(), 0);
  EXPECT_EQ(shared.Length(), kPerWriter);
}

TEST_F(ObjectMtTest, ListsAddedAndClonedIntoEachOtherDoNotDeadlock) {
  constexpr int kSize = 64;
  CZAMValueList a, b;
  for (int i = 0; i < kSize; ++i) {
    a.AddValue(CZAMValue(i));
    b.AddValue(CZAMValue(i));
  }
  CZAMBindingList la, lb;
  for (int i = 0; i < 8; ++i) {
    la.AddBinding(CZAMObject("Clone.a"));
    lb.AddBinding(CZAMObject("Clone.b"));
  }
  // Each thread holds both locks of a pair with the roles reversed; each
  // trims only its own list, so the lists stay small.
  auto step = [](CZAMValueList& x, const CZAMValueList& y, CZAMBindingList& lx,
                 const CZAMBindingList& ly, int round) {
    x.AddValueList(y);
    while (x.Length() > kSize) x.RemoveLastValue();
    lx.AddBindingList(ly);
    while (lx.Length() > 8) lx.RemoveBindingAt(lx.Length() - 1);
    if (round % 16 == 0) {
      CZAMValueList copy(y);
      x.Clone(copy);
      lx.Clone(ly);
    }
  };
  RunThreads(2, [&](int t) {
    for (int i = 0; i < 3000; ++i) {
      if (t == 0) step(a, b, la, lb, i);
      else step(b, a, lb, la, i);
    }
  });
  EXPECT_EQ(a.Length(), kSize);
  EXPECT_EQ(b.Length(), kSize);
  EXPECT_EQ(la.Length(), 8);
  EXPECT_EQ(lb.Length(), 8);
}
