// SNMP sessions on several threads at once: each thread's calls use clients
// of their own (kept per thread between calls), every answer reaches the
// thread that asked, and the device receives every request once.
#include <gtest/gtest.h>

#include <thread>

#include "access/snmp_access_support.h"

using namespace snmpaccesstest;

namespace {

::testing::Environment* const kLibrary =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);  // owned by gtest

TEST(SnmpSessionsMT, ThreadsGetTheirOwnAnswers) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 40;
  std::string rows;
  for (int t = 0; t < kThreads; ++t)
    rows += "1.3.6.1.4.1.32473.9.80." + std::to_string(t) + "|4|thread " + std::to_string(t) + "\n";
  SimulatedDevice sim(rows);
  ASSERT_NE(nullptr, sim.Instance());
  const size_t before = sim.Log().size();
  std::vector<int> good(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // A handle of its own per thread (handles are not shared).
      OpenDevice device(sim.Device());
      CZAMDeviceInst* instance = device.Instance();
      if (instance == nullptr) return;
      const std::string oid = ".1.3.6.1.4.1.32473.9.80." + std::to_string(t);
      const std::vector<std::string> expected{"thread " + std::to_string(t)};
      for (int i = 0; i < kCalls; ++i) {
        CZAMValueList results;
        if (Call("SnmpGet", instance, results, {oid.c_str()}) == ZAM_OK &&
            Texts(results) == expected)
          ++good[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(kCalls, good[t]) << t;
  size_t gets = 0;
  for (const auto& request : sim.Log())
    if (request.oids.size() == 1 && request.oids[0].size() == 10 && request.oids[0][8] == 80) ++gets;
  EXPECT_EQ(static_cast<size_t>(kThreads * kCalls), gets);
  EXPECT_GE(sim.Log().size(), before + kThreads * kCalls);
}

}  // namespace
