// Our SNMP client against real agents: net-snmp's snmpd and snmpsim serving
// the printer recording, both started on loopback ports with the
// configurations in tests/interop and stopped by process id. Each suite skips
// only when its agent's program is not installed.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "snmp/snmp_test_util.h"
#include "testsupport/agents.h"

using namespace zam::snmp;

namespace {

const char* const kSnmpd = kSnmpdPath;
const char* const kSnmpsimd = kSnmpsimdPath;
const char* kSnmpwalk = "/usr/bin/snmpwalk";


// Builds a request list holding only OIDs, in the order given. The tests read the answers back by
// that same position with Get(i).
CSnmpVarBindList Names(std::initializer_list<const char*> oids) {
  CSnmpVarBindList l;
  for (const char* o : oids) l.Add(CSnmpVarBind(o));
  return l;
}

// One row of a walk. The defaulted == compares OID, type and the raw value bytes, so two agents
// match only if they agree byte for byte.
struct Walked {
  std::string oid;
  int type;
  std::string value;
  bool operator==(const Walked&) const = default;
};

// Lets gtest print a Walked row when an EXPECT_EQ on rows fails.
std::ostream& operator<<(std::ostream& os, const Walked& w) {
  return os << w.oid << " type " << w.type << " = " << w.value;
}

// Walks a subtree with get-next; stops at the end of the subtree or the tree.
std::vector<Walked> Walk(CSnmpClient& c, const char* root) {
  std::vector<Walked> out;
  // The trailing dot keeps the walk inside the subtree. For root ".1.3.6.1.2.1.1", an answer
  // ".1.3.6.1.2.1.10.1" does not start with ".1.3.6.1.2.1.1." and ends the walk.
  std::string prefix = std::string(root) + ".";
  // The loop sends the same one-entry list every time and reads l.Get(0) as the answer. It relies
  // on GetNext putting the returned binding into l, so each request continues from the last OID.
  CSnmpVarBindList l = Names({root});
  // The 5000-row cap bounds the loop if an agent never leaves the subtree. Any result other than
  // SNMP_OK, such as the end of the tree, also stops the walk.
  while (out.size() < 5000 && c.GetNext(l) == SNMP_OK) {
    const CSnmpVarBind* vb = l.Get(0);
    // rfind with position 0 is a starts-with test on the returned OID.
    if (std::string(vb->GetOid()).rfind(prefix, 0) != 0) break;
    // The value is copied by GetLength rather than up to a terminator, so zero bytes inside binary
    // values survive the comparison.
    out.push_back({vb->GetOid(), vb->GetType(),
                   std::string(reinterpret_cast<const char*>(vb->GetValue()),
                               static_cast<size_t>(vb->GetLength()))});
  }
  return out;
}

// The OIDs net-snmp's own snmpwalk reports.
std::vector<std::string> ToolWalk(const std::string& version, int port, const char* root,
                                  const std::string& dir) {
  // snmpwalk's output goes to walk.txt in the suite's scratch directory, and every call reuses
  // that name.
  std::string out = dir + "/walk.txt";
  ChildProcess p;
  std::vector<std::string> oids;
  // -On prints numeric OIDs, and -t 2 -r 1 give a two-second timeout with one retry. If the
  // program cannot be started, the empty list returned makes the caller's comparison fail.
  if (!p.Start({kSnmpwalk, "-" + version, "-c", "public", "-On", "-t", "2", "-r", "1",
                "127.0.0.1:" + std::to_string(port), root},
               {}, out))
    return oids;
  // Waits up to 20000 ms without checking the outcome. Whatever snmpwalk managed to write is
  // parsed.
  p.Wait(20000);
  std::stringstream ss(ReadTextFile(out));
  std::string line;
  while (std::getline(ss, line)) {
    size_t eq = line.find(" = ");
    // Only lines that start with ".1." and contain " = " count, which drops continuation lines of
    // multi-line values. ".1.3.6.1.2.1.1.5.0 = STRING: x" yields ".1.3.6.1.2.1.1.5.0".
    if (line.rfind(".1.", 0) == 0 && eq != std::string::npos) oids.push_back(line.substr(0, eq));
  }
  return oids;
}

}  // namespace

// ---------------------------------------------------------------------------
// snmpd
// ---------------------------------------------------------------------------

class SnmpdInterop : public ::testing::TestWithParam<int> {
 protected:
  // Runs once for both version instances. When snmpd is absent it starts nothing and leaves dir_
  // null, and SetUp then skips every test before touching dir_.
  static void SetUpTestSuite() {
    if (!ExecutableExists(kSnmpd)) return;
    dir_ = new std::string(zamtest::ScratchDir("snmpd"));
    port_ = FreeLoopbackPort();
    agent_ = new ChildProcess;
    // An ASSERT inside a static setup only returns early. ready_ then stays false, and every test
    // fails in SetUp.
    ASSERT_TRUE(StartSnmpd(*agent_, zamtest::SourcePath("tests/interop/snmpd.conf.in"), *dir_,
                           port_));
    // The result is stored rather than asserted, so each test reports the failure itself and
    // points at the agent's log.
    ready_ = WaitForAgent(port_, "public", 15000);
  }
  static void TearDownTestSuite() {
    delete agent_;  // stops it
    agent_ = nullptr;
    delete dir_;
    dir_ = nullptr;
  }
  // Skips before checking readiness, because dir_ is only set when the program exists.
  void SetUp() override {
    if (!ExecutableExists(kSnmpd)) GTEST_SKIP() << kSnmpd << " is not installed";
    ASSERT_TRUE(ready_) << "snmpd did not answer; see " << *dir_ << "/snmpd.log";
  }
  std::unique_ptr<CSnmpClient> Client(const char* read = "public",
                                      const char* write = "private") {
    // Each test gets its own client on the shared agent's port, with the SNMP version taken from
    // the parameter.
    auto c = std::make_unique<CSnmpClient>("127.0.0.1", read, write, 500, 2, GetParam(), port_);
    c->SetTimeout(500, 2000);
    return c;
  }
  // Parameter 0 is the v1 run and 1 the v2c run, matching the instance names below.
  bool v1() const { return GetParam() == 0; }

  // These members are static because one agent serves every test of both versions. They are
  // pointers so nothing is built when snmpd is missing.
  static std::string* dir_;
  static int port_;
  static ChildProcess* agent_;
  static bool ready_;
};
std::string* SnmpdInterop::dir_ = nullptr;
int SnmpdInterop::port_ = 0;
ChildProcess* SnmpdInterop::agent_ = nullptr;
bool SnmpdInterop::ready_ = false;

// Both parameter values belong to one suite, so SetUpTestSuite and TearDownTestSuite run once
// around all of them.
INSTANTIATE_TEST_SUITE_P(Versions, SnmpdInterop, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "v1" : "v2c"; });

TEST_P(SnmpdInterop, GetsSystemAndPrinterObjects) {
  auto c = Client();
  CSnmpVarBindList l = Names({".1.3.6.1.2.1.1.1.0", ".1.3.6.1.2.1.1.2.0", ".1.3.6.1.2.1.1.3.0",
                              ".1.3.6.1.2.1.25.3.2.1.5.1", ".1.3.6.1.2.1.25.3.5.1.1.1",
                              ".1.3.6.1.2.1.43.5.1.1.17.1", ".1.3.6.1.2.1.43.11.1.1.9.1.1"});
  // A single Get carries all seven bindings, and the expectations below index the answers by
  // request position.
  ASSERT_EQ(c->Get(l), SNMP_OK);
  EXPECT_STREQ(l.Get(0)->GetString(), "Lumen LX-3200dn Network Printer, firmware 2.14.7");
  // The object-identifier answer is also readable as dotted text through GetString.
  EXPECT_EQ(l.Get(1)->GetType(), ASN_OBJECT_ID);
  EXPECT_STREQ(l.Get(1)->GetString(), ".1.3.6.1.4.1.32473.2.3200");
  // Only the type is checked here, because the tick count changes between runs.
  EXPECT_EQ(l.Get(2)->GetType(), ASN_TIMETICKS);
  EXPECT_EQ(l.Get(3)->GetInteger(), 2);
  EXPECT_EQ(l.Get(4)->GetInteger(), 3);
  EXPECT_STREQ(l.Get(5)->GetString(), "LMN32K00917");
  EXPECT_EQ(l.Get(6)->GetInteger(), 4380);
}

TEST_P(SnmpdInterop, WalkMatchesNetSnmpsOwnWalk) {
  if (!ExecutableExists(kSnmpwalk)) GTEST_SKIP() << kSnmpwalk << " is not installed";
  auto c = Client();
  // Compares OID order only, not values, for three subtrees, including a table, against snmpwalk
  // with the same version.
  for (const char* root : {".1.3.6.1.2.1.1", ".1.3.6.1.2.1.43", ".1.3.6.1.2.1.2.2.1"}) {
    std::vector<std::string> ours;
    for (const auto& w : Walk(*c, root)) ours.push_back(w.oid);
    std::vector<std::string> theirs =
        ToolWalk(v1() ? "v1" : "v2c", port_, root, *dir_);
    // Guards against both sides being empty, for example when snmpwalk failed and our walk
    // returned nothing, which would otherwise compare equal.
    EXPECT_FALSE(ours.empty()) << root;
    EXPECT_EQ(ours, theirs) << root;
  }
}

TEST_P(SnmpdInterop, SetsAWritableObjectAndReadsItBack) {
  auto c = Client();
  // Each version writes a different text, so reading it back proves this run's Set rather than the
  // other version's.
  std::string value = std::string("Room ") + (v1() ? "one" : "two");
  CSnmpVarBindList set;
  set.Add(CSnmpVarBind(".1.3.6.1.2.1.1.6.0", ASN_OCTET_STRING, value.c_str()));
  // Passes 1 as Set's second argument, where the refusal cases pair 0 with "read community".
  ASSERT_EQ(c->Set(set, 1), SNMP_OK);
  CSnmpVarBindList get = Names({".1.3.6.1.2.1.1.6.0"});
  ASSERT_EQ(c->Get(get), SNMP_OK);
  EXPECT_EQ(std::string(get.Get(0)->GetString()), value);
}

TEST_P(SnmpdInterop, RefusalsAndMissingObjects) {
  auto c = Client();
  // v1 and v2c are expected to report some refusals differently. A read-only object and the read
  // community give SNMP_NO_SUCH under v1 but SNMP_REFUSED under v2c, while a wrong type is
  // SNMP_REFUSED on both.
  struct Case { const char* what; CSnmpVarBind vb; int flag; SnmpResult v1Code; SnmpResult v2Code; };
  const Case cases[] = {
      {"read-only object", CSnmpVarBind(".1.3.6.1.2.1.1.1.0", ASN_OCTET_STRING, "x"), 1,
       SNMP_NO_SUCH, SNMP_REFUSED},
      {"wrong type", CSnmpVarBind(".1.3.6.1.2.1.1.6.0", ASN_INTEGER, 5u), 1, SNMP_REFUSED,
       SNMP_REFUSED},
      {"read community", CSnmpVarBind(".1.3.6.1.2.1.1.6.0", ASN_OCTET_STRING, "x"), 0,
       SNMP_NO_SUCH, SNMP_REFUSED},
  };
  for (const auto& tc : cases) {
    CSnmpVarBindList l;
    l.Add(tc.vb);
    EXPECT_EQ(c->Set(l, tc.flag), v1() ? tc.v1Code : tc.v2Code) << tc.what;
  }
  // The first OID exists, yet one missing binding fails the whole Get with SNMP_NO_SUCH, both for
  // an unknown leaf and for an OID outside any subtree the agent serves.
  for (const char* missing : {".1.3.6.1.2.1.1.99.0", ".1.3.6.1.9.9"}) {
    CSnmpVarBindList l = Names({".1.3.6.1.2.1.1.1.0", missing});
    EXPECT_EQ(c->Get(l), SNMP_NO_SUCH) << missing;
  }
}

// An unknown community draws no answer from the agent, so the client can only time out.
TEST_P(SnmpdInterop, WrongCommunityTimesOut) {
  auto c = Client("wrong", "wrong");
  // The short timeout and single retry keep the wait well under the 2000 ms bound checked below.
  c->SetTimeout(100, 200);
  c->SetRetries(1, 1);
  CSnmpVarBindList l = Names({".1.3.6.1.2.1.1.1.0"});
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(c->Get(l), SNMP_TIMEOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
}

TEST_P(SnmpdInterop, ClosedPortTimesOut) {
  // A freshly picked free port has no listener, and the expected outcome is a timeout rather than
  // another error code.
  CSnmpClient c("127.0.0.1", "public", "private", 100, 1, GetParam(), FreeLoopbackPort());
  CSnmpVarBindList l = Names({".1.3.6.1.2.1.1.1.0"});
  EXPECT_EQ(c.Get(l), SNMP_TIMEOUT);
}

// ---------------------------------------------------------------------------
// snmpsim with the printer recording, against our simulator
// ---------------------------------------------------------------------------

class SnmpsimInterop : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    if (!ExecutableExists(kSnmpsimd)) return;
    dir_ = new std::string(zamtest::ScratchDir("snmpsim"));
    std::filesystem::create_directories(*dir_ + "/data");
    // The community is the recording's file name; a link adds "private".
    std::filesystem::copy_file(zamtest::SourcePath("sim/printer.snmprec"),
                               *dir_ + "/data/public.snmprec");
    // The relative link target resolves inside data/, so the "private" community, which the
    // clients pass for writing, serves the same recording.
    std::filesystem::create_symlink("public.snmprec", *dir_ + "/data/private.snmprec");
    port_ = FreeLoopbackPort();
    agent_ = new ChildProcess;
    ASSERT_TRUE(StartSnmpsimd(*agent_, *dir_, port_));
    // Waits up to 60000 ms, far longer than for snmpd.
    ready_ = WaitForAgent(port_, "public", 60000);
    // Our simulator is only built when snmpsimd exists. If readiness fails, SetUp stops each test
    // before Ours is called.
    ours_ = new zamtest::PrinterSim;
  }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
    delete ours_;
    ours_ = nullptr;
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!ExecutableExists(kSnmpsimd)) GTEST_SKIP() << kSnmpsimd << " is not installed";
    // snmpsimd's output is kept in the file "out" in the scratch directory.
    ASSERT_TRUE(ready_) << "snmpsimd did not answer; see " << *dir_ << "/out";
  }
  std::unique_ptr<CSnmpClient> Snmpsim() {
    auto c = std::make_unique<CSnmpClient>("127.0.0.1", "public", "private", 1000, 2, GetParam(),
                                           port_);
    c->SetTimeout(1000, 3000);
    return c;
  }
  std::unique_ptr<CSnmpClient> Ours() { return ours_->Client(GetParam()); }

  static std::string* dir_;
  static int port_;
  static ChildProcess* agent_;
  static bool ready_;
  static zamtest::PrinterSim* ours_;
};
std::string* SnmpsimInterop::dir_ = nullptr;
int SnmpsimInterop::port_ = 0;
ChildProcess* SnmpsimInterop::agent_ = nullptr;
bool SnmpsimInterop::ready_ = false;
zamtest::PrinterSim* SnmpsimInterop::ours_ = nullptr;

INSTANTIATE_TEST_SUITE_P(Versions, SnmpsimInterop, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "v1" : "v2c"; });

TEST_P(SnmpsimInterop, OurSimulatorAnswersAsSnmpsimDoes) {
  auto theirs = Snmpsim();
  auto ours = Ours();
  // sysContact, sysName and sysLocation may be written by other tests: the
  // walk covers everything else by value, and those by name and type.
  std::vector<Walked> a = Walk(*theirs, ".1.3");
  std::vector<Walked> b = Walk(*ours, ".1.3");
  // The recording yields 84 rows. ASSERT stops here if a count differs, so the indexed loop never
  // reads past either vector.
  ASSERT_EQ(a.size(), 84u);
  ASSERT_EQ(b.size(), a.size());
  for (size_t i = 0; i < a.size(); ++i) {
    const bool writable = a[i].oid == ".1.3.6.1.2.1.1.4.0" || a[i].oid == ".1.3.6.1.2.1.1.5.0" ||
                          a[i].oid == ".1.3.6.1.2.1.1.6.0";
    if (writable) {
      EXPECT_EQ(a[i].oid, b[i].oid);
      EXPECT_EQ(a[i].type, b[i].type) << a[i].oid;
    } else {
      EXPECT_EQ(a[i], b[i]);
    }
  }
}

TEST_P(SnmpsimInterop, MissingObjectsAndTheEndOfTheTree) {
  // unique_ptr cannot be copied into an initializer_list, so raw pointers are listed. Each one is
  // re-owned at the top of its iteration and freed at the end of it.
  for (auto* c : {Snmpsim().release(), Ours().release()}) {
    std::unique_ptr<CSnmpClient> owner(c);
    CSnmpVarBindList missing = Names({".1.3.6.1.2.1.1.99.0"});
    EXPECT_EQ(c->Get(missing), SNMP_NO_SUCH);
    // The test treats this OID as the last one served. GetNext from it must report SNMP_NO_SUCH on
    // both agents.
    CSnmpVarBindList last = Names({".1.3.6.1.2.1.43.16.5.1.2.1.1"});
    EXPECT_EQ(c->GetNext(last), SNMP_NO_SUCH);
  }
}

TEST_P(SnmpsimInterop, WritableObjectsTakeASetOnBoth) {
  std::string value = std::string("Ops ") + (GetParam() ? "v2c" : "v1");
  for (auto* c : {Snmpsim().release(), Ours().release()}) {
    std::unique_ptr<CSnmpClient> owner(c);
    CSnmpVarBindList set;
    // Writes one of the three objects that OurSimulatorAnswersAsSnmpsimDoes compares only by name
    // and type.
    set.Add(CSnmpVarBind(".1.3.6.1.2.1.1.4.0", ASN_OCTET_STRING, value.c_str()));
    ASSERT_EQ(c->Set(set, 1), SNMP_OK);
    CSnmpVarBindList get = Names({".1.3.6.1.2.1.1.4.0"});
    ASSERT_EQ(c->Get(get), SNMP_OK);
    EXPECT_EQ(std::string(get.Get(0)->GetString()), value);
  }
}
