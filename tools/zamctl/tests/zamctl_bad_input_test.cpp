// zamctl on input it must refuse or survive: printers that never answer,
// names that cannot be objects', broken hosts files, and hostile metrics
// requests. Each case gets a short plain message and the exit code (or HTTP
// status) that says what happened; nothing hangs, and a poll reports every
// device it was given.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli_support.h"
#include "support/paths.h"

namespace zamctl_test {
namespace {

using nlohmann::json;

// Plain ASCII text without control bytes other than line ends.
bool PlainText(const std::string& text) {
  for (char c : text) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u != '\n' && (u < 0x20 || u >= 0x7f)) return false;
  }
  return true;
}

std::string Shown(const std::vector<std::string>& args) {
  std::string out;
  for (const std::string& a : args) out += (a.size() > 40 ? a.substr(0, 40) + "..." : a) + " ";
  return out;
}

class ZamctlBadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    live_ = fleet_.AddFile(zamtest::SourcePath("sim/printer.snmprec"));
    dead_ = fleet_.AddFile(zamtest::SourcePath("sim/printer.snmprec"), false);
    fleet_.SetErrorStatus(4);  // readOnly to every request
    refusing_ = fleet_.AddFile(zamtest::SourcePath("sim/printer.snmprec"));
    ASSERT_TRUE(fleet_.Start());
    port_ = std::to_string(fleet_.Port());
    scratch_ = zamtest::ScratchDir("zamctl-bad-input");
    // The simulated devices take sets with the one community they have.
    ::setenv("ZAMCTL_WRITE_COMMUNITY", "public", 1);
  }
  void TearDown() override { ::unsetenv("ZAMCTL_WRITE_COMMUNITY"); }
  // The simulator's port, the sample models, a short time-out, no retry.
  std::vector<std::string> With(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-p", port_, "-m", zamtest::SourcePath("models"),
                                    "-t", "0.3", "-r", "0"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  std::string File(const std::string& name, const std::string& text) {
    std::string path = scratch_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  Fleet fleet_;
  std::string live_, dead_, refusing_, port_, scratch_;
};

TEST_F(ZamctlBadInput, CommandLineCases) {
  const std::string huge(100000, 'A');
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;  // part of standard error
  } cases[] = {
      // A printer that does not answer: every one-device command says so.
      {{"get", dead_, "ZAM_VENDOR"},
       3,
       dead_ + ": the device did not answer: ZAM_ERR_TIMEOUT (51)"},
      {{"set", dead_, "ZAM_VENDOR", "x"},
       3,
       dead_ + ": the device did not answer: ZAM_ERR_TIMEOUT"},
      {{"identify", dead_}, 3, dead_ + ": the device did not answer"},
      // Names that cannot be an object's are refused before anything is sent.
      {{"get", live_, huge}, 1, "object name longer than 128 characters"},
      {{"get", live_, "ZAM_VENDOR", "\xC3\xA9t\xC3\xA9"}, 1, "'??t?\?' holds a character other"},
      {{"get", live_, "A\nB"}, 1, "'A?B' holds a character other"},
      {{"get", live_, ""}, 1, "empty object name"},
      {{"set", live_, "ZAM_VENDOR,ZAM_MODEL", "x"}, 1, "holds a character other"},
      {{"set", live_, huge, "1"}, 1, "object name longer than 128 characters"},
      // Addresses that are not addresses.
      {{"get", "127.0.0.1 ", "ZAM_VENDOR"}, 1, "is not an IPv4 address"},
      {{"get", "::1", "ZAM_VENDOR"}, 1, "is not an IPv4 address"},
      {{"poll", "127.0.0.1/33"}, 1, "has no valid prefix length"},
      {{"poll", "\xC3\xA9" + huge},
       1,
       "'??" + std::string(38, 'A') + "...' is not an IPv4 address"},
      // A device that refuses the value, or answers every request with an
      // error.
      {{"set", refusing_, "ZAM_SYSTEM_CONTACT", "ops"},
       2,
       refusing_ + ": ZAM_SYSTEM_CONTACT: ZAM_ERR_SNMP_REFUSED (56): the device refused the value"},
      {{"get", refusing_, "ZAM_SYSTEM_CONTACT"}, 2, refusing_ + ": ZAM_SYSTEM_CONTACT: ZAM_ERR_"},
      // A value the device never sees whole: too long for one datagram.
      {{"set", live_, "ZAM_SYSTEM_CONTACT", std::string(70000, 'x')},
       2,
       live_ + ": ZAM_SYSTEM_CONTACT: ZAM_ERR_"},
      // A value the model files refuse, an object they do not define.
      {{"set", live_, "NO_SUCH_OBJECT", "1"}, 2, live_ + ": NO_SUCH_OBJECT: ZAM_ERR_NO_ENTRY (42)"},
  };
  for (const Case& c : cases) {
    auto start = std::chrono::steady_clock::now();
    RunResult r = Zamctl(With(c.args), 60000);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.code, c.code) << Shown(c.args) << "\n" << r.err.substr(0, 400);
    EXPECT_NE(r.err.find(c.err), std::string::npos)
        << Shown(c.args) << "\nstderr: " << r.err.substr(0, 400);
    EXPECT_TRUE(PlainText(r.err)) << Shown(c.args);
    EXPECT_LT(r.err.size(), 1000u) << Shown(c.args) << ": messages do not echo whole inputs";
    EXPECT_LT(seconds, 30) << Shown(c.args);
    if (c.code == 1) {
      EXPECT_EQ(r.out, "") << Shown(c.args) << ": usage errors print no results";
    }
  }
}

TEST_F(ZamctlBadInput, HostsFiles) {
  std::filesystem::create_directories(scratch_ + "/a-directory");
  struct Case {
    std::string name, text;
    int code;
    std::string err;
  } cases[] = {
      {"crlf.txt", live_ + "\r\n" + dead_ + "\r\n", 2, "1 of 2 devices answered every object"},
      {"bom.txt", "\xEF\xBB\xBF" + live_ + "\n", 0, ""},
      {"bom-late.txt", live_ + "\n\xEF\xBB\xBF" + live_ + "\n", 1, "bom-late.txt:2: '???"},
      {"comments.txt", "# printers\n\n  " + live_ + "   # the first\n", 0, ""},
      {"nul.txt", live_ + std::string("\n\0\0\0\n\x1b[2J\n", 9), 1, "nul.txt:2: '??\?' is not"},
      {"two-on-a-line.txt", live_ + " " + dead_ + "\n", 1,
       "two-on-a-line.txt:1: '" + live_ + " " + dead_ + "'"},
      {"name.txt", "printer.example\n", 1, "name.txt:1: 'printer.example' is not an IPv4 address"},
      {"utf8.txt", live_ + "\n127.0.0.\xC3\xA9\n", 1, "utf8.txt:2: '127.0.0.?\?' is not"},
      {"octet.txt", "127.0.0.256\n", 1, "octet.txt:1: '127.0.0.256' is not"},
      {"prefix.txt", "127.0.0.0/\n", 1, "prefix.txt:1: '127.0.0.0/' has no valid prefix length"},
      {"long.txt", std::string(5000, '1') + "\n", 1, "long.txt:1: line too long"},
      {"huge-range.txt", "127.0.0.0/8\n", 1, "at most 65536"},
      {"empty.txt", "# nothing yet\n", 1, "no hosts to poll"},
  };
  for (const Case& c : cases) {
    std::string path = File(c.name, c.text);
    RunResult r = Zamctl(With({"poll", "-f", path, "-o", "ZAM_VENDOR", "-F", "csv"}), 60000);
    EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << "\nstderr: " << r.err;
    EXPECT_TRUE(PlainText(r.err)) << c.name;
    if (c.code == 1) {
      EXPECT_EQ(r.out, "") << c.name;
    }
  }
  // A directory given as the hosts file is named as one, not read as empty.
  RunResult r = Zamctl(With({"poll", "-f", scratch_ + "/a-directory"}));
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("a-directory: is a directory"), std::string::npos) << r.err;
}

// Many devices, some dead, fewer workers than devices: every device has its
// line, in the order given, the dead ones with the time-out's code.
TEST(ZamctlBadInputPoll, EveryDeviceIsReportedWithItsCode) {
  Fleet fleet;
  std::vector<std::string> hosts;
  std::vector<bool> answers;
  for (int i = 0; i < 12; ++i) {
    answers.push_back(i % 3 != 1);
    hosts.push_back(fleet.AddFile(zamtest::SourcePath("sim/printer.snmprec"), answers.back()));
  }
  ASSERT_TRUE(fleet.Start());
  std::string path = zamtest::ScratchDir("zamctl-bad-input-poll") + "/hosts.txt";
  {
    std::ofstream out(path);
    for (const std::string& h : hosts) out << h << "\n";
    out << hosts[0] << "\n";  // a repeat is read once
  }
  std::vector<std::string> common = {
      "-p", std::to_string(fleet.Port()), "-m", zamtest::SourcePath("models"), "-t", "0.3", "-r",
      "0"};
  std::vector<std::string> args = common;
  args.insert(args.end(),
              {"poll", "-f", path, "-o", "ZAM_VENDOR,NO_SUCH_OBJECT", "-j", "3", "-F", "json"});
  RunResult r = Zamctl(args);
  EXPECT_EQ(r.code, 2) << r.err;
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), hosts.size()) << r.out;
  for (size_t i = 0; i < hosts.size(); ++i) {
    json j = json::parse(lines[i]);
    EXPECT_EQ(j["host"], hosts[i]);
    EXPECT_EQ(j["up"], answers[i]) << lines[i];
    if (answers[i]) {
      EXPECT_EQ(j["objects"]["ZAM_VENDOR"]["code"], 0) << lines[i];
      EXPECT_EQ(j["objects"]["NO_SUCH_OBJECT"]["result"], "ZAM_ERR_NO_ENTRY") << lines[i];
    } else {
      EXPECT_EQ(j["code"], 51) << lines[i];
      EXPECT_EQ(j["result"], "ZAM_ERR_TIMEOUT") << lines[i];
      EXPECT_EQ(j["objects"]["ZAM_VENDOR"]["code"], 51) << lines[i];
    }
  }
  EXPECT_NE(r.err.find("0 of 12 devices answered every object, 8 partly, 4 not at all"),
            std::string::npos)
      << r.err;

  // Only dead devices: every one still has its row, and the exit code says
  // that none answered.
  args = common;
  args.insert(args.end(), {"poll", hosts[1], hosts[4], hosts[7], "-o", "ZAM_VENDOR", "-F", "csv"});
  r = Zamctl(args);
  EXPECT_EQ(r.code, 3) << r.err;
  auto rows = ParseCsv(r.out);
  ASSERT_EQ(rows.size(), 4u) << r.out;
  for (size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][0], hosts[1 + 3 * (i - 1)]);
    EXPECT_EQ(rows[i][1], "0");
    EXPECT_EQ(rows[i][5], "ZAM_ERR_TIMEOUT");
  }
}

TEST_F(ZamctlBadInput, MetricsRequests) {
  Child serve;
  std::string log = scratch_ + "/serve.out";
  ASSERT_TRUE(serve.Start(
      ZamctlPath(),
      With({"serve", "--listen", "127.0.0.1:0", "-o", "ZAM_VENDOR", "--allow", "127.0.0.0/8"}),
      log));
  std::string out = serve.WaitFor("/metrics", 30000);
  size_t at = out.find("http://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << serve.Output();
  int port = std::stoi(out.substr(at + 17));
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30, 0);

  const std::string m = "/metrics?target=";
  struct Case {
    std::string path;
    httplib::Headers headers;
    int status;
    std::string body;  // part of the answer
  } cases[] = {
      // A printer that does not answer is a scrape that worked: zam_up 0.
      {m + dead_, {}, 200, "zam_up{target=\"" + dead_ + "\",model=\"\"} 0"},
      {m, {}, 400, "target '' is not an IPv4 address"},
      {m + live_ + ":161", {}, 400, "is not an IPv4 address"},
      {m + "127.0.0.0/24", {}, 400, "is not an IPv4 address"},
      {m + "%E2%80%8B" + live_, {}, 400, "target '???" + live_ + "' is not"},
      {m + "%zz", {}, 400, "bad %-escape"},
      {m + live_ + "%", {}, 400, "bad %-escape"},
      {m + live_ + "&objects=", {}, 400, "empty object name"},
      {m + live_ + "&objects=,", {}, 400, "empty object name"},
      {m + live_ + "&objects=" + std::string(3000, 'A'), {}, 400, "longer than 128 characters"},
      {m + live_ + "&target=", {}, 400, "more than once"},
      {"/metrics?TARGET=" + live_, {}, 400, "unknown parameter 'TARGET'"},
      // Repeated objects, in any case, are read once.
      {m + live_ + "&objects=ZAM_VENDOR&objects=zam_vendor", {}, 200, "zam_up{target=\"" + live_},
      // A time-out header that makes no sense is ignored.
      {m + live_, {{"X-Prometheus-Scrape-Timeout-Seconds", "-5"}}, 200, "zam_up{target=\"" + live_},
      {m + live_,
       {{"X-Prometheus-Scrape-Timeout-Seconds", "nan"}},
       200,
       "zam_up{target=\"" + live_},
      {m + live_, {{"X-Prometheus-Scrape-Timeout-Seconds", std::string(500, '9')}}, 200, "zam_up{"},
      {"/metrics/?target=" + live_, {}, 404, ""},
  };
  for (const Case& c : cases) {
    auto start = std::chrono::steady_clock::now();
    auto res = client.Get(c.path.c_str(), c.headers);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(res) << c.path.substr(0, 80);
    EXPECT_EQ(res->status, c.status) << c.path.substr(0, 80) << "\n" << res->body.substr(0, 400);
    EXPECT_NE(res->body.find(c.body), std::string::npos) << c.path.substr(0, 80) << "\n"
                                                         << res->body.substr(0, 400);
    EXPECT_TRUE(PlainText(res->body)) << c.path.substr(0, 80);
    EXPECT_LT(seconds, 10) << c.path.substr(0, 80);
  }
  // A header past any sane size is refused, and the server goes on.
  auto res = client.Get((m + live_).c_str(), {{"X-Filler", std::string(20000, 'A')}});
  ASSERT_TRUE(res);
  EXPECT_GE(res->status, 400);
  EXPECT_LT(res->status, 500);
  res = client.Get("/healthz");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(serve.Stop(), 0) << serve.Output();
}

}  // namespace
}  // namespace zamctl_test
