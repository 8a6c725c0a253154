// The instance count under threads: objects built on one thread and
// destroyed on another, a reader that must never see fewer than the objects
// that stay alive, more threads than the count has slots, and a Destroy that
// waits while another thread still holds an object.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "frame/globals.h"
#include "support/paths.h"
#include "zam/counter.h"
#include "zam/library.h"

namespace frame = zam::frame;

namespace {

struct Counted : CZAMCounter {};

// Objects pass from producers to consumers through this queue.
class Handoff {
 public:
  void Push(std::unique_ptr<Counted> p) {
    {
      std::lock_guard<std::mutex> lk(m_);
      q_.push_back(std::move(p));
    }
    cv_.notify_one();
  }
  // Null once the queue is closed and empty.
  std::unique_ptr<Counted> Pop() {
    std::unique_lock<std::mutex> lk(m_);
    cv_.wait(lk, [&] { return !q_.empty() || closed_; });
    if (q_.empty()) return nullptr;
    auto p = std::move(q_.front());
    q_.pop_front();
    return p;
  }
  void Close() {
    {
      std::lock_guard<std::mutex> lk(m_);
      closed_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::unique_ptr<Counted>> q_;
  bool closed_ = false;
};

TEST(InstanceCount, ObjectsDestroyedOnOtherThreadsAreNeverMissed) {
  ASSERT_EQ(frame::InstanceCount(), 0u);
  constexpr int kKept = 5;
  std::vector<Counted> kept(kKept);
  ASSERT_EQ(frame::InstanceCount(), uint32_t{kKept});

  constexpr int kProducers = 2;
  constexpr int kPerProducer = 20000;
  Handoff handoff;
  std::atomic<bool> done{false};
  std::atomic<uint32_t> lowest{UINT32_MAX};

  std::thread reader([&] {
    while (!done.load()) {
      const uint32_t n = frame::InstanceCount();
      uint32_t low = lowest.load();
      while (n < low && !lowest.compare_exchange_weak(low, n)) {
      }
    }
  });
  std::vector<std::thread> consumers;
  for (int i = 0; i < 2; ++i) {
    consumers.emplace_back([&] {
      while (auto p = handoff.Pop()) p.reset();
    });
  }
  std::vector<std::thread> producers;
  for (int i = 0; i < kProducers; ++i) {
    producers.emplace_back([&] {
      for (int j = 0; j < kPerProducer; ++j) {
        auto p = std::make_unique<Counted>();
        if (j % 2 == 0) p = std::make_unique<Counted>(*p);  // copies count too
        handoff.Push(std::move(p));
      }
    });
  }
  for (auto& t : producers) t.join();
  handoff.Close();
  for (auto& t : consumers) t.join();
  done = true;
  reader.join();

  EXPECT_GE(lowest.load(), uint32_t{kKept}) << "a read missed objects that were alive throughout";
  EXPECT_EQ(frame::InstanceCount(), uint32_t{kKept});
  kept.clear();
  EXPECT_EQ(frame::InstanceCount(), 0u);
}

// Threads end and new ones take over their slots; more threads run in all
// than there are slots. Objects are destroyed by threads that did not build
// them.
TEST(InstanceCount, StaysExactAcrossManyShortLivedThreads) {
  ASSERT_EQ(frame::InstanceCount(), 0u);
  constexpr int kWaves = 40;
  constexpr int kPerWave = 8;
  std::vector<std::unique_ptr<Counted>> survivors(kWaves * kPerWave);
  for (int w = 0; w < kWaves; ++w) {
    std::vector<std::thread> wave;
    for (int i = 0; i < kPerWave; ++i) {
      wave.emplace_back([&survivors, slot = w * kPerWave + i] {
        for (int k = 0; k < 100; ++k) Counted scratch;
        survivors[slot] = std::make_unique<Counted>();
      });
    }
    for (auto& t : wave) t.join();
  }
  EXPECT_EQ(frame::InstanceCount(), uint32_t{kWaves * kPerWave});
  survivors.clear();
  EXPECT_EQ(frame::InstanceCount(), 0u);
}

// More threads alive at once than there are slots: the ones without a slot
// of their own still count.
TEST(InstanceCount, CountsWhenEverySlotIsTaken) {
  ASSERT_EQ(frame::InstanceCount(), 0u);
  constexpr int kThreads = 160;
  std::latch allCounted(kThreads);
  std::latch release(1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      Counted mine;
      { Counted copy(mine); }
      allCounted.count_down();
      release.wait();
    });
  }
  allCounted.wait();
  EXPECT_EQ(frame::InstanceCount(), uint32_t{kThreads});
  release.count_down();
  for (auto& t : threads) t.join();
  EXPECT_EQ(frame::InstanceCount(), 0u);
}

// Destroy polls the count; an object released by another thread during the
// wait lets it finish.
TEST(InstanceCount, DestroyFinishesWhenAnotherThreadReleasesItsObject) {
  const std::string models = zamtest::ScratchDir("counter-models");
  std::filesystem::create_directories(models + "/generic");
  std::ofstream(models + "/generic/generic.zam") << "[objects]\n";
  const std::string data = zamtest::ScratchDir("counter-data");

  static std::atomic<int> sleeps{0};
  sleeps = 0;
  frame::SetShutdownSleepForTests([](unsigned long) {
    ++sleeps;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  });

  auto held = std::make_unique<Counted>();
  std::thread holder;
  {
    CZAM lib(models.c_str(), data.c_str(), nullptr, 0, 1, 1);
    ASSERT_EQ(lib.State(), ZAM_OK);
    holder = std::thread([p = std::move(held)]() mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      p.reset();
    });
  }  // the last Destroy waits here
  holder.join();
  frame::SetShutdownSleepForTests(nullptr);
  EXPECT_GE(sleeps.load(), 1);
  EXPECT_LT(sleeps.load(), 32);
  EXPECT_FALSE(frame::ShuttingDown());
  EXPECT_FALSE(frame::Initialized());
  EXPECT_EQ(frame::LoadedSemaphore(), nullptr);
}

}  // namespace
