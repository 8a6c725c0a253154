// Agents that misbehave: walks that do not advance or run in a circle, an
// agent that never answers, answers with another request id, cut-short and
// oversized answers. Every call ends within its requests' time-outs with a
// clear code, and what the database held for the object is neither lost nor
// replaced with garbage.
#include <gtest/gtest.h>

#include <chrono>

#include "access/snmp_access_support.h"

using namespace snmpaccesstest;

namespace {

::testing::Environment* const kLibrary =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);  // owned by gtest

using Strings = std::vector<std::string>;
using zam::snmp::Message;
using zam::snmp::SimFaults;

const std::string kRows = "1.3.6.1.4.1.32473.9.1.0|4|good\n"
                          "1.3.6.1.4.1.32473.9.20.1.1|2|11\n"
                          "1.3.6.1.4.1.32473.9.20.1.2|2|12\n"
                          "1.3.6.1.4.1.32473.9.20.1.3|2|13\n"
                          "1.3.6.1.4.1.32473.9.21.0|2|0\n";

zam::snmp::Oid OidOf(const char* text) {
  zam::snmp::Oid oid;
  zam::snmp::ParseOid(text, oid);
  return oid;
}

// Short time-outs for these tests: 40 ms, then 80 ms; one retry. A request
// without an answer ends after 120 ms.
constexpr int kFirstMs = 40;
constexpr int kSecondMs = 80;
constexpr int kRequestBoundMs = kFirstMs + kSecondMs;

class HostileAgent : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZAM_OK, LibraryEnvironment::Library().SetSNMPInfo(kFirstMs, kSecondMs, 1, 1));
  }
  void TearDown() override {
    LibraryEnvironment::Library().SetSNMPInfo(100, 1000, 2, 2);
  }
  // Get with time-out 0 (never a stored value), timed.
  ZAMResult TimedGet(SimulatedDevice& sim, const char* object, CZAMBinding& binding,
                     long& elapsedMs) {
    binding = CZAMBinding(CZAMObject(object));
    auto start = std::chrono::steady_clock::now();
    ZAMResult result = sim.Device().Get(binding, 0, nullptr);
    elapsedMs = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count());
    return result;
  }
  Strings StoredValues(SimulatedDevice& sim, const char* object) {
    CZAMBinding binding{CZAMObject(object)};
    EXPECT_EQ(ZAM_OK, sim.Device().GetDb(binding, nullptr));
    return Texts(binding.ValueList());
  }
};

// Faults that leave a get without a usable answer: the refresh fails with 14
// within the bound, the stale value comes back and the database keeps it.
TEST_F(HostileAgent, FailedRefreshKeepsWhatIsStored) {
  struct Case {
    const char* name;
    std::function<void(SimFaults&)> fault;
  };
  const Case cases[] = {
      {"never answers", [](SimFaults& f) { f.dropEvery = 1; }},
      {"answers with another id",
       [](SimFaults& f) { f.rewrite = [](const Message&, Message& r) { r.requestId ^= 0x5A5A; }; }},
      {"answers cut short", [](SimFaults& f) { f.cutOnly = true; }},
      {"answers more bindings than asked",
       [](SimFaults& f) {
         f.rewrite = [](const Message&, Message& r) {
           for (int i = 0; i < 200; ++i) r.varbinds.push_back(r.varbinds.front());
         };
       }},
      {"answers for another object",
       [](SimFaults& f) {
         f.rewrite = [](const Message&, Message& r) {
           r.varbinds.front().oid = OidOf(".1.3.6.1.4.1.32473.9.21.0");
         };
       }},
      {"answers as a request",
       [](SimFaults& f) { f.rewrite = [](const Message&, Message& r) { r.pduType = 0xA0; }; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedDevice sim(kRows);
    CZAMBinding binding;
    long elapsed = 0;
    ASSERT_EQ(ZAM_OK, TimedGet(sim, "TS_TIMED", binding, elapsed));
    ASSERT_EQ(Strings{"good"}, Texts(binding.ValueList()));
    SimFaults faults;
    c.fault(faults);
    sim.Faults(faults);
    EXPECT_EQ(ZAM_ERR_STALE, TimedGet(sim, "TS_TIMED", binding, elapsed));
    EXPECT_EQ(ZAM_ERR_STATUS, binding.GetError());
    EXPECT_EQ(Strings{"good"}, Texts(binding.ValueList()));
    EXPECT_LE(elapsed, kRequestBoundMs + 1000);
    EXPECT_EQ(Strings{"good"}, StoredValues(sim, "TS_TIMED"));
  }
}

// An oversized value is an answer like any other: taken whole, bounded by
// the largest datagram.
TEST_F(HostileAgent, OversizedValueIsTakenWhole) {
  SimulatedDevice sim(kRows);
  SimFaults faults;
  faults.rewrite = [](const Message&, Message& r) {
    r.varbinds.front().type = zam::snmp::kTagOctetString;
    r.varbinds.front().bytes.assign(60000, 'x');
  };
  ASSERT_NE(nullptr, sim.Instance());
  sim.Faults(faults);
  CZAMBinding binding;
  long elapsed = 0;
  EXPECT_EQ(ZAM_OK, TimedGet(sim, "TS_TIMED", binding, elapsed));
  Strings texts = Texts(binding.ValueList());
  ASSERT_EQ(1u, texts.size());
  EXPECT_EQ(std::string(60000, 'x'), texts[0]);
}

// Get-next answers that do not advance: the walk stops at the first answer
// that is not greater than the one before and keeps what it had.
TEST_F(HostileAgent, WalksThatDoNotAdvanceEnd) {
  const char* const row1 = ".1.3.6.1.4.1.32473.9.20.1.1";
  const char* const row2 = ".1.3.6.1.4.1.32473.9.20.1.2";
  struct Case {
    const char* name;
    std::function<void(const Message&, Message&)> rewrite;
    Strings walk;   // TS_WALK afterwards
    Strings index;  // TS_INDEX afterwards
  };
  const Case cases[] = {
      // The same OID again (inside the subtree).
      {"repeats the request",
       [](const Message& q, Message& r) {
         if (q.pduType == zam::snmp::kPduGetNext) r.varbinds.front().oid = q.varbinds.front().oid;
       },
       {"11"}, {"1"}},
      // Back to the first row from the second.
      {"walks backwards",
       [row1, row2](const Message& q, Message& r) {
         if (q.pduType == zam::snmp::kPduGetNext && q.varbinds.front().oid == OidOf(row2))
           r.varbinds.front().oid = OidOf(row1);
       },
       {"11", "12"}, {"1", "2"}},
      // Row 1 -> row 2 -> row 1 -> row 2 ...
      {"two-cycle",
       [row1, row2](const Message& q, Message& r) {
         if (q.pduType != zam::snmp::kPduGetNext) return;
         r.varbinds.front().oid = q.varbinds.front().oid == OidOf(row1) ? OidOf(row2) : OidOf(row1);
         r.varbinds.front().number = 7;
       },
       {"11", "7"}, {"1", "2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedDevice sim(kRows);
    ASSERT_NE(nullptr, sim.Instance());
    SimFaults faults;
    faults.rewrite = c.rewrite;
    sim.Faults(faults);
    CZAMBinding binding;
    long elapsed = 0;
    EXPECT_EQ(ZAM_OK, TimedGet(sim, "TS_WALK", binding, elapsed));
    EXPECT_EQ(c.walk, Texts(binding.ValueList()));
    EXPECT_LE(elapsed, 2000);
    EXPECT_EQ(ZAM_OK, TimedGet(sim, "TS_INDEX", binding, elapsed));
    EXPECT_EQ(c.index, Texts(binding.ValueList()));
    EXPECT_LE(elapsed, 2000);
    EXPECT_LT(sim.Log().size(), 20u);
  }
}

// Every function ends within the bound on an agent that never answers; the
// walks and the table report it rather than succeed with nothing.
TEST_F(HostileAgent, EveryFunctionEndsOnASilentAgent) {
  SimulatedDevice sim(kRows);
  CZAMDeviceInst* dev = sim.Instance();
  ASSERT_NE(nullptr, dev);
  SimFaults faults;
  faults.dropEvery = 1;
  sim.Faults(faults);
  struct Case {
    const char* name;
    std::vector<Arg> args;
    ZAMResult result;
    int requests;  // most requests the call may send
  };
  const std::vector<CZAMValue> rows{CZAMValue(1), CZAMValue(2)};
  const Case cases[] = {
      {"SnmpGet", {".1.3.6.1.4.1.32473.9.1.0"}, ZAM_ERR_STATUS, 1},
      {"PortavoSnmpGet", {".1.3.6.1.4.1.32473.9.1.0"}, ZAM_ERR_STATUS, 1},
      {"SnmpGetMulti", {".1.3.6.1.4.1.32473.9.1.0", ".1.3.6.1.4.1.32473.9.21.0"}, ZAM_ERR_STATUS, 1},
      {"SnmpGetSubtree", {".1.3.6.1.4.1.32473.9.20.1.1"}, ZAM_ERR_STATUS, 1},
      {"SnmpOffSetGet", {rows, ".1.3.6.1.4.1.32473.9.20.1.?"}, ZAM_ERR_STATUS, 1},
      {"SnmpGetIndex", {".1.3.6.1.4.1.32473.9.20.1.1", 1}, ZAM_ERR_STATUS, 1},
      {"SnmpTableHasIndex", {".1.3.6.1.4.1.32473.9.20.1.1", 1}, ZAM_ERR_STATUS, 1},
      {"SnmpGetTable", {rows, "?", ".1.3.6.1.4.1.32473.9.20.1.?"}, ZAM_ERR_STATUS, 1},
      {"SnmpExists", {".1.3.6.1.4.1.32473.9.1.0"}, ZAM_ERR_STATUS, 1},
      {"GetSnmpStatus", {}, ZAM_OK, 1},
      {"SnmpSetValue", {".1.3.6.1.4.1.32473.9.21.0", "ASN_INTEGER", 1}, ZAM_ERR_STATUS, 1},
      {"SnmpSetExists", {".1.3.6.1.4.1.32473.9.21.0", "ASN_INTEGER", 1}, ZAM_ERR_STATUS, 1},
      {"SnmpLegacyDeviceModel", {}, ZAM_ERR_STATUS, 1},
  };
  for (const Case& c : cases) {
    sim.ClearLog();
    CZAMValueList results;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.result, Call(c.name, dev, results, c.args)) << c.name;
    long elapsed = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count());
    EXPECT_LE(elapsed, c.requests * kRequestBoundMs + 1000) << c.name;
    // Each request went out once and retried once.
    EXPECT_EQ(static_cast<size_t>(2 * c.requests), sim.Log().size()) << c.name;
  }
}

}  // namespace
