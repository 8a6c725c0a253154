// Walks by get-bulk give exactly what walks by get-next give: on every
// recording of the tree (sim/ and the fleet), for agents with the largest
// message and with 484-byte messages, at several max-repetitions, through the
// walker itself and through the access functions that walk. Also: the stop
// rules (an OID that does not increase) hold the same in both modes, an
// agent that answers tooBig gets smaller requests, and the setting and its
// environment variable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "access/snmp_access_support.h"
#include "access/snmp_walk.h"
#include "frame/globals.h"

using namespace snmpaccesstest;
using zam::access::SnmpWalker;
using zam::snmp::Message;
using zam::snmp::Oid;
using zam::snmp::SimFaults;
using zam::snmp::VarBindData;

namespace {

::testing::Environment* const kLibrary =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);  // owned by gtest

constexpr size_t kSmallMessage = 484;

std::vector<std::string> Recordings() {
  std::vector<std::string> files;
  for (const char* dir : {"sim", "sim/fleet"})
    for (const auto& entry : fs::directory_iterator(zamtest::SourcePath(dir)))
      if (entry.path().extension() == ".snmprec") files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

Oid OidOf(const char* text) {
  Oid oid;
  EXPECT_TRUE(zam::snmp::ParseOid(text, oid)) << text;
  return oid;
}

std::string Describe(const VarBindData& vb) {
  std::ostringstream out;
  out << zam::snmp::OidToText(vb.oid) << " type " << int(vb.type) << " number " << vb.number
      << " bytes " << vb.bytes.size() << " oid " << zam::snmp::OidToText(vb.oidValue);
  return out.str();
}

bool Same(const VarBindData& a, const VarBindData& b) {
  return a.oid == b.oid && a.type == b.type && a.number == b.number && a.bytes == b.bytes &&
         a.oidValue == b.oidValue;
}

// One walk through the walker from a start to where it stops (a failed step
// or an OID that does not increase), as a walk of the library does.
struct Chain {
  std::vector<VarBindData> objects;
  SnmpResult end = SNMP_OK;
  int requests = 0;
};

Chain WalkChain(uint16_t port, int maxRepetitions, const char* start = ".0.0") {
  CSnmpClient client("127.0.0.1", "public", "didevuvi", 500, 1, 0, port);
  SnmpWalker walker(client, maxRepetitions);
  CSnmpVarBindList list;
  list.Add(CSnmpVarBind(start));
  Chain chain;
  for (int i = 0; i < 100000; ++i) {
    Oid before = list.Get(0)->Data().oid;
    chain.end = walker.Next(list);
    if (chain.end != SNMP_OK) break;
    if (zam::snmp::CompareOid(list.Get(0)->Data().oid, before) <= 0) break;
    chain.objects.push_back(list.Get(0)->Data());
  }
  chain.requests = walker.Requests();
  return chain;
}

void ExpectSameChain(const Chain& expected, const Chain& got) {
  ASSERT_EQ(expected.objects.size(), got.objects.size());
  for (size_t i = 0; i < expected.objects.size(); ++i)
    ASSERT_TRUE(Same(expected.objects[i], got.objects[i]))
        << "object " << i << ": " << Describe(expected.objects[i]) << " vs "
        << Describe(got.objects[i]);
  EXPECT_EQ(expected.end, got.end);
}

// Restores the library's bulk setting when a test ends.
class BulkWalk : public ::testing::Test {
 protected:
  void TearDown() override { CZAM::SetSNMPBulk(0); }

  // What a walking access function leaves: code, value types and texts.
  struct Outcome {
    ZAMResult code = ZAM_OK;
    std::vector<ZAMValueType> types;
    std::vector<std::string> texts;
    bool operator==(const Outcome& o) const {
      return code == o.code && types == o.types && texts == o.texts;
    }
  };
  static Outcome Run(CZAMDeviceInst* dev, const char* function, const std::vector<Arg>& args,
                     int bulk) {
    EXPECT_EQ(ZAM_OK, CZAM::SetSNMPBulk(bulk));
    CZAMValueList results;
    Outcome o;
    o.code = Call(function, dev, results, args);
    o.types = Types(results);
    o.texts = Texts(results);
    return o;
  }
};

TEST_F(BulkWalk, SettingAcceptsOnlyItsRange) {
  struct Case {
    int asked;
    ZAMResult code;
    int after;  // the setting afterwards, starting from 5
  };
  const Case cases[] = {
      {0, ZAM_OK, 0},     {1, ZAM_OK, 1},       {64, ZAM_OK, 64},
      {1000, ZAM_OK, 1000}, {1001, ZAM_ERR_BAD_VALUE, 5}, {-1, ZAM_ERR_BAD_VALUE, 5},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ZAM_OK, CZAM::SetSNMPBulk(5));
    EXPECT_EQ(c.code, CZAM::SetSNMPBulk(c.asked)) << c.asked;
    EXPECT_EQ(c.after, CZAM::GetSNMPBulk()) << c.asked;
  }
}

TEST_F(BulkWalk, EnvironmentVariableIsReadWhenValid) {
  struct Case {
    const char* text;  // null: unset
    int after;         // starting from 5
  };
  const Case cases[] = {
      {"12", 12}, {"0", 0}, {"1000", 1000}, {nullptr, 5}, {"", 5},
      {"-3", 5},  {"1001", 5}, {"ten", 5}, {"10x", 5}, {"99999999999999999999", 5},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(ZAM_OK, CZAM::SetSNMPBulk(5));
    if (c.text) ::setenv("ZAM_SNMP_BULK", c.text, 1);
    else ::unsetenv("ZAM_SNMP_BULK");
    zam::frame::ReadSnmpBulkFromEnvironment();
    EXPECT_EQ(c.after, CZAM::GetSNMPBulk()) << (c.text ? c.text : "(unset)");
  }
  ::unsetenv("ZAM_SNMP_BULK");
}

// The walker from before the first object to past the last: every object of
// every recording, in order, value by value, whatever the max-repetitions.
TEST_F(BulkWalk, WalkerMatchesGetNextOnEveryRecording) {
  const std::vector<std::string> files = Recordings();
  ASSERT_GE(files.size(), 5u);
  for (const std::string& file : files) {
    SimulatedDevice sim(ReadFile(file));
    const uint16_t port = sim.Sim().Port(sim.Index());
    size_t size = 0;
    sim.Sim().WithDevice(sim.Index(), [&](zam::snmp::SimDevice& d) { size = d.Size(); });
    const Chain full = WalkChain(port, 0);
    SCOPED_TRACE(file);
    // The get-next walk covers the whole recording and ends past its end.
    ASSERT_EQ(size, full.objects.size());
    EXPECT_EQ(SNMP_NO_SUCH, full.end);
    for (size_t maxMessage : {zam::snmp::kMaxMessage, kSmallMessage}) {
      sim.Sim().WithDevice(sim.Index(),
                           [&](zam::snmp::SimDevice& d) { d.maxMessage = maxMessage; });
      const Chain nextWalk = maxMessage == zam::snmp::kMaxMessage ? full : WalkChain(port, 0);
      for (int reps : {1, 3, 10, 64, 1000}) {
        SCOPED_TRACE("max message " + std::to_string(maxMessage) + ", max-repetitions " +
                     std::to_string(reps));
        const Chain bulk = WalkChain(port, reps);
        ExpectSameChain(nextWalk, bulk);
        if (reps >= 10 && maxMessage == zam::snmp::kMaxMessage) {
          // Fewer requests: that is what the bulk walk is for.
          EXPECT_LT(bulk.requests * 5, full.requests) << bulk.requests << " " << full.requests;
        }
      }
    }
  }
}

// SnmpGetSubtree and SnmpGetIndex from every object of every recording give
// the same codes and values with bulk walks on and off.
TEST_F(BulkWalk, AccessWalksMatchOnEveryRecording) {
  for (const std::string& file : Recordings()) {
    SimulatedDevice sim(ReadFile(file));
    CZAMDeviceInst* dev = sim.Instance();
    ASSERT_NE(nullptr, dev) << file;
    const Chain objects = WalkChain(sim.Sim().Port(sim.Index()), 0);
    ASSERT_FALSE(objects.objects.empty());
    for (size_t maxMessage : {zam::snmp::kMaxMessage, kSmallMessage}) {
      sim.Sim().WithDevice(sim.Index(),
                           [&](zam::snmp::SimDevice& d) { d.maxMessage = maxMessage; });
      size_t walked = 0;
      for (const VarBindData& object : objects.objects) {
        const std::string oid = zam::snmp::OidToText(object.oid);
        struct Call {
          const char* function;
          std::vector<Arg> args;
        };
        const Call calls[] = {
            {"SnmpGetSubtree", {oid.c_str()}},
            {"SnmpGetIndex", {oid.c_str(), 1}},
            {"SnmpGetIndex", {oid.c_str(), 2}},
        };
        for (const Call& call : calls) {
          SCOPED_TRACE(file + " " + call.function + " " + oid + " max message " +
                       std::to_string(maxMessage));
          const Outcome next = Run(dev, call.function, call.args, 0);
          walked += next.texts.size();
          for (int reps : {7, 64}) EXPECT_TRUE(next == Run(dev, call.function, call.args, reps));
        }
      }
      // The walks found something: not a comparison of empty lists.
      EXPECT_GT(walked, objects.objects.size()) << file;
    }
  }
}

// A rewrite of every answer (get-next and get-bulk alike) that names the
// object `from` as `to` instead.
std::function<void(const Message&, Message&)> Rename(const Oid& from, const Oid& to) {
  return [from, to](const Message&, Message& reply) {
    for (VarBindData& vb : reply.varbinds)
      if (vb.oid == from) vb.oid = to;
  };
}

// Agents whose answers do not increase: both walks stop at the same object.
TEST_F(BulkWalk, StopRulesAreTheSameInBothModes) {
  const std::string rows = "1.3.6.1.4.1.32473.9.1.0|4|good\n"
                           "1.3.6.1.4.1.32473.9.20.1.1|2|11\n"
                           "1.3.6.1.4.1.32473.9.20.1.2|2|12\n"
                           "1.3.6.1.4.1.32473.9.20.1.3|2|13\n"
                           "1.3.6.1.4.1.32473.9.20.1.4|2|14\n"
                           "1.3.6.1.4.1.32473.9.21.0|2|0\n";
  const Oid row2 = OidOf(".1.3.6.1.4.1.32473.9.20.1.2");
  const Oid row3 = OidOf(".1.3.6.1.4.1.32473.9.20.1.3");
  const Oid row1 = OidOf(".1.3.6.1.4.1.32473.9.20.1.1");
  struct Case {
    const char* name;
    std::function<void(const Message&, Message&)> rewrite;
    std::vector<std::string> walk;  // SnmpGetSubtree of row 1
  };
  const Case cases[] = {
      {"well behaved", nullptr, {"11", "12", "13", "14"}},
      {"row 3 answered as row 2 again", Rename(row3, row2), {"11", "12"}},
      {"row 3 answered as row 1", Rename(row3, row1), {"11", "12"}},
      {"row 2 answered as row 1", Rename(row2, row1), {"11"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedDevice sim(rows);
    CZAMDeviceInst* dev = sim.Instance();
    ASSERT_NE(nullptr, dev);
    SimFaults faults;
    faults.rewrite = c.rewrite;
    sim.Faults(faults);
    const Outcome next = Run(dev, "SnmpGetSubtree", {".1.3.6.1.4.1.32473.9.20.1.1"}, 0);
    EXPECT_EQ(ZAM_OK, next.code);
    EXPECT_EQ(c.walk, next.texts);
    const Outcome index = Run(dev, "SnmpGetIndex", {".1.3.6.1.4.1.32473.9.20.1.1", 1}, 0);
    for (int reps : {1, 2, 10}) {
      SCOPED_TRACE(reps);
      EXPECT_TRUE(next == Run(dev, "SnmpGetSubtree", {".1.3.6.1.4.1.32473.9.20.1.1"}, reps));
      EXPECT_TRUE(index == Run(dev, "SnmpGetIndex", {".1.3.6.1.4.1.32473.9.20.1.1", 1}, reps));
      ExpectSameChain(WalkChain(sim.Sim().Port(sim.Index()), 0),
                      WalkChain(sim.Sim().Port(sim.Index()), reps));
    }
  }
}

// What a device received: PDU type, version and max-repetitions of each
// request (get-bulks carry it in the error-index slot).
struct Seen {
  uint8_t pdu;
  int32_t version;
  int32_t maxRepetitions;
};

class Recorder {
 public:
  // Records every request; answers get-bulks asking for more than limit with
  // tooBig (limit -1: never).
  std::function<void(const Message&, Message&)> Rewrite(int32_t limit) {
    return [this, limit](const Message& q, Message& r) {
      std::lock_guard<std::mutex> hold(m_);
      seen_.push_back({q.pduType, q.version, q.errorIndex});
      if (limit >= 0 && q.pduType == zam::snmp::kPduGetBulk && q.errorIndex > limit) {
        r.errorStatus = zam::snmp::kErrTooBig;
        r.errorIndex = 0;
        r.varbinds.clear();
      }
    };
  }
  std::vector<Seen> Take() {
    std::lock_guard<std::mutex> hold(m_);
    return std::exchange(seen_, {});
  }

 private:
  std::mutex m_;
  std::vector<Seen> seen_;
};

std::string Table(int rows) {
  std::string text;
  for (int i = 1; i <= rows; ++i)
    text += "1.3.6.1.4.1.32473.9.20.1." + std::to_string(i) + "|2|" + std::to_string(100 + i) + "\n";
  return text + "1.3.6.1.4.1.32473.9.21.0|2|0\n";
}

// Off: one v1 get-next per step. On: v2c get-bulks asking for the setting.
TEST_F(BulkWalk, RequestsFollowTheSetting) {
  SimulatedDevice sim(Table(40));
  CZAMDeviceInst* dev = sim.Instance();
  ASSERT_NE(nullptr, dev);
  Recorder recorder;
  SimFaults faults;
  faults.rewrite = recorder.Rewrite(-1);
  sim.Faults(faults);
  const Outcome off = Run(dev, "SnmpGetSubtree", {".1.3.6.1.4.1.32473.9.20.1.1"}, 0);
  ASSERT_EQ(40u, off.texts.size());
  std::vector<Seen> seen = recorder.Take();
  // The first get, 40 get-nexts (the last one leaves the table).
  ASSERT_EQ(41u, seen.size());
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(zam::snmp::kPduGetNext, seen[i].pdu);
    EXPECT_EQ(zam::snmp::kVersion1, seen[i].version);
  }
  EXPECT_TRUE(off == Run(dev, "SnmpGetSubtree", {".1.3.6.1.4.1.32473.9.20.1.1"}, 16));
  seen = recorder.Take();
  // The first get, then get-bulks of 16: rows 2-17, 18-33, 34-40 and beyond.
  ASSERT_EQ(4u, seen.size());
  EXPECT_EQ(zam::snmp::kPduGet, seen[0].pdu);
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_EQ(zam::snmp::kPduGetBulk, seen[i].pdu);
    EXPECT_EQ(zam::snmp::kVersion2c, seen[i].version);
    EXPECT_EQ(16, seen[i].maxRepetitions);
  }
}

// An agent that answers tooBig above 4 repetitions: halved requests until one
// is answered, and no larger ones after; one that answers tooBig to every
// get-bulk: the rest of the walk by get-next. The same values either way.
TEST_F(BulkWalk, TooBigGetsSmallerRequests) {
  struct Case {
    int32_t limit;
    std::vector<int32_t> bulks;  // max-repetitions of the get-bulks sent
    size_t getNexts;
  };
  const Case cases[] = {
      // 32, 16, 8 refused; then rows 2-5, 6-9, ..., 38-40 and beyond in 4s.
      {4, {32, 16, 8, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, 0},
      // Every get-bulk refused: 40 get-nexts (the last leaves the table).
      {0, {32, 16, 8, 4, 2, 1}, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    SimulatedDevice sim(Table(40));
    CZAMDeviceInst* dev = sim.Instance();
    ASSERT_NE(nullptr, dev);
    Recorder recorder;
    SimFaults faults;
    faults.rewrite = recorder.Rewrite(c.limit);
    sim.Faults(faults);
    const Outcome off = Run(dev, "SnmpGetSubtree", {".1.3.6.1.4.1.32473.9.20.1.1"}, 0);
    ASSERT_EQ(40u, off.texts.size());
    recorder.Take();
    EXPECT_TRUE(off == Run(dev, "SnmpGetSubtree", {".1.3.6.1.4.1.32473.9.20.1.1"}, 32));
    std::vector<int32_t> bulks;
    size_t getNexts = 0;
    for (const Seen& s : recorder.Take()) {
      if (s.pdu == zam::snmp::kPduGetBulk) bulks.push_back(s.maxRepetitions);
      if (s.pdu == zam::snmp::kPduGetNext) ++getNexts;
    }
    EXPECT_EQ(c.bulks, bulks);
    EXPECT_EQ(c.getNexts, getNexts);
  }
}

// An agent with small messages and one object too large for any of them:
// the walk by get-next ends there with tooBig, and so does the bulk walk,
// after the objects before it.
TEST_F(BulkWalk, ObjectTooLargeForTheAgentEndsBothWalksAlike) {
  std::string rows = Table(6);
  rows += "1.3.6.1.4.1.32473.9.20.1.4|4|" + std::string(600, 'x') + "\n";
  SimulatedDevice sim(rows);
  CZAMDeviceInst* dev = sim.Instance();
  ASSERT_NE(nullptr, dev);
  sim.Sim().WithDevice(sim.Index(), [](zam::snmp::SimDevice& d) { d.maxMessage = kSmallMessage; });
  const Outcome off = Run(dev, "SnmpGetSubtree", {".1.3.6.1.4.1.32473.9.20.1.1"}, 0);
  EXPECT_EQ((std::vector<std::string>{"101", "102", "103"}), off.texts);
  for (int reps : {1, 2, 10})
    EXPECT_TRUE(off == Run(dev, "SnmpGetSubtree", {".1.3.6.1.4.1.32473.9.20.1.1"}, reps)) << reps;
  const Chain next = WalkChain(sim.Sim().Port(sim.Index()), 0);
  EXPECT_EQ(SNMP_TOO_BIG, next.end);
  ExpectSameChain(next, WalkChain(sim.Sim().Port(sim.Index()), 10));
}

// An agent that never answers SNMPv2c (its answers carry another request
// id, so the client waits them out): the walk's first get-bulk times out and
// the walk goes on by get-next, with the full result.
TEST_F(BulkWalk, AgentWithoutGetBulkIsWalkedByGetNext) {
  ASSERT_EQ(ZAM_OK, LibraryEnvironment::Library().SetSNMPInfo(40, 80, 1, 1));
  SimulatedDevice sim(Table(12));
  CZAMDeviceInst* dev = sim.Instance();
  ASSERT_NE(nullptr, dev);
  Recorder recorder;
  auto record = recorder.Rewrite(-1);
  SimFaults faults;
  faults.rewrite = [record](const Message& q, Message& r) {
    record(q, r);
    if (q.version == zam::snmp::kVersion2c) r.requestId ^= 0x2A;
  };
  sim.Faults(faults);
  const Outcome off = Run(dev, "SnmpGetSubtree", {".1.3.6.1.4.1.32473.9.20.1.1"}, 0);
  ASSERT_EQ(12u, off.texts.size());
  recorder.Take();
  EXPECT_TRUE(off == Run(dev, "SnmpGetSubtree", {".1.3.6.1.4.1.32473.9.20.1.1"}, 10));
  size_t bulks = 0, getNexts = 0;
  for (const Seen& s : recorder.Take()) {
    bulks += s.pdu == zam::snmp::kPduGetBulk;
    getNexts += s.pdu == zam::snmp::kPduGetNext;
  }
  // One get-bulk, sent twice (a retry), then get-nexts only.
  EXPECT_EQ(2u, bulks);
  EXPECT_EQ(12u, getNexts);
  LibraryEnvironment::Library().SetSNMPInfo(100, 1000, 2, 2);
}

}  // namespace
