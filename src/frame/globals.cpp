#include "frame/globals.h"

#include "zam/counter.h"

namespace zam::frame {
std::atomic<bool> g_shuttingDown{false};
std::atomic<bool> g_initialized{false};

namespace {
constexpr uint32_t kCountCeiling = 0xFFFFFFF0u;
std::atomic<uint32_t> g_instanceCount{0};
}  // namespace

uint32_t InstanceCount() { return g_instanceCount.load(std::memory_order_acquire); }

// Counting saturates at the ceiling and never goes below zero.
void CountUp() {
  uint32_t n = g_instanceCount.load(std::memory_order_relaxed);
  while (n < kCountCeiling &&
         !g_instanceCount.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) {
  }
}

void CountDown() {
  uint32_t n = g_instanceCount.load(std::memory_order_relaxed);
  while (n > 0 && !g_instanceCount.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel)) {
  }
}
}  // namespace zam::frame

CZAMCounter::CZAMCounter() { zam::frame::CountUp(); }
CZAMCounter::CZAMCounter(const CZAMCounter&) { zam::frame::CountUp(); }
CZAMCounter::~CZAMCounter() { zam::frame::CountDown(); }
