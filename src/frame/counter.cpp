// The count of live CZAMCounter instances.
//
// Every value, binding, list and device is counted, so building and
// destroying them must not make threads wait on each other. The count is kept
// in slots, one cache line each: a thread claims a slot on its first count and
// is the only writer of it until the thread ends, so counting is a plain load
// and store on a line nobody else writes. Each slot holds two totals that only
// grow, the constructions ("ups") and the destructions ("downs") counted by
// its threads; an object built on one thread and destroyed on another adds an
// up to the first slot and a down to the second. A slot given back by an
// ending thread keeps its totals, and the next owner continues them.
//
// Reading sums the downs of every slot first and the ups afterwards. The up of
// every object is stored before its down (whoever destroys an object got it
// from the thread that built it), so every down read has its up read too: the
// sum never misses an object that was alive for the whole read, though it may
// include objects built during it. The result is clamped to [0, 0xFFFFFFF0],
// the range the library's count has always had.
//
// Threads that find every slot taken, and the counting that happens while a
// thread ends, go to one shared slot with atomic additions.
#include <atomic>
#include <cstdint>

#include "frame/globals.h"
#include "zam/counter.h"

namespace zam::frame {
namespace {

constexpr uint32_t kCountCeiling = 0xFFFFFFF0u;
constexpr int kSlotCount = 128;

// 128 bytes: the adjacent-line prefetcher moves lines in pairs.
struct alignas(128) Slot {
  std::atomic<uint64_t> ups{0};
  std::atomic<uint64_t> downs{0};
  std::atomic<bool> owned{false};
};

Slot g_slots[kSlotCount];
Slot g_shared;

// The calling thread's slot; null before its first count and after it ended.
thread_local Slot* t_slot = nullptr;
// Set when the thread found no free slot or has given its slot back.
thread_local bool t_useShared = false;

// Gives the thread's slot back when the thread ends.
struct SlotRelease {
  ~SlotRelease() {
    if (t_slot != nullptr) t_slot->owned.store(false, std::memory_order_release);
    t_slot = nullptr;
    t_useShared = true;
  }
};

Slot* ClaimSlot() {
  for (Slot& s : g_slots) {
    if (s.owned.load(std::memory_order_relaxed)) continue;
    bool expected = false;
    if (s.owned.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
      t_slot = &s;
      static thread_local SlotRelease release;
      (void)release;
      return &s;
    }
  }
  t_useShared = true;
  return nullptr;
}

inline Slot* ThreadSlot() {
  Slot* s = t_slot;
  if (s != nullptr || t_useShared) return s;
  return ClaimSlot();
}

// Only the owner writes its slot, so a load and a store suffice; the store is
// a release so that a reader who sees a down also sees the matching up.
inline void Bump(std::atomic<uint64_t> Slot::*field) {
  if (Slot* s = ThreadSlot()) {
    std::atomic<uint64_t>& v = s->*field;
    v.store(v.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  } else {
    (g_shared.*field).fetch_add(1, std::memory_order_acq_rel);
  }
}

}  // namespace

uint32_t InstanceCount() {
  uint64_t downs = g_shared.downs.load(std::memory_order_acquire);
  for (const Slot& s : g_slots) downs += s.downs.load(std::memory_order_acquire);
  uint64_t ups = g_shared.ups.load(std::memory_order_acquire);
  for (const Slot& s : g_slots) ups += s.ups.load(std::memory_order_acquire);
  const int64_t live = static_cast<int64_t>(ups - downs);
  if (live <= 0) return 0;
  if (live >= static_cast<int64_t>(kCountCeiling)) return kCountCeiling;
  return static_cast<uint32_t>(live);
}

}  // namespace zam::frame

CZAMCounter::CZAMCounter() { zam::frame::Bump(&zam::frame::Slot::ups); }
CZAMCounter::CZAMCounter(const CZAMCounter&) { zam::frame::Bump(&zam::frame::Slot::ups); }
CZAMCounter::~CZAMCounter() { zam::frame::Bump(&zam::frame::Slot::downs); }
