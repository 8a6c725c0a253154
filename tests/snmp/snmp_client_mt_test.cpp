// Several threads, each with its own client, against one simulator thread;
// and the ARP lock under contention.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "frame/hooks.h"
#include "snmp/snmp_test_util.h"

using namespace zam::snmp;

// Threads alternate between versions 0 and 1. The request count at the end expects exactly one get
// datagram and one set datagram per round, so no call may need a retry under this load.
TEST(SnmpClientMt, ClientsOnSeveralThreadsGetTheirOwnAnswers) {
  zamtest::PrinterSim agent;
  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto c = agent.Client(t % 2);
      c->SetTimeout(500, 2000);
      c->SetRetries(3, 0);
      // Each thread reads a tray row of its own and writes sysLocation; a
      // client taking another thread's answer would see the wrong tray name.
      std::string tray = ".1.3.6.1.2.1.43.8.2.1.13.1." + std::to_string(t % 3 + 1);
      const char* want[] = {"Tray 1", "Tray 2", "Manual Feed"};
      for (int i = 0; i < kRounds; ++i) {
        CSnmpVarBindList l;
        l.Add(CSnmpVarBind(tray.c_str()));
        l.Add(CSnmpVarBind(".1.3.6.1.2.1.1.7.0"));
        if (c->Get(l) != SNMP_OK || l.Get(0)->GetString() != CCString(want[t % 3]) ||
            l.Get(1)->GetInteger() != 72)
          ++failures;
        CSnmpVarBindList s;
        s.Add(CSnmpVarBind(".1.3.6.1.2.1.1.6.0", ASN_OCTET_STRING,
                           ("room " + std::to_string(t)).c_str()));
        if (c->Set(s, 1) != SNMP_OK) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(agent.sim.Requests(agent.index), static_cast<uint64_t>(kThreads * kRounds * 2));
}

// While the client works, another thread keeps switching the fault that sends a wrong-id answer
// first on and off. Every get must still succeed, whether or not it met the fault.
TEST(SnmpClientMt, SimulatorSettingsChangeWhileServing) {
  zamtest::PrinterSim agent;
  std::atomic<bool> stop{false};
  std::thread changer([&] {
    int i = 0;
    while (!stop) {
      SimFaults f;
      f.wrongIdFirst = (++i % 2) == 0;
      agent.sim.SetFaults(agent.index, f);
      std::this_thread::yield();
    }
  });
  auto c = agent.Client();
  c->SetTimeout(500, 1000);
  int ok = 0;
  for (int i = 0; i < 100; ++i) {
    CSnmpVarBindList l;
    l.Add(CSnmpVarBind(".1.3.6.1.2.1.1.5.0"));
    if (c->Get(l) == SNMP_OK) ++ok;
  }
  stop = true;
  changer.join();
  EXPECT_EQ(ok, 100);
}

// Four threads each take the lock twice, since it is re-entrant, and release it twice. The inside
// counter counts threads between lock and unlock, so finding it non-zero on entry means two
// threads held the lock at once.
TEST(ArpLockMt, ExcludesOtherThreadsUntilReleased) {
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(zam::hooks::PTS_LockArp(), 0);
        ASSERT_EQ(zam::hooks::PTS_LockArp(), 0);  // re-entrant
        if (inside.fetch_add(1) != 0) ++overlaps;
        // Yielding while inside widens the window in which an overlap could happen and be counted.
        std::this_thread::yield();
        inside.fetch_sub(1);
        ASSERT_EQ(zam::hooks::PTS_UnlockArp(), 0);
        ASSERT_EQ(zam::hooks::PTS_UnlockArp(), 0);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(overlaps.load(), 0);
}
