// zamctl as its users run it: the built program against simulated printers,
// its output in every format read back as data, its exit codes and messages
// on bad input, the progress bar, shards, the metrics endpoint and `sim`.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "cli_support.h"
#include "support/paths.h"

namespace zamctl_test {
namespace {

using nlohmann::json;

// Two objects the simulated printers answer and one that no model defines, so a poll over them
// ends with exit code 2 and every device counts as partly answered.
const char* const kObjects = "ZAM_DEVICE_KIND,ZAM_VENDOR,NO_SUCH_OBJECT";

// Each test gets three simulated devices started from one recording before the test body runs.
// hosts_ keeps their addresses in the order they were added, and port_ holds the single port every
// zamctl run is pointed at with -p.
class ZamctlCli : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) hosts_.push_back(fleet_.AddFile(zamtest::SourcePath("sim/printer.snmprec")));
    // Asserting here ends the test before any zamctl run if the simulator could not start.
    ASSERT_TRUE(fleet_.Start());
    port_ = std::to_string(fleet_.Port());
  }
  // Common options: the simulator's port, the sample models, short time-outs.
  std::vector<std::string> With(std::vector<std::string> args) {
    // A half-second time-out with one retry keeps runs against silent devices short. These options
    // come before the caller's, and the case that passes -t 0 is still refused, so a later option
    // takes effect.
    std::vector<std::string> all = {"-p", port_, "-m", zamtest::SourcePath("models"), "-t", "0.5",
                                    "-r", "1"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  Fleet fleet_;
  std::vector<std::string> hosts_;
  std::string port_;
};

TEST_F(ZamctlCli, ExitCodesAndMessagesOnBadInput) {
  std::string scratch = zamtest::ScratchDir("zamctl-bad");
  std::ofstream(scratch + "/bad.txt") << "127.0.0.1\nprinter-2.example\n";
  const std::string& h = hosts_[0];
  // Each case names its exit code and a text that must occur in standard error and in standard
  // output. An empty text matches any output, because find of an empty string returns 0.
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* err;  // part of standard error
    const char* out;  // part of standard output
  } cases[] = {
      {{"get", "printer.example", "ZAM_VENDOR"}, 1, "'printer.example' is not an IPv4 address", ""},
      {{"get", h}, 1, "objects is required", ""},
      {{"frobnicate"}, 1, "subcommand", ""},
      {{"-t", "0", "get", h, "ZAM_VENDOR"}, 1, "--timeout", ""},
      {{"get", h, "NO_SUCH_OBJECT"}, 2, "NO_SUCH_OBJECT: ZAM_ERR_NO_ENTRY (42): ", ""},
      {{"get", h, "ZAM_VENDOR", "NO_SUCH_OBJECT"}, 2, "ZAM_ERR_NO_ENTRY (42)", "ZAM_VENDOR = "},
      {{"get", h, "ZAM_VENDOR"}, 0, "", "ZAM_VENDOR = "},
      {{"poll", "-f", scratch + "/bad.txt"}, 1, "bad.txt:2: 'printer-2.example' is not", ""},
      {{"poll", "-f", scratch + "/missing.txt"}, 1, "missing.txt: cannot be read", ""},
      {{"poll", "10.0.0.0/8"}, 1, "at most 65536", ""},
      {{"poll", h, "--shard", "3/3"}, 1, "--shard wants I/N", ""},
      {{"poll"}, 1, "no hosts to poll", ""},
      {{"poll", h, "-o", "A,,B"}, 1, "empty object name", ""},
      {{"poll", h, "-F", "xml"}, 1, "unknown format 'xml'", ""},
      {{"set", h, "ZAM_VENDOR", "x", "-T", "integer"}, 1, "'x' is not a value of type integer", ""},
      {{"serve", "--listen", "localhost:80"}, 1, "--listen wants ADDRESS:PORT", ""},
      {{"--bulk", "1001", "get", h, "ZAM_VENDOR"}, 1, "--bulk", ""},
      {{"--help"}, 0, "", "Exit codes: 0 every device answered"},
      {{"poll", "--help"}, 0, "", "--shard"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    RunResult r = Zamctl(With(c.args));
    EXPECT_EQ(r.code, c.code) << shown << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << shown << "\nstderr: " << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << shown << "\nstdout: " << r.out;
    // Exit code 1 is the usage error, and such runs must not print object results, so no ZAM_ name
    // may reach standard output.
    if (c.code == 1) {
      EXPECT_EQ(r.out.find("ZAM_"), std::string::npos) << "usage errors print no results";
    }
  }
  // A model root that does not exist, or one without the generic file.
  RunResult r = Zamctl({"-m", scratch + "/nowhere", "get", h, "ZAM_VENDOR"});
  // These runs skip With, so only this model root is given. A missing directory is the first error
  // expected.
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;
  // The scratch directory exists but holds only bad.txt, so this run gets past the existence check
  // and fails on the missing generic file instead.
  r = Zamctl({"-m", scratch, "get", h, "ZAM_VENDOR"});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("holds no generic/generic.zam"), std::string::npos) << r.err;
}

// Walks by get-bulk read the same tables as walks by get-next.
TEST_F(ZamctlCli, BulkWalksReadTheSameTables) {
  // The recording's model family reads these with SnmpGetIndex and
  // SnmpGetSubtree walks.
  const std::vector<std::string> get = {"get", hosts_[0], "LX_SUPPLIES", "LX_ALERTS",
                                        "LX_INPUT_TRAYS", "LX_CONSOLE_DISPLAY", "-F", "json"};
  // The get-next run is the reference, and each get-bulk run is compared with it object by object.
  RunResult byNext = Zamctl(With(get));
  ASSERT_EQ(byNext.code, 0) << byNext.err;
  // The supplies table has rows: the comparison is not of empty answers.
  json d = json::parse(byNext.out);
  ASSERT_GT(d["objects"]["LX_SUPPLIES"]["values"].size(), 4u) << byNext.out;
  ASSERT_FALSE(d["objects"]["LX_CONSOLE_DISPLAY"]["values"].empty()) << byNext.out;
  // A size of 1 makes each get-bulk step as small as a get-next. 5 takes several rows per step.
  // 1000 sits just below the 1001 that the bad-input cases expect to be refused.
  for (const char* n : {"1", "5", "1000"}) {
    std::vector<std::string> bulk = {"--bulk", n};
    bulk.insert(bulk.end(), get.begin(), get.end());
    RunResult byBulk = Zamctl(With(bulk));
    EXPECT_EQ(byBulk.code, 0) << n << byBulk.err;
    json b = json::parse(byBulk.out);
    // Only the objects member is compared, so other fields may differ between the two ways of
    // walking.
    EXPECT_EQ(d["objects"], b["objects"]) << "--bulk " << n;
  }
}

TEST_F(ZamctlCli, PollFormatsAgreeAndParse) {
  std::vector<std::string> args = {"poll", "-o", kObjects, "-j", "2"};
  args.insert(args.end(), hosts_.begin(), hosts_.end());

  // JSON lines: one object per device, in the order of the host list.
  auto j = args;
  j.insert(j.end(), {"-F", "json"});
  RunResult jr = Zamctl(With(j));
  // Exit code 2 is expected because NO_SUCH_OBJECT fails on every device while the other two
  // answer. A usage error would give 1 instead.
  ASSERT_EQ(jr.code, 2) << "one object fails on every device\n" << jr.err;
  std::vector<std::string> lines = Lines(jr.out);
  ASSERT_EQ(lines.size(), hosts_.size()) << jr.out;
  std::map<std::string, std::map<std::string, std::string>> seen;  // host -> object -> text
  // Line i must belong to hosts_[i], so the JSON output keeps the host-list order.
  for (size_t i = 0; i < lines.size(); ++i) {
    json d = json::parse(lines[i]);
    EXPECT_EQ(d["host"], hosts_[i]);
    EXPECT_TRUE(d["up"].get<bool>());
    // The device-level code and result carry the failing object's error, 42 and ZAM_ERR_NO_ENTRY,
    // while up stays true.
    EXPECT_EQ(d["code"], 42);
    EXPECT_EQ(d["result"], "ZAM_ERR_NO_ENTRY");
    for (const char* name : {"ZAM_DEVICE_KIND", "ZAM_VENDOR"}) {
      EXPECT_EQ(d["objects"][name]["code"], 0) << name;
      ASSERT_EQ(d["objects"][name]["values"].size(), 1u) << name;
      std::string text = d["objects"][name]["values"][0].get<std::string>();
      EXPECT_FALSE(text.empty()) << name;
      EXPECT_EQ(text.find('$'), std::string::npos) << "texts are localised: " << text;
      // Texts are kept per host and object so the CSV and table runs below can be checked against
      // the same values.
      seen[hosts_[i]][name] = text;
    }
    EXPECT_EQ(d["objects"]["NO_SUCH_OBJECT"]["code"], 42);
    EXPECT_TRUE(d["objects"]["NO_SUCH_OBJECT"]["values"].empty());
  }

  // CSV: one row per value, the same texts.
  auto c = args;
  c.insert(c.end(), {"-F", "csv"});
  RunResult cr = Zamctl(With(c));
  ASSERT_EQ(cr.code, 2) << cr.err;
  auto rows = ParseCsv(cr.out);
  // Each device gives three rows: both named objects hold one value, and the failing one still
  // gets a row with an empty value. With the header that is 1 + 3 × 3 = 10 rows.
  ASSERT_EQ(rows.size(), 1 + hosts_.size() * 3) << cr.out;
  EXPECT_EQ(rows[0], (std::vector<std::string>{"host", "up", "model", "object", "code", "result",
                                               "index", "value"}));
  for (size_t i = 1; i < rows.size(); ++i) {
    const auto& row = rows[i];
    ASSERT_EQ(row.size(), 8u) << cr.out;
    // Rows are grouped by device in host-list order. Rows 1 to 3 belong to hosts_[0], 4 to 6 to
    // hosts_[1] and 7 to 9 to hosts_[2], which (i - 1) / 3 computes.
    EXPECT_EQ(row[0], hosts_[(i - 1) / 3]);
    if (row[3] == "NO_SUCH_OBJECT") {
      EXPECT_EQ(row[4], "42");
      EXPECT_EQ(row[7], "");
    } else {
      EXPECT_EQ(row[4], "0");
      // A single-valued object reports index 0, and its value must equal the JSON text for the
      // same host and object.
      EXPECT_EQ(row[6], "0");
      EXPECT_EQ(row[7], seen[row[0]][row[3]]) << row[3];
    }
  }

  // Table: a header, one row per device, the same texts.
  RunResult tr = Zamctl(With(args));
  // Without -F the output is the table, and the run ends with the same exit code 2.
  ASSERT_EQ(tr.code, 2) << tr.err;
  std::vector<std::string> table = Lines(tr.out);
  ASSERT_EQ(table.size(), 1 + hosts_.size()) << tr.out;
  EXPECT_EQ(TableCells(table[0]), (std::vector<std::string>{"HOST", "ANSWER", "MODEL",
                                                            "ZAM_DEVICE_KIND", "ZAM_VENDOR",
                                                            "NO_SUCH_OBJECT"}));
  for (size_t i = 1; i < table.size(); ++i) {
    std::vector<std::string> cells = TableCells(table[i]);
    ASSERT_EQ(cells.size(), 6u) << table[i];
    EXPECT_EQ(cells[0], hosts_[i - 1]);
    // ANSWER reads partial since two of the three objects answered. Cell 2, the model, is not
    // checked.
    EXPECT_EQ(cells[1], "partial");
    EXPECT_EQ(cells[3], seen[cells[0]]["ZAM_DEVICE_KIND"]);
    EXPECT_EQ(cells[4], seen[cells[0]]["ZAM_VENDOR"]);
    // A failed object's cell shows ERR and the result name, not the numeric code.
    EXPECT_EQ(cells[5], "ERR ZAM_ERR_NO_ENTRY");
  }
  // The summary goes to standard error, which leaves standard output to the table alone.
  EXPECT_NE(tr.err.find("0 of 3 devices answered every object, 3 partly"), std::string::npos)
      << tr.err;
}

TEST_F(ZamctlCli, ProgressBarOnlyOnATerminal) {
  std::vector<std::string> args = {"poll", "-o", "ZAM_VENDOR"};
  args.insert(args.end(), hosts_.begin(), hosts_.end());
  // Standard error is captured here rather than shown on a terminal, so a successful run must
  // write nothing to it.
  RunResult plain = Zamctl(With(args));
  ASSERT_EQ(plain.code, 0) << plain.err;
  EXPECT_EQ(plain.err, "") << "nothing but the results when standard error is a file";
  // This is the terminal case the test is named for. The progress text on standard error counts
  // devices out of 3 and those down.
  RunResult terminal = Zamctl(With(args), 120000, true);
  ASSERT_EQ(terminal.code, 0) << terminal.err;
  EXPECT_NE(terminal.err.find("/3 devices, 0 down"), std::string::npos) << terminal.err;
  // Four lines are expected: the header and one row per device.
  EXPECT_EQ(Lines(terminal.out).size(), 4u) << "the table still goes to standard output";
  // --no-progress must silence the progress text even in the terminal case. Only the word devices
  // is checked, since the progress text contains it.
  args.push_back("--no-progress");
  RunResult quiet = Zamctl(With(args), 120000, true);
  EXPECT_EQ(quiet.err.find("devices"), std::string::npos) << quiet.err;
}

TEST_F(ZamctlCli, ShardsSplitTheFleetWithoutOverlap) {
  std::vector<std::string> targets = hosts_;
  for (int i = 0; i < 9; ++i) targets.push_back("127.0.0." + std::to_string(i + 20));
  std::multiset<std::string> polled;
  for (int shard = 0; shard < 3; ++shard) {
    std::vector<std::string> args = {"poll", "-o", "ZAM_VENDOR", "-F", "json", "--shard",
                                     std::to_string(shard) + "/3", "-t", "0.05", "-r", "0"};
    args.insert(args.end(), targets.begin(), targets.end());
    RunResult r = Zamctl(With(args));
    // Any exit code but 1 is accepted, since addresses that do not answer may end a shard's run
    // with a non-zero code that is not a usage error.
    ASSERT_NE(r.code, 1) << r.err;
    // Each JSON line names one polled host. A target that does not answer must still yield a line,
    // or the comparison below fails.
    for (const std::string& line : Lines(r.out)) polled.insert(json::parse(line)["host"]);
  }
  // A multiset keeps duplicates, so a host polled by two shards, or by none, makes this comparison
  // fail.
  EXPECT_EQ(polled, std::multiset<std::string>(targets.begin(), targets.end()));
}

TEST_F(ZamctlCli, ServeAnswersMetricsAndRefusesBadRequests) {
  Child serve;
  std::string log = zamtest::ScratchDir("zamctl-serve") + "/serve.out";
  // Port 0 lets the system choose the listening port, which is then read back from serve's log.
  // --allow covers the loopback range the simulated printers answer on.
  ASSERT_TRUE(serve.Start(ZamctlPath(), With({"serve", "--listen", "127.0.0.1:0", "-o", "ZAM_VENDOR",
                                                "--allow", "127.0.0.0/8", "--max-per-target", "12"}), log));
  // WaitFor returns the log once it mentions /metrics, the line that carries the URL with the
  // chosen port.
  std::string out = serve.WaitFor("/metrics", 30000);
  size_t at = out.find("http://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << serve.Output();
  int port = std::stoi(out.substr(at + 17));
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30, 0);

  const std::string& h = hosts_[0];
  // A 10000-character target makes the request too long, so the server answers 414.
  std::string huge(10000, '1');
  std::string many;
  // Seventy names, O0 to O69, are joined by commas, and pop_back drops the trailing comma. That
  // exceeds the 64-object limit the expected message names.
  for (int i = 0; i < 70; ++i) many += "O" + std::to_string(i) + ",";
  many.pop_back();
  struct Case {
    std::string path;
    int status;
    std::string body;  // part of the answer
  } cases[] = {
      {"/healthz", 200, "ok"},
      {"/metrics?target=" + h, 200, "zam_up{target=\"" + h + "\",model=\""},
      {"/metrics?target=" + h + "&objects=ZAM_DEVICE_KIND,NO_SUCH_OBJECT", 200,
       "zam_object_result_code{target=\"" + h + "\""},
      {"/metrics", 400, "'target' is missing"},
      {"/metrics?target=printer.example", 400, "not an IPv4 address"},
      {"/metrics?target=" + h + "&target=" + h, 400, "more than once"},
      {"/metrics?target=" + h + "&objects=%C3%A9t%C3%A9", 400, "holds a character"},
      {"/metrics?target=" + h + "&objects=" + many, 400, "more than 64 objects"},
      {"/metrics?target=" + h + "&x=1&x=2&x=3&x=4&x=5&x=6&x=7&x=8", 400, "too many parameters"},
      {"/metrics?target=%00" + h, 400, "not an IPv4 address"},
      {"/metrics?target=" + huge, 414, ""},
      {"/nowhere", 404, ""},
  };
  // Each case checks the status and a text in the body. Paths are cut to 80 characters in failure
  // messages so the 10000-character case stays readable.
  for (const Case& c : cases) {
    auto res = client.Get(c.path.c_str());
    ASSERT_TRUE(res) << c.path.substr(0, 80);
    EXPECT_EQ(res->status, c.status) << c.path.substr(0, 80) << "\n" << res->body;
    EXPECT_NE(res->body.find(c.body), std::string::npos) << c.path.substr(0, 80) << "\n" << res->body;
  }
  // The default object list and the object that failed.
  auto res = client.Get(("/metrics?target=" + h + "&objects=ZAM_VENDOR,NO_SUCH_OBJECT").c_str());
  ASSERT_TRUE(res);
  // The metric is named after the object in lower case, as zam_vendor for ZAM_VENDOR. The failed
  // object appears as a result-code series whose value is its code, 42.
  EXPECT_NE(res->body.find("zam_vendor{target=\"" + h + "\""), std::string::npos) << res->body;
  EXPECT_NE(res->body.find("object=\"NO_SUCH_OBJECT\",result=\"ZAM_ERR_NO_ENTRY\"} 42"),
            std::string::npos)
      << res->body;

  // Many scrapes at once, of several targets: every one answered, each
  // labelled with its own target.
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  // Twelve clients send four requests each, 48 in all, rotating over the three hosts by (t + k) %
  // 3 so different targets are scraped at once. A count below 48 means some answer failed or
  // carried another target's label.
  for (int t = 0; t < 12; ++t) {
    threads.emplace_back([&, t] {
      httplib::Client c("127.0.0.1", port);
      c.set_read_timeout(30, 0);
      for (int k = 0; k < 4; ++k) {
        const std::string& target = hosts_[static_cast<size_t>(t + k) % hosts_.size()];
        auto r = c.Get(("/metrics?target=" + target).c_str());
        if (r && r->status == 200 && r->body.find("target=\"" + target + "\"") != std::string::npos &&
            r->body.find("zam_up{target=\"" + target + "\"") != std::string::npos)
          ++good;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 48);
  EXPECT_EQ(serve.Stop(), 0) << "serve ends cleanly on SIGTERM\n" << serve.Output();
}

// A copy of the sample tree whose generic file names the model outright, so
// that identification picks the Lumatek LP 2400 files without asking the
// device.
std::string TreeNamingTheModel() {
  // The copy lives under a scratch directory, so the sample tree itself is left unchanged.
  std::string root = zamtest::ScratchDir("zamctl-tree") + "/models";
  std::filesystem::copy(zamtest::SourcePath("models"), root,
                        std::filesystem::copy_options::recursive);
  std::string generic = ReadFile(root + "/generic/generic.zam");
  // This is the exact line expected in generic.zam. If it is not found, an empty root is returned
  // and the caller fails with its own message.
  const std::string from = "ZAM_DEVICEMODEL=Snmp(.1.3.6.1.2.1.25.3.2.1.3.1, Unknown)";
  size_t at = generic.find(from);
  if (at == std::string::npos) return "";
  // The literal replaces the Snmp read of the model, so identification gets a fixed model name
  // without querying the device.
  generic.replace(at, from.size(), "ZAM_DEVICEMODEL=[#Lumatek LP 2400#]");
  std::ofstream(root + "/generic/generic.zam") << generic;
  return root;
}

TEST_F(ZamctlCli, IdentifyObjectsAndSetOnTheModelsFiles) {
  std::string root = TreeNamingTheModel();
  ASSERT_FALSE(root.empty()) << "generic.zam no longer reads the model as this test expects";
  const std::string& h = hosts_[0];
  // This works like With, but points at the edited model root instead of the sample tree.
  auto with = [&](std::vector<std::string> args) {
    std::vector<std::string> all = {"-p", port_, "-m", root, "-t", "0.5", "-r", "1"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  };

  RunResult id = Zamctl(with({"identify", h}));
  std::vector<std::string> lines = Lines(id.out);
  // At least five lines are needed: the host, model and model-directory lines plus file lines. The
  // chain check below needs four files.
  ASSERT_GE(lines.size(), 5u) << id.out << id.err;
  EXPECT_EQ(lines[0], "host: " + h);
  EXPECT_EQ(lines[1], "model: Lumatek LP 2400");
  EXPECT_EQ(lines[2], "model directory: lumatek_lp_2400");
  std::vector<std::string> files;
  // From the fourth line on, each line lists one file. Its first seven characters are dropped, and
  // its first cell is taken as the file path.
  for (size_t i = 3; i < lines.size(); ++i) files.push_back(TableCells(lines[i].substr(7))[0]);
  // The model's own file first, then what it inherits, in order.
  std::vector<std::string> chain = {"lumatek_lp_2400/lumatek_lp_2400.zam", "lumatek_lp/lumatek_lp.zam",
                                    "generic_snmp_printer/generic_snmp_printer.zam",
                                    "generic/generic.zam"};
  // This is an ordered search: each file is looked for only after the previous match. The four
  // files must appear in this order, though other files may sit between them.
  size_t from = 0;
  for (const std::string& f : chain) {
    auto it = std::find(files.begin() + static_cast<long>(from), files.end(), f);
    ASSERT_NE(it, files.end()) << f << " missing or out of order:\n" << id.out;
    from = static_cast<size_t>(it - files.begin()) + 1;
  }
  EXPECT_EQ(files[0], chain[0]);

  RunResult objects = Zamctl(with({"objects", h}));
  ASSERT_EQ(objects.code, 0) << objects.err;
  std::map<std::string, std::string> source;
  for (const std::string& line : Lines(objects.out)) {
    std::vector<std::string> cells = TableCells(line);
    // Only two-cell lines are object-to-source rows. The header row maps OBJECT to SOURCE, which
    // is checked next.
    if (cells.size() == 2) source[cells[0]] = cells[1];
  }
  EXPECT_EQ(source["OBJECT"], "SOURCE");
  // Each object is found in the most specific file that defines it.
  EXPECT_EQ(source["LP_MAX_SPEED_PPM"], "lumatek_lp_2400/lumatek_lp_2400.zam");
  EXPECT_EQ(source["LP_PAPER_SIZES"], "lumatek_lp_2400/lumatek_lp_2400.zam");
  EXPECT_EQ(source["LP_TONER_LEVEL"], "lumatek_lp/lumatek_lp.zam");
  EXPECT_EQ(source["PRINTER_PAGE_COUNT"], "generic_snmp_printer/generic_snmp_printer.zam");
  EXPECT_EQ(source["ZAM_SYSTEM_CONTACT"], "generic/generic.zam");

  // get prints one "NAME = value" line per object in the order asked, and exits with 0 when all of
  // them answer.
  RunResult get = Zamctl(with({"get", h, "LP_MAX_SPEED_PPM", "LP_PAPER_SIZES", "ZAM_VENDOR"}));
  EXPECT_EQ(get.code, 0) << get.err;
  EXPECT_EQ(Lines(get.out), (std::vector<std::string>{"LP_MAX_SPEED_PPM = 24",
                                                      "LP_PAPER_SIZES = A4, A5, Letter, Legal",
                                                      "ZAM_VENDOR = Lumatek"}));

  struct SetCase {
    std::vector<std::string> args;
    int code;
    std::string out, err;
  } sets[] = {
      // Stored only (its policy is "db_only"), so it reads back in the same run.
      {{"set", h, "ZAM_GETCOMMUNITYNAME", "public"}, 0, "ZAM_GETCOMMUNITYNAME = public\n", ""},
      // No entry in "set objects".
      {{"set", h, "ZAM_VENDOR", "Other"}, 2, "", h + ": ZAM_VENDOR: ZAM_ERR_"},
      {{"set", h, "NO_SUCH_OBJECT", "1"}, 2, "", h + ": NO_SUCH_OBJECT: ZAM_ERR_"},
      {{"set", h, "ZAM_VENDOR", "0x1", "-T", "hex"}, 1, "", "not a value of type hex"},
      {{"set", h, "ZAM_VENDOR", "maybe", "-T", "boolean"}, 1, "", "not a value of type boolean"},
  };
  // Standard output is compared whole. Refused sets must print nothing there, and the accepted set
  // must print exactly its read-back line.
  for (const SetCase& c : sets) {
    RunResult r = Zamctl(with(c.args));
    EXPECT_EQ(r.code, c.code) << c.args[2] << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[2];
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args[2] << "\n" << r.err;
  }
}

// A copy of the sample tree with an object that takes seconds to read.
std::string TreeWithASlowObject() {
  std::string root = zamtest::ScratchDir("zamctl-slow") + "/models";
  std::filesystem::copy(zamtest::SourcePath("models"), root,
                        std::filesystem::copy_options::recursive);
  std::string generic = ReadFile(root + "/generic/generic.zam");
  size_t at = generic.find("[objects]\n");
  if (at == std::string::npos) return "";
  // Offset 10 is the length of "[objects]\n", so the slow object becomes the first entry of that
  // section. Its read must outlast the 2-second --scrape-timeout below, as the expected timed-out
  // series shows.
  generic.insert(at + 10, "ZAM_TEST_SLOW=Delay(4000)\n");
  std::ofstream(root + "/generic/generic.zam") << generic;
  return root;
}

TEST_F(ZamctlCli, ServeAnswersASlowTargetAtItsDeadlineAndOthersAtOnce) {
  std::string root = TreeWithASlowObject();
  ASSERT_FALSE(root.empty());
  Child serve;
  std::string log = zamtest::ScratchDir("zamctl-deadline") + "/serve.out";
  // These options are given directly, not through With, so zamctl's default read time-out and
  // retries apply.
  ASSERT_TRUE(serve.Start(ZamctlPath(),
                          {"-p", port_, "-m", root, "serve", "--listen", "127.0.0.1:0",
                           "--scrape-timeout", "2", "-o", "ZAM_VENDOR", "--allow", "127.0.0.0/8"},
                          log));
  std::string out = serve.WaitFor("/metrics", 30000);
  size_t at = out.find("http://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << serve.Output();
  int port = std::stoi(out.substr(at + 17));
  using Clock = std::chrono::steady_clock;
  // This measures elapsed seconds on the steady clock, so changes to the wall clock cannot skew
  // the timings.
  auto seconds = [](Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
  };

  struct Answer {
    int status = 0;
    std::string body;
    double seconds = 0;
  };
  // Each call opens its own client, so the slow and fast requests use separate connections. An
  // empty header argument sends no time-out header, and a failed request leaves status 0 and an
  // empty body.
  auto get = [&](const std::string& path, const std::string& timeoutHeader) {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(30, 0);
    httplib::Headers headers;
    if (!timeoutHeader.empty()) headers.emplace("X-Prometheus-Scrape-Timeout-Seconds", timeoutHeader);
    Answer a;
    auto start = Clock::now();
    auto r = c.Get(path.c_str(), headers);
    a.seconds = seconds(start);
    if (r) {
      a.status = r->status;
      a.body = r->body;
    }
    return a;
  };
  const std::string slow = hosts_[0], fast = hosts_[1];
  // The slow target waits out its deadline; meanwhile another target answers.
  Answer slowAnswer, fastAnswer;
  std::thread slowThread([&] { slowAnswer = get("/metrics?target=" + slow + "&objects=ZAM_TEST_SLOW", ""); });
  // The 300 ms pause lets the slow scrape start first, so the fast scrape runs while the slow one
  // is still in progress.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  fastAnswer = get("/metrics?target=" + fast, "");
  slowThread.join();

  EXPECT_EQ(fastAnswer.status, 200);
  EXPECT_NE(fastAnswer.body.find("zam_up{target=\"" + fast + "\""), std::string::npos) << fastAnswer.body;
  // The model label is whatever the simulated printer reports.
  const size_t timedOut = fastAnswer.body.find("zam_scrape_timed_out{target=\"" + fast + "\",model=\"");
  ASSERT_NE(timedOut, std::string::npos) << fastAnswer.body;
  // This cuts out the fast target's timed-out line up to its newline, so the check reads that
  // series' value only.
  const std::string timedOutLine =
      fastAnswer.body.substr(timedOut, fastAnswer.body.find('\n', timedOut) - timedOut);
  EXPECT_EQ(timedOutLine.substr(timedOutLine.size() - 3), "} 0") << fastAnswer.body;
  // 1.5 s is well under the slow scrape's 2 s deadline, so a fast answer held back behind the slow
  // one would fail this check.
  EXPECT_LT(fastAnswer.seconds, 1.5) << "the fast target waited for the slow one";

  EXPECT_EQ(slowAnswer.status, 200);
  // A timed-out target is reported down with an empty model label.
  EXPECT_NE(slowAnswer.body.find("zam_up{target=\"" + slow + "\",model=\"\"} 0"), std::string::npos)
      << slowAnswer.body;
  EXPECT_NE(slowAnswer.body.find("zam_scrape_timed_out{target=\"" + slow + "\",model=\"\"} 1"),
            std::string::npos)
      << slowAnswer.body;
  // The slow answer must arrive between 1.8 and 3.5 s, around its 2 s deadline and not after the
  // object's full delay.
  EXPECT_GT(slowAnswer.seconds, 1.8) << "answered before its deadline";
  EXPECT_LT(slowAnswer.seconds, 3.5) << "answered long after its deadline";

  // Prometheus' own time-out lowers the deadline.
  Answer lowered = get("/metrics?target=" + slow + "&objects=ZAM_TEST_SLOW", "0.5");
  // With the header set to 0.5, the answer still reports a time-out and arrives under 1.5 s, well
  // before the 2 s --scrape-timeout.
  EXPECT_NE(lowered.body.find("zam_scrape_timed_out{target=\"" + slow + "\",model=\"\"} 1"),
            std::string::npos)
      << lowered.body;
  EXPECT_LT(lowered.seconds, 1.5);
  EXPECT_EQ(serve.Stop(15000), 0) << "serve ends once the reads in progress have ended";
}

TEST(ZamctlSim, StartsTheSimulator) {
  Child sim;
  std::string log = zamtest::ScratchDir("zamctl-sim") + "/sim.out";
  // Port 0 asks for any free port. The log must then list device 0 on the loopback address.
  ASSERT_TRUE(sim.Start(ZamctlPath(), {"sim", "--port", "0", zamtest::SourcePath("sim/printer.snmprec")}, log));
  std::string out = sim.WaitFor("printer.snmprec", 30000);
  EXPECT_NE(out.find("device 0: 127.0.0.1:"), std::string::npos) << sim.Output();
  EXPECT_EQ(sim.Stop(), 0);
  // The sim help text is read from standard error, whereas the bad-input cases find the main
  // command's help on standard output.
  RunResult help = Zamctl({"sim", "--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.err.find("--per-address"), std::string::npos) << help.err;
}

}  // namespace
}  // namespace zamctl_test
