/*
 * Implements the pointer list and the byte-keyed hash tables declared in containers.h, along with
 * their iterators and string-to-string tables. Each insert passes the caller's pointer through the
 * virtual CopyData and stores the result, and each removal detaches the element from the container
 * before handing it to FreeData. A hash table keeps two indexes: byKey_ owns each entry and finds
 * it by key, and bySeq_ maps an insertion sequence number to the same entry so iterators can
 * resume after changes. Several methods call other locking methods while already holding the lock,
 * which relies on CMultiThreaded and the table Guard being re-entrant. The string tables build
 * their stored key through StoredKey and own CCString copies of the values.
 */
#include "frame/platform/common/containers.h"

#include <algorithm>
#include <cstring>
#include <mutex>

// --- list --------------------------------------------------------------------

CBaseList_MT::~CBaseList_MT() { RemoveAll(); }

CBaseResult CBaseList_MT::Add(int index, void* p) {
  CMTLock lock(*this);
  // The index is checked before CopyData runs, so a refused index copies nothing.
  if (index < 0 || index > static_cast<int>(items_.size())) return CBASE_ERR_INDEX;
  void* copy = CopyData(p);
  if (!copy) return CBASE_ERR_COPY;
  items_.insert(items_.begin() + index, copy);
  return CBASE_OK;
}

CBaseResult CBaseList_MT::AddTail(void* p) {
  CMTLock lock(*this);
  // The lock is held across reading the size and the insertion, so no other thread can change the
  // tail position between them; Add takes the same lock again.
  return Add(static_cast<int>(items_.size()), p);
}

void* CBaseList_MT::Get(int index) const {
  CMTLock lock(*this);
  if (index < 0 || index >= static_cast<int>(items_.size())) return nullptr;
  return items_[index];
}

CBaseResult CBaseList_MT::Remove(int index) {
  CMTLock lock(*this);
  if (index < 0 || index >= static_cast<int>(items_.size())) return CBASE_ERR_INDEX;
  // The element is taken out of the vector before FreeData runs, so the list never points at freed
  // memory.
  void* p = items_[index];
  items_.erase(items_.begin() + index);
  FreeData(p);
  return CBASE_OK;
}

CBaseResult CBaseList_MT::RemoveTail() {
  CMTLock lock(*this);
  // On an empty list the index is -1 and Remove answers CBASE_ERR_INDEX.
  return Remove(static_cast<int>(items_.size()) - 1);
}

void CBaseList_MT::RemoveAll() {
  CMTLock lock(*this);
  std::vector<void*> items;
  items.swap(items_);  // the list is empty before any FreeData runs
  for (void* p : items) FreeData(p);
}

int CBaseList_MT::Length() const {
  CMTLock lock(*this);
  return static_cast<int>(items_.size());
}

CBaseResult CBaseList_MT::Copy(const CBaseList_MT& other) {
  // When copying into itself, n is fixed first so only the original elements are duplicated; for
  // example a list of 2 grows to 4 rather than growing without end.
  if (&other == this) {
    CMTLock lock(*this);
    size_t n = items_.size();
    for (size_t i = 0; i < n; ++i) {
      // A non-zero result is an error code, which is returned at once and leaves the elements
      // added so far in place.
      if (CBaseResult r = AddTail(items_[i])) return r;
    }
    return CBASE_OK;
  }
  CMTLock lockThis(*this);
  CMTLock lockOther(other);
  for (void* p : other.items_) {
    if (CBaseResult r = AddTail(p)) return r;
  }
  return CBASE_OK;
}

void* CBaseListIterator_MT::nextElement() {
  if (!list_) return nullptr;
  CMTLock lock(*list_);
  // pos_ is checked against the current size at each step, so a list that has shrunk ends the walk
  // instead of being read past its end.
  if (pos_ >= list_->items_.size()) return nullptr;
  return list_->items_[pos_++];
}

// --- hash table ----------------------------------------------------------------

namespace {

// A null key or a length of zero or less is refused by every keyed operation.
bool KeyOk(const void* key, int length) { return key && length > 0; }

std::string_view KeyView(const void* key, int length) {
  return std::string_view(static_cast<const char*>(key), static_cast<size_t>(length));
}

}  // namespace

CBaseHashTable::CBaseHashTable(int buckets, float loadFactor)
    : initialBuckets_(buckets > 0 ? static_cast<size_t>(buckets) : 1) {
  // A load factor outside 0.1..16 falls back to 0.75, and a bucket count of zero or less becomes
  // 1.
  byKey_.max_load_factor(loadFactor >= 0.1f && loadFactor <= 16.0f ? loadFactor : 0.75f);
  byKey_.rehash(initialBuckets_);
}

CBaseHashTable::~CBaseHashTable() { RemoveAll(); }

CBaseResult CBaseHashTable::Add(const void* key, int length, void* p) {
  if (!KeyOk(key, length)) return CBASE_ERR_ARGUMENT;
  Guard g(*this);
  std::string_view kv = KeyView(key, length);
  // The duplicate test comes before CopyData, so a refused Add creates no copy.
  if (byKey_.find(kv) != byKey_.end()) return CBASE_ERR_DUPLICATE;
  void* copy = CopyData(p);
  if (!copy) return CBASE_ERR_COPY;
  auto entry = std::make_unique<CBaseHashKey>();
  entry->key_ = std::string(kv);
  entry->data_ = copy;
  // Sequence numbers only grow, so entries added later always sort after earlier ones in bySeq_.
  entry->seq_ = nextSeq_++;
  // bySeq_ holds a raw pointer; the entry is owned by the unique_ptr moved into byKey_ below.
  bySeq_.emplace(entry->seq_, entry.get());
  // The map key is taken from entry->key_ before entry is moved into the map.
  std::string k = entry->key_;
  byKey_.emplace(std::move(k), std::move(entry));
  return CBASE_OK;
}

CBaseResult CBaseHashTable::Replace(const void* key, int length, void* p) {
  if (!KeyOk(key, length)) return CBASE_ERR_ARGUMENT;
  Guard g(*this);
  auto it = byKey_.find(KeyView(key, length));
  // A key that is not present is added instead, with the Guard still held; the nested Guard relies
  // on the lock being re-entrant.
  if (it == byKey_.end()) return Add(key, length, p);
  void* copy = CopyData(p);
  if (!copy) return CBASE_ERR_COPY;  // the old element stays
  void* old = it->second->data_;
  // The entry and its sequence number stay, so a walk in insertion order keeps this key's place.
  it->second->data_ = copy;
  FreeData(old);
  return CBASE_OK;
}

CBaseResult CBaseHashTable::Remove(const void* key, int length) {
  if (!KeyOk(key, length)) return CBASE_ERR_ARGUMENT;
  Guard g(*this);
  auto it = byKey_.find(KeyView(key, length));
  if (it == byKey_.end()) return CBASE_ERR_NOT_FOUND;
  // Moving the entry out keeps it alive after the map erase, until FreeData has run and the scope
  // ends.
  std::unique_ptr<CBaseHashKey> entry = std::move(it->second);
  bySeq_.erase(entry->seq_);
  byKey_.erase(it);
  FreeData(entry->data_);
  return CBASE_OK;
}

void* CBaseHashTable::Get(const void* key, int length) const {
  if (!KeyOk(key, length)) return nullptr;
  Guard g(*this);
  const CBaseHashKey* e = FindEntry(KeyView(key, length));
  return e ? e->data_ : nullptr;
}

void CBaseHashTable::RemoveAll() {
  Guard g(*this);
  std::vector<void*> elements;
  elements.reserve(byKey_.size());
  for (const auto& kv : byKey_) elements.push_back(kv.second->data_);
  byKey_.clear();  // the table is consistent before any FreeData runs
  bySeq_.clear();
  for (void* p : elements) FreeData(p);
}

CBaseResult CBaseHashTable::Shrink() {
  Guard g(*this);
  // For example 30 elements at load 0.75 need 30 / 0.75 + 1 = 41 buckets; a value below the
  // initial count is raised to it.
  size_t need = static_cast<size_t>(static_cast<float>(byKey_.size()) / byKey_.max_load_factor()) + 1;
  byKey_.rehash(std::max(need, initialBuckets_));
  return CBASE_OK;
}

int CBaseHashTable::Size() const {
  Guard g(*this);
  return static_cast<int>(byKey_.size());
}

int CBaseHashTable::BucketCount() const {
  Guard g(*this);
  return static_cast<int>(byKey_.bucket_count());
}

// This helper is static and takes no lock; the entry must still be in its table.
const void* CBaseHashTable::GetKey(const CBaseHashKey* entry, int* length) {
  if (!entry) {
    if (length) *length = 0;
    return nullptr;
  }
  if (length) *length = entry->KeyLength();
  return entry->KeyData();
}

const CBaseHashKey* CBaseHashTable::EntryAfter(uint64_t after) const {
  // upper_bound gives the first entry added after `after`; removed entries are no longer in bySeq_
  // and so are never returned.
  auto it = bySeq_.upper_bound(after);
  return it == bySeq_.end() ? nullptr : it->second;
}

const CBaseHashKey* CBaseHashTable::FindEntry(std::string_view key) const {
  auto it = byKey_.find(key);  // no temporary string: heterogeneous look-up
  return it == byKey_.end() ? nullptr : it->second.get();
}

// --- iterators -------------------------------------------------------------------

const CBaseHashKey* CBaseHashTableIterator::nextElement() {
  if (!table_) return nullptr;
  CBaseHashTable::Guard g(*table_);
  const CBaseHashKey* e = table_->EntryAfter(last_);
  // The walk resumes from the last returned sequence number, not from a position, so removing that
  // entry does not lose the walk's place.
  if (e) last_ = CBaseHashTable::SequenceOf(e);
  return e;
}

CBaseHashTableSortedIterator_MT::CBaseHashTableSortedIterator_MT(const CBaseHashTable* table,
                                                                 Compare compare)
    : table_(table), compare_(compare) {
  restart();
}

void CBaseHashTableSortedIterator_MT::restart() {
  keys_.clear();
  pos_ = 0;
  if (!table_) return;
  {
    CBaseHashTable::Guard g(*table_);
    keys_.reserve(table_->byKey_.size());
    // Keys are copied under the lock and sorted after it is released, so other threads are not
    // kept waiting while the keys are sorted.
    for (const auto& kv : table_->byKey_) keys_.push_back(kv.first);
  }
  if (compare_) {
    Compare c = compare_;
    std::sort(keys_.begin(), keys_.end(), [c](const std::string& a, const std::string& b) {
      // The comparison gets the stored key bytes, which for string tables include the terminating
      // zero.
      return c(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size())) < 0;
    });
  } else {
    std::sort(keys_.begin(), keys_.end());  // byte order, shorter first on a common prefix
  }
}

const CBaseHashKey* CBaseHashTableSortedIterator_MT::nextElement() {
  if (!table_) return nullptr;
  CBaseHashTable::Guard g(*table_);
  while (pos_ < keys_.size()) {
    // The entry is looked up again by key, so a key removed and added back since the snapshot is
    // returned with its new element.
    const CBaseHashKey* e = table_->FindEntry(keys_[pos_++]);
    if (e) return e;  // removed meanwhile: skipped
  }
  return nullptr;
}

// --- string tables -----------------------------------------------------------------

std::string CCStringHashTable::StoredKey(const char* key) const {
  std::string k(key);
  k.push_back('\0');  // the terminating zero is part of the key
  return k;
}

std::string CCStringNoCaseHashTable::StoredKey(const char* key) const {
  std::string k = CCStringHashTable::StoredKey(key);
  for (char& c : k) {
    // Only ASCII capitals are folded; other bytes are kept as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return k;
}

void* CCStringHashTable::CopyData(void* p) {
  return new CCString(static_cast<const char*>(p));  // owned by the table until FreeData
}

void CCStringHashTable::FreeData(void* p) { delete static_cast<CCString*>(p); }

CBaseResult CCStringHashTable::Add(const char* key, const char* value) {
  if (!key) return CBASE_ERR_ARGUMENT;
  std::string k = StoredKey(key);
  // A null value is stored as an empty string; the const_cast only fits the void* parameter, since
  // CopyData just reads the text.
  return CBaseHashTable::Add(k.data(), static_cast<int>(k.size()),
                             const_cast<char*>(value ? value : ""));
}

CBaseResult CCStringHashTable::Replace(const char* key, const char* value) {
  if (!key) return CBASE_ERR_ARGUMENT;
  std::string k = StoredKey(key);
  return CBaseHashTable::Replace(k.data(), static_cast<int>(k.size()),
                                 const_cast<char*>(value ? value : ""));
}

CBaseResult CCStringHashTable::Remove(const char* key) {
  if (!key) return CBASE_ERR_ARGUMENT;
  std::string k = StoredKey(key);
  return CBaseHashTable::Remove(k.data(), static_cast<int>(k.size()));
}

int CCStringHashTable::Get(const char* key, CCString& out) const {
  if (!key) return 0;
  std::string k = StoredKey(key);
  // The lock is held across the look-up and the copy, so another thread cannot free the value in
  // between; the base Get takes the same lock again.
  Guard g(*this);
  auto* v = static_cast<const CCString*>(CBaseHashTable::Get(k.data(), static_cast<int>(k.size())));
  if (!v) return 0;
  out = *v;
  return 1;
}

bool CCStringHashTable::Contains(const char* key) const {
  if (!key) return false;
  std::string k = StoredKey(key);
  return CBaseHashTable::Get(k.data(), static_cast<int>(k.size())) != nullptr;
}

const char* CCStringHashTable::EntryValue(const CBaseHashKey* entry) {
  // The entry must come from a CCStringHashTable, whose elements are CCString objects.
  if (!entry || !entry->Data()) return "";
  return static_cast<const CCString*>(entry->Data())->c_str();
}

const char* CCStringHashTable::EntryKey(const CBaseHashKey* entry) {
  if (!entry) return "";
  // The stored key ends in its zero byte, so its bytes read as C text; a no-case table gives the
  // key in lower case.
  return static_cast<const char*>(entry->KeyData());
}
