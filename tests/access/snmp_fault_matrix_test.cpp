// Faults of the network and of agents, against every family of SNMP access
// function, through the whole get/set pipeline: each call ends within its
// requests' time-outs and retries, its code is the documented one, and the
// database holds what it should afterwards (its previous values whenever the
// device gave no usable answer).
//
// One table of faults (lost answers of several kinds, answers that arrive
// twice or out of order, and an agent whose get-next answers go backwards)
// crossed with one table of objects, one per family; run with walks by
// get-next and by get-bulk, and with the faults starting at the call's first
// request or after it (in the middle of a walk, a table, a list of sets).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "access/snmp_access_support.h"
#include "frame/globals.h"

using namespace snmpaccesstest;

namespace {

::testing::Environment* const kLibrary =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);  // owned by gtest

using Strings = std::vector<std::string>;
using zam::snmp::Message;
using zam::snmp::SimFaults;

// A family of its own: one stored object per family of access function.
const char* const kFamily = R"(; Fault Matrix: the fault-matrix test's device.
[conditional]
Inherit=generic

[objects]
FM_GET=Snmp(.1.3.6.1.4.1.32473.9.1.0)
FM_MULTI=SnmpGetMulti(.1.3.6.1.4.1.32473.9.1.0, .1.3.6.1.4.1.32473.9.21.0)
FM_NEXT=SnmpTableHasIndex(.1.3.6.1.4.1.32473.9.20.1.1, 1)
FM_WALK=SnmpGetSubtree(.1.3.6.1.4.1.32473.9.20.1.1)
FM_INDEX=SnmpGetIndex(.1.3.6.1.4.1.32473.9.20.1.1, 1)
FM_TABLE=SnmpGetTable(SnmpGetIndex(.1.3.6.1.4.1.32473.9.20.1.1, 1), [#.1.3.6.1.4.1.32473.9.20.1.?#], [#.1.3.6.1.4.1.32473.9.22.1.?#])
FM_STATUS=GetSnmpStatus()
FM_EXISTS=SnmpExists(.1.3.6.1.4.1.32473.9.1.0)
FM_SET=Snmp(.1.3.6.1.4.1.32473.9.21.0)
FM_OFFSET=SnmpOffSetGet(List(1, 2, 3), [#.1.3.6.1.4.1.32473.9.22.1.?#])
FM_SETALL=Snmp(.1.3.6.1.4.1.32473.9.21.0)

[object cache info]
FM_GET=timed;3600
FM_MULTI=timed;3600
FM_NEXT=timed;3600
FM_WALK=timed;3600
FM_INDEX=timed;3600
FM_TABLE=timed;3600
FM_STATUS=timed;3600
FM_EXISTS=timed;3600
FM_SET=timed;3600
FM_OFFSET=timed;3600
FM_SETALL=timed;3600

[set objects]
FM_SET=SnmpSet(.1.3.6.1.4.1.32473.9.21.0, ASN_INTEGER)
FM_SETALL=SnmpSetAll(ASN_INTEGER, NONE, .1.3.6.1.4.1.32473.9.23.0, .1.3.6.1.4.1.32473.9.21.0)
)";

const char* const kIdentity = "1.3.6.1.2.1.25.3.2.1.3.1|4|Fault Matrix\n";

// What the device holds before the fault, and what it holds when the fault
// comes (every object changed, so that a kept value and a fresh one differ).
std::string Before() {
  return std::string(kIdentity) +
         "1.3.6.1.2.1.25.3.2.1.5.1|2|2\n"
         "1.3.6.1.2.1.25.3.5.1.1.1|2|3\n"
         "1.3.6.1.4.1.32473.9.1.0|4|first\n"
         "1.3.6.1.4.1.32473.9.20.1.1|2|11\n"
         "1.3.6.1.4.1.32473.9.20.1.2|2|12\n"
         "1.3.6.1.4.1.32473.9.20.1.3|2|13\n"
         "1.3.6.1.4.1.32473.9.21.0|2:writecache|value=5\n"
         "1.3.6.1.4.1.32473.9.23.0|2:writecache|value=5\n"
         "1.3.6.1.4.1.32473.9.22.1.1|4|a1\n"
         "1.3.6.1.4.1.32473.9.22.1.2|4|a2\n"
         "1.3.6.1.4.1.32473.9.22.1.3|4|a3\n";
}
// The changed rows; without rows 2 and 3 of the tables when firstRowOnly.
std::string Changes(bool firstRowOnly = false) {
  std::string rows = "1.3.6.1.2.1.25.3.5.1.1.1|2|4\n"
                     "1.3.6.1.4.1.32473.9.1.0|4|second\n"
                     "1.3.6.1.4.1.32473.9.20.1.1|2|21\n"
                     "1.3.6.1.4.1.32473.9.21.0|2:writecache|value=6\n"
                     "1.3.6.1.4.1.32473.9.22.1.1|4|b1\n";
  if (!firstRowOnly)
    rows += "1.3.6.1.4.1.32473.9.20.1.2|2|22\n"
            "1.3.6.1.4.1.32473.9.20.1.3|2|23\n"
            "1.3.6.1.4.1.32473.9.22.1.2|4|b2\n"
            "1.3.6.1.4.1.32473.9.22.1.3|4|b3\n";
  return rows;
}

// Time-outs of these tests: 40 ms, then 80 ms; one retry.
constexpr int kFirstMs = 40;
constexpr int kSecondMs = 80;
constexpr long kRequestBoundMs = kFirstMs + kSecondMs;
// Room for a loaded machine and the sanitizers on top of the time-outs.
constexpr long kSlackMs = 900;

constexpr int kSetValue = 7;

// What the database holds for the object after the faulted call.
enum class Expect {
  kKept,          // the values before: the call failed (the code below)
  kFresh,         // what the device holds now
  kFirstRowOnly,  // a walk that stopped after the first row, as documented
  kCommError,     // the status object's own answer for an agent that is silent
  kViaCard,       // and for one whose answers cannot be read
};

enum class Loss { kNone, kTimeOut, kBadAnswer };

struct Fault {
  const char* name;
  std::function<void(SimFaults&)> apply;
  // What a faulted request gets: its answer, or no answer it can take
  // (it waits out its time-out and its retry's), ending as a time-out or as
  // a bad answer.
  Loss loss;
  // The outcome for all families but those named below.
  Expect outcome;
  Expect status;  // FM_STATUS
  Expect walks;   // FM_WALK, FM_INDEX, FM_TABLE
  Expect next;    // FM_NEXT
};

// A get-next or get-bulk answer that names an object before the one asked
// for: the asked OID less its last arc.
void Backwards(const Message& q, Message& r) {
  if (q.pduType != zam::snmp::kPduGetNext && q.pduType != zam::snmp::kPduGetBulk) return;
  if (q.varbinds.empty()) return;
  zam::snmp::Oid before = q.varbinds.front().oid;
  if (before.size() > 2) before.pop_back();
  for (zam::snmp::VarBindData& vb : r.varbinds) vb.oid = before;
}

const Fault kFaults[] = {
    {"drop", [](SimFaults& f) { f.dropEvery = 1; }, Loss::kTimeOut, Expect::kKept,
     Expect::kCommError, Expect::kKept, Expect::kKept},
    {"delay past the time-out", [](SimFaults& f) { f.delayMs = 3 * kRequestBoundMs; },
     Loss::kTimeOut, Expect::kKept, Expect::kCommError, Expect::kKept, Expect::kKept},
    {"answer from another port", [](SimFaults& f) { f.strayOnly = true; }, Loss::kTimeOut,
     Expect::kKept, Expect::kCommError, Expect::kKept, Expect::kKept},
    {"answer with another id",
     [](SimFaults& f) { f.rewrite = [](const Message&, Message& r) { r.requestId ^= 0x1234; }; },
     Loss::kTimeOut, Expect::kKept, Expect::kCommError, Expect::kKept, Expect::kKept},
    {"truncate", [](SimFaults& f) { f.cutOnly = true; }, Loss::kBadAnswer, Expect::kKept,
     Expect::kViaCard, Expect::kKept, Expect::kKept},
    {"flip the first byte", [](SimFaults& f) { f.flipByte = 0; }, Loss::kBadAnswer,
     Expect::kKept, Expect::kViaCard, Expect::kKept, Expect::kKept},
    {"flip the length byte", [](SimFaults& f) { f.flipByte = 1; }, Loss::kBadAnswer,
     Expect::kKept, Expect::kViaCard, Expect::kKept, Expect::kKept},
    {"duplicate", [](SimFaults& f) { f.duplicate = true; }, Loss::kNone, Expect::kFresh,
     Expect::kFresh, Expect::kFresh, Expect::kFresh},
    {"reorder", [](SimFaults& f) { f.reorder = true; }, Loss::kNone, Expect::kFresh,
     Expect::kFresh, Expect::kFresh, Expect::kFresh},
    {"decreasing OID on get-next", [](SimFaults& f) { f.rewrite = Backwards; }, Loss::kNone,
     Expect::kFresh, Expect::kFresh, Expect::kFirstRowOnly, Expect::kKept},
};

// How a family talks to the device.
enum class Shape {
  kOneRequest,  // one request (a get, a get-next, a set) and nothing more
  kWalk,        // a first request, then walk steps (get-next or get-bulk)
  kRequests,    // several gets or sets, one after the other
};

struct Family {
  const char* object;
  bool set;  // written with Set rather than read with Get
  Shape shape;
  // The call's code when the device gives no usable answer (a read's
  // binding carries it; the call itself reports stale values).
  ZAMResult failed = ZAM_ERR_STATUS;
};

const Family kFamilies[] = {
    {"FM_GET", false, Shape::kOneRequest},
    {"FM_MULTI", false, Shape::kOneRequest},
    {"FM_NEXT", false, Shape::kOneRequest},
    {"FM_WALK", false, Shape::kWalk},
    {"FM_INDEX", false, Shape::kWalk},
    // Its index walk, then one get per cell.
    {"FM_TABLE", false, Shape::kWalk},
    {"FM_OFFSET", false, Shape::kRequests},
    {"FM_STATUS", false, Shape::kOneRequest},
    {"FM_EXISTS", false, Shape::kOneRequest},
    {"FM_SET", true, Shape::kOneRequest},
    // Two sets: any that succeeds makes the call succeed, none gives
    // ZAM_ERR_SET_FAILED.
    {"FM_SETALL", true, Shape::kRequests, ZAM_ERR_SET_FAILED},
};

// Faults from the first request, or after the call's first request was
// answered cleanly.
enum class Start { kFirstRequest, kLater };

Expect OutcomeFor(const Fault& fault, const Family& family, Start start) {
  const std::string name = family.object;
  if (start == Start::kLater) {
    // The one request the call sends is not touched.
    if (family.shape == Shape::kOneRequest) return Expect::kFresh;
    // The first set went through: the call succeeded.
    if (name == "FM_SETALL") return Expect::kFresh;
  }
  if (name == "FM_STATUS") return fault.status;
  if (name == "FM_WALK" || name == "FM_INDEX" || name == "FM_TABLE") return fault.walks;
  if (name == "FM_NEXT") return fault.next;
  return fault.outcome;
}

// How many requests of the call wait out their time-outs before it ends.
// A walk by get-bulk whose first get-bulk times out goes on by get-next (for
// agents that do not speak SNMPv2c), and pays that once more.
long RoundsFor(const Fault& fault, const Family& family, Start start, int bulk) {
  if (fault.loss == Loss::kNone) return 0;
  if (start == Start::kLater && family.shape == Shape::kOneRequest) return 0;
  if (std::string(family.object) == "FM_SETALL") {
    // The first set without an answer, and the second as well when it too
    // is faulted.
    return start == Start::kLater ? 1 : 2;
  }
  if (start == Start::kLater && family.shape == Shape::kWalk && bulk > 0 &&
      fault.loss == Loss::kTimeOut)
    return 2;
  return 1;
}

long Since(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count());
}

class FaultMatrix : public ::testing::TestWithParam<std::tuple<int, Start>> {
 protected:
  static void SetUpTestSuite() {
    // The family goes into the running library's model root.
    std::string root = zam::frame::ModelRoot().str();
    std::replace(root.begin(), root.end(), '\\', '/');
    fs::create_directories(fs::path(root) / "fault_matrix");
    std::ofstream(fs::path(root) / "fault_matrix" / "fault_matrix.zam") << kFamily;
    LibraryEnvironment::Library().PurgeCachedZAMFiles();
  }
  void SetUp() override {
    ASSERT_EQ(ZAM_OK, CZAM::SetSNMPBulk(std::get<0>(GetParam())));
    ASSERT_EQ(ZAM_OK, LibraryEnvironment::Library().SetSNMPInfo(kFirstMs, kSecondMs, 1, 1));
  }
  void TearDown() override {
    CZAM::SetSNMPBulk(0);
    LibraryEnvironment::Library().SetSNMPInfo(100, 1000, 2, 2);
  }

  static Strings Stored(SimulatedDevice& sim, const char* object) {
    CZAMBinding binding{CZAMObject(object)};
    if (sim.Device().GetDb(binding, nullptr) != ZAM_OK) return {"(nothing stored)"};
    return Texts(binding.ValueList());
  }
  static void Change(SimulatedDevice& sim, const std::string& rows) {
    sim.Sim().WithDevice(sim.Index(), [&](zam::snmp::SimDevice& d) {
      std::string error;
      EXPECT_TRUE(d.LoadText(rows, &error)) << error;
    });
  }
  static ZAMResult Read(SimulatedDevice& sim, const char* object, CZAMBinding& binding) {
    binding = CZAMBinding(CZAMObject(object));
    return sim.Device().Get(binding, 0, nullptr);
  }
  // A read without faults, asked again when the short time-outs of these
  // tests passed on a loaded machine.
  static ZAMResult ReadClean(SimulatedDevice& sim, const char* object, CZAMBinding& binding) {
    ZAMResult result = Read(sim, object, binding);
    for (int attempt = 1; attempt < 5 && result != ZAM_OK; ++attempt)
      result = Read(sim, object, binding);
    return result;
  }
  static ZAMResult Write(SimulatedDevice& sim, const char* object) {
    CZAMBinding binding{CZAMObject(object), CZAMValue(kSetValue)};
    return sim.Device().Set(binding);
  }
  // What a clean device with the changed rows answers for every object.
  static std::map<std::string, Strings> Reference(bool firstRowOnly) {
    SimulatedDevice sim("");
    std::string rows = Before();
    if (firstRowOnly) {
      // The tables' rows 2 and 3 gone.
      std::string kept;
      std::istringstream lines(rows);
      for (std::string line; std::getline(lines, line);)
        if (line.find(".1.2|") == std::string::npos && line.find(".1.3|") == std::string::npos)
          kept += line + "\n";
      rows = kept;
    }
    Change(sim, rows);
    Change(sim, Changes(firstRowOnly));
    std::map<std::string, Strings> values;
    for (const Family& family : kFamilies) {
      CZAMBinding binding;
      EXPECT_EQ(ZAM_OK, ReadClean(sim, family.object, binding)) << family.object;
      values[family.object] = Texts(binding.ValueList());
    }
    return values;
  }
};

TEST_P(FaultMatrix, EveryFaultOnEveryFamily) {
  const int bulk = std::get<0>(GetParam());
  const Start start = std::get<1>(GetParam());
  const std::map<std::string, Strings> fresh = Reference(false);
  const std::map<std::string, Strings> firstRow = Reference(true);
  // The references are not empty, and the walks' differ with the rows.
  ASSERT_EQ((Strings{"21", "22", "23"}), fresh.at("FM_WALK"));
  ASSERT_EQ(Strings{"21"}, firstRow.at("FM_WALK"));
  ASSERT_NE(fresh.at("FM_TABLE"), firstRow.at("FM_TABLE"));
  ASSERT_EQ((Strings{"b1", "b2", "b3"}), fresh.at("FM_OFFSET"));

  for (const Fault& fault : kFaults) {
    for (const Family& family : kFamilies) {
      SCOPED_TRACE(std::string(fault.name) + " x " + family.object);
      SimulatedDevice sim("");
      Change(sim, Before());
      ASSERT_NE(nullptr, sim.Instance());
      // A good answer first: what the database holds before the fault.
      CZAMBinding binding;
      ASSERT_EQ(ZAM_OK, ReadClean(sim, family.object, binding));
      const Strings before = Stored(sim, family.object);
      ASSERT_EQ(Texts(binding.ValueList()), before);
      Change(sim, Changes());
      SimFaults faults;
      fault.apply(faults);
      if (start == Start::kLater) faults.cleanFirst = 1;
      sim.Faults(faults);
      sim.ClearLog();

      const Expect expect = OutcomeFor(fault, family, start);
      const long rounds = RoundsFor(fault, family, start, bulk);
      const auto began = std::chrono::steady_clock::now();
      const ZAMResult code =
          family.set ? Write(sim, family.object) : Read(sim, family.object, binding);
      const long elapsed = Since(began);
      // Every request that gets no usable answer waits out its time-out and
      // its retry's, and the call ends then: nothing more.
      EXPECT_GE(elapsed, rounds * kRequestBoundMs * 9 / 10);
      EXPECT_LE(elapsed, rounds * kRequestBoundMs + kSlackMs);
      if (start == Start::kLater && family.shape != Shape::kOneRequest) {
        // The fault did start in the middle of the call.
        EXPECT_GE(sim.Log().size(), 2u);
      }

      const Strings stored = Stored(sim, family.object);
      switch (expect) {
        case Expect::kKept:
          if (family.set) {
            EXPECT_EQ(family.failed, code);
          } else {
            EXPECT_EQ(ZAM_ERR_STALE, code);
            EXPECT_EQ(family.failed, binding.GetError());
            EXPECT_EQ(before, Texts(binding.ValueList()));
          }
          EXPECT_EQ(before, stored);
          break;
        case Expect::kFresh:
          EXPECT_EQ(ZAM_OK, code);
          if (family.set) {
            EXPECT_EQ(Strings{std::to_string(kSetValue)}, stored);
          } else {
            EXPECT_EQ(fresh.at(family.object), stored);
          }
          break;
        case Expect::kFirstRowOnly:
          EXPECT_EQ(ZAM_OK, code);
          EXPECT_EQ(firstRow.at(family.object), stored);
          break;
        case Expect::kCommError:
          EXPECT_EQ(ZAM_OK, code);
          EXPECT_EQ(Strings{"ASYNCH_COMM_ERROR"}, stored);
          break;
        case Expect::kViaCard:
          EXPECT_EQ(ZAM_OK, code);
          EXPECT_EQ(Strings{"STATUS_VIA_PORTAVO"}, stored);
          break;
      }
    }
  }
}

// Walks by get-next (0) and by get-bulk; faults from the first request and
// from the second.
INSTANTIATE_TEST_SUITE_P(
    Walks, FaultMatrix,
    ::testing::Combine(::testing::Values(0, 8),
                       ::testing::Values(Start::kFirstRequest, Start::kLater)),
    [](const ::testing::TestParamInfo<FaultMatrix::ParamType>& info) {
      return std::string(std::get<0>(info.param) ? "bulk" : "next") +
             (std::get<1>(info.param) == Start::kLater ? "_later" : "_first");
    });

}  // namespace
