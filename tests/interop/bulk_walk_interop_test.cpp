// Every recording in the tree (sim/*.snmprec, found when the test starts)
// walked by net-snmp's own tools: snmpwalk (get-next) and snmpbulkwalk
// (get-bulk) with several max-repetitions, against snmpsim serving the
// recording and against our simulator serving it twice (with the largest
// message it can send, and with 484 bytes, so that bulk answers are cut). The
// tools' printed walks must be the same text, value by value, and cover every
// object of the recording. Skips when snmpsimd or the tools are missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "snmp/snmp_test_util.h"
#include "testsupport/agents.h"

using namespace zam::snmp;

namespace {

const char* const kSnmpsimd = kSnmpsimdPath;
const char* kSnmpwalk = "/usr/bin/snmpwalk";
const char* kSnmpbulkwalk = "/usr/bin/snmpbulkwalk";

struct Recording {
  std::string path;
  std::string community;  // the file's stem: snmpsim's community for it
};

std::ostream& operator<<(std::ostream& os, const Recording& r) { return os << r.path; }

std::vector<Recording> Recordings() {
  std::vector<Recording> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(zamtest::SourcePath("sim"), ec)) {
    if (e.path().extension() == ".snmprec")
      out.push_back({e.path().string(), e.path().stem().string()});
  }
  std::sort(out.begin(), out.end(),
            [](const Recording& a, const Recording& b) { return a.path < b.path; });
  return out;
}

struct Agent {
  const char* name;
  int port;
};

}  // namespace

class BulkWalkInterop : public ::testing::TestWithParam<Recording> {
 protected:
  static void SetUpTestSuite() {
    if (!ExecutableExists(kSnmpsimd)) return;
    dir_ = new std::string(zamtest::ScratchDir("bulkwalk"));
    std::filesystem::create_directories(*dir_ + "/data");
    ours_ = new CSnmpSimulator;
    for (const Recording& r : Recordings()) {
      std::filesystem::copy_file(r.path, *dir_ + "/data/" + r.community + ".snmprec");
      for (size_t limit : {kMaxMessage, size_t{484}}) {
        auto d = std::make_unique<SimDevice>();
        std::string error;
        ASSERT_TRUE(d->LoadFile(r.path, &error)) << r.path << ": " << error;
        d->readCommunity = r.community;
        d->maxMessage = limit;
        int index = ours_->AddDevice(std::move(d), zamtest::kLoopback, 0);
        ASSERT_GE(index, 0);
        (limit == kMaxMessage ? ourPort_ : cutPort_)[r.community] = ours_->Port(index);
      }
    }
    ASSERT_TRUE(ours_->Start());
    port_ = FreeLoopbackPort();
    agent_ = new ChildProcess;
    ASSERT_TRUE(StartSnmpsimd(*agent_, *dir_, port_));
    ready_ = !Recordings().empty() && WaitForAgent(port_, Recordings().front().community, 60000);
  }
  static void TearDownTestSuite() {
    delete agent_;  // stops it
    agent_ = nullptr;
    delete ours_;
    ours_ = nullptr;
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    for (const char* tool : {kSnmpsimd, kSnmpwalk, kSnmpbulkwalk}) {
      if (!ExecutableExists(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    ASSERT_TRUE(ready_) << "snmpsimd did not answer; see " << *dir_ << "/out";
  }

  // Runs one tool over the whole tree; its printed output, or "" with a
  // failure when it did not end well.
  std::string ToolWalk(const std::vector<std::string>& tool, const Agent& agent) {
    static int runs = 0;
    std::string out = *dir_ + "/walk" + std::to_string(++runs) + ".txt";
    std::vector<std::string> argv = tool;
    for (const char* a : {"-v2c", "-On", "-t", "10", "-r", "2", "-c"}) argv.push_back(a);
    argv.push_back(GetParam().community);
    argv.push_back("127.0.0.1:" + std::to_string(agent.port));
    argv.push_back(".1");
    ChildProcess p;
    EXPECT_TRUE(p.Start(argv, {}, out));
    int status = p.Wait(120000);
    EXPECT_EQ(status, 0) << argv[0] << " against " << agent.name << ": " << ReadTextFile(out);
    return status == 0 ? Objects(ReadTextFile(out)) : "";
  }

  // The printed objects. The endOfMibView bindings a tool prints at the end
  // are left out: an agent may send one round of them or max-repetitions
  // rounds, and the tool prints each.
  static std::string Objects(const std::string& printed) {
    std::string out;
    std::stringstream lines(printed);
    for (std::string line; std::getline(lines, line);) {
      if (line.find(" = No more variables left in this MIB View") == std::string::npos)
        out += line + "\n";
    }
    return out;
  }

  static std::string* dir_;
  static int port_;
  static ChildProcess* agent_;
  static bool ready_;
  static CSnmpSimulator* ours_;
  static std::map<std::string, int> ourPort_, cutPort_;
};
std::string* BulkWalkInterop::dir_ = nullptr;
int BulkWalkInterop::port_ = 0;
ChildProcess* BulkWalkInterop::agent_ = nullptr;
bool BulkWalkInterop::ready_ = false;
CSnmpSimulator* BulkWalkInterop::ours_ = nullptr;
std::map<std::string, int> BulkWalkInterop::ourPort_, BulkWalkInterop::cutPort_;

INSTANTIATE_TEST_SUITE_P(Recordings, BulkWalkInterop, ::testing::ValuesIn(Recordings()),
                         [](const auto& info) {
                           std::string name;
                           for (char c : info.param.community)
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

TEST_P(BulkWalkInterop, BulkAndPlainWalksAgreeValueByValue) {
  SimDevice recorded;
  ASSERT_TRUE(recorded.LoadFile(GetParam().path, nullptr));
  const std::string& community = GetParam().community;
  const Agent agents[] = {{"snmpsim", port_},
                          {"zam-sim", ourPort_[community]},
                          {"zam-sim with 484-byte messages", cutPort_[community]}};
  const std::string larger = "-Cr" + std::to_string(recorded.Size() + 5);
  const std::vector<std::vector<std::string>> tools = {{kSnmpwalk},
                                                       {kSnmpbulkwalk, "-Cr1"},
                                                       {kSnmpbulkwalk, "-Cr7"},
                                                       {kSnmpbulkwalk},  // its default, 10
                                                       {kSnmpbulkwalk, larger}};

  // The reference: snmpsim's answers to get-next, which must show every
  // object of the recording.
  const std::string reference = ToolWalk(tools[0], agents[0]);
  std::set<std::string> shown;
  std::stringstream lines(reference);
  for (std::string line; std::getline(lines, line);) {
    size_t eq = line.find(" = ");
    Oid oid;
    if (eq != std::string::npos && ParseOid(line.substr(0, eq), oid) && recorded.Find(oid))
      shown.insert(line.substr(0, eq));
  }
  EXPECT_EQ(shown.size(), recorded.Size()) << reference;

  for (const Agent& agent : agents) {
    for (const auto& tool : tools) {
      std::string what = tool[0] + (tool.size() > 1 ? " " + tool[1] : "") + " against " +
                         agent.name;
      EXPECT_EQ(ToolWalk(tool, agent), reference) << what;
    }
  }
}
