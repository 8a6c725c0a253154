// Lists and hash tables: ownership through CopyData/FreeData, positions and
// keys, duplicate keys, shrinking, and iterators that survive changes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/platform/common/containers.h"

namespace {

// Elements are ints; the containers own heap copies and count them.
int liveCopies = 0;

// The kind 1 passed to the base constructor is what GetKind returns later in the test.
struct IntList : CBaseList_MT {
  IntList() : CBaseList_MT(1) {}
  // RemoveAll runs here in the derived destructor because, during the base destructor, virtual
  // calls would no longer reach this FreeData.
  ~IntList() override { RemoveAll(); }
  bool refuse = false;
  int At(int i) const { return *static_cast<int*>(Get(i)); }

 protected:
  void* CopyData(void* p) override {
    // A null copy makes the add fail with CBASE_ERR_COPY, and the list keeps its length.
    if (refuse) return nullptr;
    ++liveCopies;
    return new int(*static_cast<int*>(p));
  }
  void FreeData(void* p) override {
    --liveCopies;
    delete static_cast<int*>(p);
  }
};

struct IntTable : CBaseHashTable_MT {
  explicit IntTable(int buckets = 17) : CBaseHashTable_MT(buckets, 0.75f) {}
  ~IntTable() override { RemoveAll(); }
  // The key length counts the terminating zero, so "a" is a two-byte key.
  CBaseResult Put(const char* key, int v) { return Add(key, static_cast<int>(std::strlen(key)) + 1, &v); }
  CBaseResult Set(const char* key, int v) { return Replace(key, static_cast<int>(std::strlen(key)) + 1, &v); }
  int* Find(const char* key) const {
    return static_cast<int*>(Get(key, static_cast<int>(std::strlen(key)) + 1));
  }

 protected:
  void* CopyData(void* p) override {
    ++liveCopies;
    return new int(*static_cast<int*>(p));
  }
  void FreeData(void* p) override {
    --liveCopies;
    delete static_cast<int*>(p);
  }
};

std::vector<std::string> Walk(CBaseHashTableIterator& it) {
  std::vector<std::string> keys;
  while (const CBaseHashKey* e = it.nextElement()) {
    int len = 0;
    const void* k = CBaseHashTable::GetKey(e, &len);
    // len counts the key's zero byte, so len - 1 drops it from the string.
    keys.emplace_back(static_cast<const char*>(k), len - 1);
  }
  return keys;
}

}  // namespace

TEST(BaseList, OwnsCopiesAndKeepsOrder) {
  liveCopies = 0;
  {
    IntList l;
    int v = 2;
    EXPECT_EQ(l.AddTail(&v), CBASE_OK);
    v = 0;
    EXPECT_EQ(l.AddHead(&v), CBASE_OK);
    v = 1;
    // The trace so far: AddTail 2 gives [2], AddHead 0 gives [0,2], and Add(1) gives [0,1,2].
    // Add(3) then lands at the tail, giving [0,1,2,3].
    EXPECT_EQ(l.Add(1, &v), CBASE_OK);
    v = 3;
    EXPECT_EQ(l.Add(3, &v), CBASE_OK);  // at Length(): the tail
    v = 99;                             // the caller's value is not the stored one
    ASSERT_EQ(l.Length(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(l.At(i), i);
    EXPECT_EQ(liveCopies, 4);

    EXPECT_EQ(l.Add(5, &v), CBASE_ERR_INDEX);  // beyond the end: refused, nothing copied
    EXPECT_EQ(l.Add(-1, &v), CBASE_ERR_INDEX);
    EXPECT_EQ(liveCopies, 4);
    l.refuse = true;
    EXPECT_EQ(l.AddTail(&v), CBASE_ERR_COPY);
    l.refuse = false;
    EXPECT_EQ(l.Length(), 4);

    EXPECT_EQ(l.Get(4), nullptr);
    EXPECT_EQ(l.Get(-1), nullptr);
    // Remove(1) gives [0,2,3], RemoveHead gives [2,3] and RemoveTail gives [2], which leaves one
    // live copy.
    EXPECT_EQ(l.Remove(1), CBASE_OK);
    EXPECT_EQ(l.RemoveHead(), CBASE_OK);
    EXPECT_EQ(l.RemoveTail(), CBASE_OK);
    EXPECT_EQ(l.At(0), 2);
    EXPECT_EQ(liveCopies, 1);
    EXPECT_EQ(l.Remove(3), CBASE_ERR_INDEX);

    IntList other;
    EXPECT_EQ(other.Copy(l), CBASE_OK);
    EXPECT_EQ(other.Copy(other), CBASE_OK);  // copying into itself doubles it
    EXPECT_EQ(other.Length(), 2);
    // Copy(l) gives [2], and Copy(other) doubles it to [2,2]. That makes 1 copy in l plus 2 in
    // other, so 3.
    EXPECT_EQ(liveCopies, 3);
    l.RemoveAll();
    EXPECT_EQ(l.RemoveTail(), CBASE_ERR_INDEX);
    EXPECT_EQ(l.RemoveHead(), CBASE_ERR_INDEX);
    EXPECT_EQ(l.GetKind(), 1);
  }
  EXPECT_EQ(liveCopies, 0);  // destruction freed every copy
}

TEST(BaseList, IteratorRestartsAndSurvivesRemoval) {
  IntList l;
  for (int v : {10, 20, 30}) l.AddTail(&v);
  CBaseListIterator_MT it(&l);
  EXPECT_EQ(*static_cast<int*>(it.nextElement()), 10);
  EXPECT_EQ(*static_cast<int*>(it.nextElement()), 20);
  // 30 was the next element, so removing it ends the walk. restart begins again from the head.
  l.RemoveTail();
  EXPECT_EQ(it.nextElement(), nullptr);
  it.restart();
  EXPECT_EQ(*static_cast<int*>(it.nextElement()), 10);
  CBaseListIterator_MT none;
  EXPECT_EQ(none.nextElement(), nullptr);
}

TEST(HashTable, AddGetReplaceRemove) {
  liveCopies = 0;
  {
    IntTable t(53);
    EXPECT_EQ(t.Put("a", 1), CBASE_OK);
    EXPECT_EQ(t.Put("b", 2), CBASE_OK);
    // The copy count shows what the table owns. Set replacing "a" keeps it at 2, because the old
    // copy is freed. Set on "c" raises it to 3. Removing "b" brings it back to 2.
    EXPECT_EQ(t.Put("a", 9), CBASE_ERR_DUPLICATE);  // the first element stays
    EXPECT_EQ(*t.Find("a"), 1);
    EXPECT_EQ(liveCopies, 2);  // the refused Add copied nothing
    EXPECT_EQ(t.Set("a", 5), CBASE_OK);
    EXPECT_EQ(*t.Find("a"), 5);
    EXPECT_EQ(t.Set("c", 3), CBASE_OK);  // Replace of a new key adds it
    EXPECT_EQ(t.Size(), 3);
    EXPECT_EQ(liveCopies, 3);
    EXPECT_EQ(t.Find("A"), nullptr);  // bytes: case matters
    // Keys are bytes with a length: "a" without its zero is another key.
    EXPECT_EQ(t.Get("a", 1), nullptr);
    EXPECT_EQ(t.Remove("b", 2), CBASE_OK);
    EXPECT_EQ(t.Remove("b", 2), CBASE_ERR_NOT_FOUND);
    EXPECT_EQ(t.Add(nullptr, 4, nullptr), CBASE_ERR_ARGUMENT);
    EXPECT_EQ(t.Add("x", 0, nullptr), CBASE_ERR_ARGUMENT);
    EXPECT_EQ(t.Get(nullptr, 3), nullptr);
    EXPECT_EQ(liveCopies, 2);
    // Binary keys, as the binding store uses (a 4-byte object id).
    uint32_t id = 0x00010000;
    int v = 7;
    EXPECT_EQ(t.Add(&id, 4, &v), CBASE_OK);
    EXPECT_EQ(*static_cast<int*>(t.Get(&id, 4)), 7);
    t.RemoveAll();
    EXPECT_EQ(t.Size(), 0);
    EXPECT_EQ(liveCopies, 0);
    // This entry is only freed by the destructor, which the final check of 0 confirms.
    t.Put("again", 1);
  }
  EXPECT_EQ(liveCopies, 0);
}

TEST(HashTable, ShrinkGivesBucketsBack) {
  IntTable t(17);
  const int initial = t.BucketCount();
  EXPECT_GE(initial, 17);
  for (int i = 0; i < 2000; ++i) t.Put(("k" + std::to_string(i)).c_str(), i);
  const int grown = t.BucketCount();
  // 2000 keys at a load factor of 0.75 need at least 2666 buckets.
  EXPECT_GE(grown, static_cast<int>(2000 / 0.75));  // the load factor holds
  for (int i = 0; i < 2000; i += 1) {
    // All keys except multiples of 100 are removed, leaving the 20 keys k0, k100, and so on up to
    // k1900. The length passed includes the zero, matching the key that Put stored.
    if (i % 100) t.Remove(("k" + std::to_string(i)).c_str(), static_cast<int>(("k" + std::to_string(i)).size()) + 1);
  }
  EXPECT_EQ(t.Size(), 20);
  EXPECT_EQ(t.Shrink(), CBASE_OK);
  EXPECT_LT(t.BucketCount(), grown);
  EXPECT_GE(t.BucketCount(), initial);
  EXPECT_EQ(*t.Find("k1900"), 1900);  // nothing lost
}

TEST(HashTable, IteratorsSurviveChanges) {
  IntTable t;
  for (const char* k : {"d", "b", "a", "c"}) t.Put(k, 0);
  CBaseHashTableIterator_MT it(&t);
  EXPECT_EQ(Walk(it), (std::vector<std::string>{"d", "b", "a", "c"}));  // order of adding
  it.restart();
  const CBaseHashKey* first = it.nextElement();
  ASSERT_NE(first, nullptr);
  // Removing the current entry and one entry ahead, then adding "e", must leave the walk going on
  // to b, c and e.
  t.Remove("d", 2);  // the current entry
  t.Remove("a", 2);  // one ahead
  t.Put("e", 0);     // added meanwhile: comes last
  EXPECT_EQ(Walk(it), (std::vector<std::string>{"b", "c", "e"}));
  EXPECT_EQ(it.nextElement(), nullptr);

  // The test expects the sorted walk to skip "0", added after the iterator was built, and "c",
  // removed since. After restart, "0" is included.
  CBaseHashTableSortedIterator_MT sorted(&t);
  t.Put("0", 0);  // after the walk started: not visited
  t.Remove("c", 2);
  std::vector<std::string> keys;
  while (const CBaseHashKey* e = sorted.nextElement()) keys.emplace_back(CCStringHashTable::EntryKey(e));
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "e"}));
  sorted.restart();
  keys.clear();
  while (const CBaseHashKey* e = sorted.nextElement()) keys.emplace_back(CCStringHashTable::EntryKey(e));
  EXPECT_EQ(keys, (std::vector<std::string>{"0", "b", "e"}));

  // This comparator negates a byte comparison. The lengths include the zero byte, so "0" against
  // "b" compares '0' with 'b' and the result is reversed.
  auto reverse = [](const void* a, int la, const void* b, int lb) {
    return -std::string_view(static_cast<const char*>(a), la).compare(
        std::string_view(static_cast<const char*>(b), lb));
  };
  CBaseHashTableSortedIterator_MT backwards(&t, reverse);
  keys.clear();
  while (const CBaseHashKey* e = backwards.nextElement()) keys.emplace_back(CCStringHashTable::EntryKey(e));
  EXPECT_EQ(keys, (std::vector<std::string>{"e", "b", "0"}));

  int len = -1;
  // A null entry yields a null key and a length of 0.
  EXPECT_EQ(CBaseHashTable::GetKey(nullptr, &len), nullptr);
  EXPECT_EQ(len, 0);
  CBaseHashTableIterator nothing;
  EXPECT_EQ(nothing.nextElement(), nullptr);
}

TEST(HashTable, SortedOrderOfByteKeys) {
  // The stored value is &dummy itself, so Get returns that same address.
  CBaseHashTable t;  // the default CopyData stores the pointer as given
  int dummy = 0;
  const unsigned char k1[] = {0x01, 0x02}, k2[] = {0x01}, k3[] = {0xFF}, k4[] = {0x00, 0x09};
  for (const auto& [k, n] : std::vector<std::pair<const unsigned char*, int>>{{k1, 2}, {k2, 1}, {k3, 1}, {k4, 2}})
    ASSERT_EQ(t.Add(k, n, &dummy), CBASE_OK);
  EXPECT_EQ(t.Get(k3, 1), &dummy);
  CBaseHashTableSortedIterator_MT it(&t);
  std::vector<std::vector<unsigned char>> order;
  while (const CBaseHashKey* e = it.nextElement()) {
    int n = 0;
    auto* k = static_cast<const unsigned char*>(CBaseHashTableSortedIterator_MT::GetKey(e, &n));
    order.emplace_back(k, k + n);
  }
  // Unsigned byte order; a prefix comes first.
  EXPECT_EQ(order, (std::vector<std::vector<unsigned char>>{{0x00, 0x09}, {0x01}, {0x01, 0x02}, {0xFF}}));
}

TEST(StringTables, CaseAndNoCase) {
  CCStringHashTable objects(97);
  EXPECT_EQ(objects.Add("Status", "17;-3"), CBASE_OK);
  // The first added entry, "Status", is also the first one the iterator returns further down.
  EXPECT_EQ(objects.Add("status", "18;0"), CBASE_OK);  // names are case-sensitive here
  EXPECT_EQ(objects.Add("Status", "x"), CBASE_ERR_DUPLICATE);
  CCString v("unchanged");
  // On a miss, Get returns 0 and leaves v as it was.
  EXPECT_EQ(objects.Get("STATUS", v), 0);
  EXPECT_STREQ(v, "unchanged");
  EXPECT_EQ(objects.Get("Status", v), 1);
  EXPECT_STREQ(v, "17;-3");
  EXPECT_EQ(objects.Replace("Status", "17;5"), CBASE_OK);
  objects.Get("Status", v);
  EXPECT_STREQ(v, "17;5");
  EXPECT_EQ(objects.Add("empty", nullptr), CBASE_OK);  // a null value is stored as ""
  EXPECT_TRUE(objects.Contains("empty"));
  EXPECT_EQ(objects.Add(nullptr, "x"), CBASE_ERR_ARGUMENT);
  EXPECT_EQ(objects.Get(nullptr, v), 0);
  // The stored key counts its terminating zero.
  EXPECT_NE(objects.CBaseHashTable::Get("Status", 7), nullptr);
  EXPECT_EQ(objects.CBaseHashTable::Get("Status", 6), nullptr);

  CBaseHashTableIterator_MT it(&objects);
  const CBaseHashKey* e = it.nextElement();
  EXPECT_STREQ(CCStringHashTable::EntryKey(e), "Status");
  EXPECT_STREQ(CCStringHashTable::EntryValue(e), "17;5");
  EXPECT_EQ(objects.Remove("status"), CBASE_OK);
  EXPECT_EQ(objects.Remove("status"), CBASE_ERR_NOT_FOUND);

  CCStringNoCaseHashTable seen(97);
  EXPECT_EQ(seen.Add("ZAM_DeviceModel", "1"), CBASE_OK);
  // In the no-case table, keys that differ only in case count as duplicates. Contains, Get and
  // Remove accept any casing.
  EXPECT_EQ(seen.Add("zam_devicemodel", "2"), CBASE_ERR_DUPLICATE);
  EXPECT_TRUE(seen.Contains("ZAM_DEVICEMODEL"));
  EXPECT_EQ(seen.Get("zam_DEVICEmodel", v), 1);
  EXPECT_STREQ(v, "1");
  EXPECT_EQ(seen.Remove("ZAM_DEVICEMODEL"), CBASE_OK);
  EXPECT_EQ(seen.Size(), 0);
  // Shrink on an empty table still returns CBASE_OK.
  EXPECT_EQ(seen.Shrink(), CBASE_OK);
}
