// The demonstration as a newcomer runs it: scripts/demo with the zamctl and
// zam-sim of this build, its table read back as data and checked against the
// recordings of the demonstration's printers; and the same printers through
// `zamctl serve`, whose status texts are a state set.
#include <gtest/gtest.h>
#include <httplib.h>

#include <map>
#include <string>
#include <vector>

#include "cli_support.h"
#include "support/paths.h"

namespace zamctl_test {
namespace {

// OID -> value of a recording ("OID|TYPE|VALUE" lines).
std::map<std::string, std::string> Recording(const std::string& relative) {
  std::map<std::string, std::string> values;
  for (const std::string& line : Lines(ReadSource(relative))) {
    size_t bar1 = line.find('|');
    size_t bar2 = bar1 == std::string::npos ? bar1 : line.find('|', bar1 + 1);
    if (bar2 != std::string::npos) values[line.substr(0, bar1)] = line.substr(bar2 + 1);
  }
  return values;
}

// What the demo table should show of a recorded printer: its model, its
// status in English, its first supply (name, level, capacity) and its page count.
struct Expected {
  std::string model, status, supply, pages;
};

Expected ExpectedOf(const std::string& relative) {
  std::map<std::string, std::string> r = Recording(relative);
  Expected e;
  e.model = r["1.3.6.1.2.1.25.3.2.1.3.1"];
  // hrDeviceStatus down (5) wins; else hrPrinterStatus idle (3) is ready.
  const std::string device = r["1.3.6.1.2.1.25.3.2.1.5.1"];
  const std::string printer = r["1.3.6.1.2.1.25.3.5.1.1.1"];
  e.status = device == "5" ? "Offline" : printer == "3" ? "Ready" : printer == "4" ? "Printing"
           : printer == "5" ? "Warming up" : "Status unknown";
  e.supply = r["1.3.6.1.2.1.43.11.1.1.6.1.1"] + ", " + r["1.3.6.1.2.1.43.11.1.1.9.1.1"] + ", " +
             r["1.3.6.1.2.1.43.11.1.1.8.1.1"];
  e.pages = r["1.3.6.1.2.1.43.10.2.1.4.1.1"];
  return e;
}

std::string BuildDirectory() {
  std::string zamctl = ZamctlPath();
  const std::string tail = "/tools/zamctl/zamctl";
  return zamctl.substr(0, zamctl.size() - tail.size());
}

TEST(ZamctlDemo, ShowsTheFleetAsTheRecordingsSayAndTheSilentPrinter) {
  RunResult demo = zamctl_test::Run("/usr/bin/env", {"ZAM_DEMO_BIN=" + BuildDirectory(), "bash",
                                        zamtest::SourcePath("scripts/demo")});
  ASSERT_EQ(demo.code, 0) << demo.out << demo.err;
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : Lines(demo.out))
    if (line.rfind("HOST", 0) == 0 || line.rfind("127.0.70.", 0) == 0) rows.push_back(TableCells(line));
  ASSERT_EQ(rows.size(), 5u) << demo.out;
  EXPECT_EQ(rows[0], (std::vector<std::string>{"HOST", "ANSWER", "MODEL", "PRINTER_STATUS",
                                               "PRINTER_MARKER_SUPPLIES", "PRINTER_PAGE_COUNT"}));
  const char* recordings[] = {"sim/fleet/lumatek_lp_2400.snmprec",
                              "sim/fleet/lumatek_lp_3600.snmprec",
                              "sim/fleet/corvale_ink_cx5.snmprec"};
  std::map<std::string, int> statuses;
  for (int i = 0; i < 3; ++i) {
    const std::vector<std::string>& row = rows[static_cast<size_t>(i) + 1];
    ASSERT_EQ(row.size(), 6u) << demo.out;
    Expected e = ExpectedOf(recordings[i]);
    EXPECT_EQ(row[0], "127.0.70." + std::to_string(i + 1));
    EXPECT_EQ(row[1], "ok") << recordings[i];
    EXPECT_EQ(row[2], e.model) << recordings[i];
    EXPECT_EQ(row[3], e.status) << recordings[i];
    // The first supply row, then how many more the printer has.
    EXPECT_EQ(row[4].rfind(e.supply + " (+", 0), 0u) << row[4] << " vs " << e.supply;
    EXPECT_EQ(row[5], e.pages) << recordings[i];
    ++statuses[row[3]];
  }
  EXPECT_EQ(statuses["Offline"], 1) << "one printer of the demonstration is in an alert state";
  // The switched-off printer is reported, with the code that says why.
  EXPECT_EQ(rows[4], (std::vector<std::string>{"127.0.70.4", "not answering (ZAM_ERR_TIMEOUT)",
                                               "-", "-", "-", "-"}));
  EXPECT_NE(demo.out.find("zamctl exit code 2"), std::string::npos) << demo.out;
  EXPECT_NE(demo.err.find("3 of 4 devices answered every object, 0 partly, 1 not at all"),
            std::string::npos)
      << demo.err;
}

TEST(ZamctlDemo, ServeGivesPrinterStatusAsAStateSet) {
  Fleet fleet;
  std::string ready = fleet.AddFile(zamtest::SourcePath("sim/fleet/lumatek_lp_2400.snmprec"));
  std::string down = fleet.AddFile(zamtest::SourcePath("sim/fleet/lumatek_lp_3600.snmprec"));
  ASSERT_TRUE(fleet.Start());
  Child serve;
  std::string log = zamtest::ScratchDir("zamctl-states") + "/serve.out";
  ASSERT_TRUE(serve.Start(ZamctlPath(),
                          {"-p", std::to_string(fleet.Port()), "-m", zamtest::SourcePath("models"),
                           "serve", "--listen", "127.0.0.1:0", "--allow", "127.0.0.0/8",
                           "-o", "PRINTER_STATUS,PRINTER_PAGE_COUNT"},
                          log));
  std::string out = serve.WaitFor("/metrics", 30000);
  size_t at = out.find("http://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << serve.Output();
  httplib::Client client("127.0.0.1", std::stoi(out.substr(at + 17)));
  client.set_read_timeout(30, 0);
  // Every state the definition can give is a series; only the current is 1.
  const std::vector<std::string> states = {"OFFLINE", "READY", "PRINTING", "WARMING_UP",
                                           "STATUS_UNKNOWN"};
  struct Case {
    std::string target, model, current;
  } cases[] = {{ready, "Lumatek LP 2400", "READY"}, {down, "Lumatek LP 3600", "OFFLINE"}};
  for (const Case& c : cases) {
    auto res = client.Get(("/metrics?target=" + c.target).c_str());
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_NE(res->body.find("# TYPE zam_printer_status gauge"), std::string::npos) << res->body;
    for (const std::string& s : states) {
      std::string series = "zam_printer_status{target=\"" + c.target + "\",model=\"" + c.model +
                           "\",zam_printer_status=\"" + s + "\"} " + (s == c.current ? "1" : "0");
      EXPECT_NE(res->body.find(series + "\n"), std::string::npos) << series << "\n" << res->body;
    }
    // The page count is a number, not a state.
    EXPECT_NE(res->body.find("zam_printer_page_count{target=\"" + c.target + "\""),
              std::string::npos)
        << res->body;
  }
  EXPECT_EQ(serve.Stop(), 0);
}

}  // namespace
}  // namespace zamctl_test
