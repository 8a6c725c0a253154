// The pure parts of zamctl: host lists, shards, request parameters, output
// fields and the metrics text.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "hosts.h"
#include "output.h"
#include "request.h"
#include "result_names.h"
#include "serve.h"

namespace zamctl {
namespace {

TEST(ZamctlHosts, ParseIPv4Table) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t ip;
  } cases[] = {
      {"127.0.0.1", true, 0x7F000001},  {"0.0.0.0", true, 0},
      {"255.255.255.255", true, 0xFFFFFFFF}, {"10.1.2.3", true, 0x0A010203},
      {"256.0.0.1", false, 0},          {"1.2.3", false, 0},
      {"1.2.3.4.5", false, 0},          {"1.2.3.", false, 0},
      {".1.2.3", false, 0},             {"1..2.3", false, 0},
      {"1.2.3.4 ", false, 0},           {"printer.example", false, 0},
      {"", false, 0},                   {"1.2.3.0004", false, 0},
      {"-1.2.3.4", false, 0},           {"1.2.3.4/24", false, 0},
  };
  for (const Case& c : cases) {
    uint32_t ip = 12345;
    EXPECT_EQ(ParseIPv4(c.text, ip), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(ip, c.ip) << c.text;
      EXPECT_EQ(FormatIPv4(ip), c.text);
    }
  }
}

TEST(ZamctlHosts, TargetsAndRanges) {
  struct Case {
    const char* text;
    bool ok;
    std::vector<std::string> hosts;  // expected, when short enough to list
    size_t count;
  } cases[] = {
      {"192.0.2.7", true, {"192.0.2.7"}, 1},
      {"192.0.2.7/32", true, {"192.0.2.7"}, 1},
      {"192.0.2.7/31", true, {"192.0.2.6", "192.0.2.7"}, 2},
      // Network and broadcast addresses are left out from /30 on.
      {"192.0.2.5/30", true, {"192.0.2.5", "192.0.2.6"}, 2},
      {"127.0.1.0/24", true, {}, 254},
      {"10.0.0.0/16", true, {}, 65534},
      {"10.0.0.0/15", false, {}, 0},  // more than kMaxHosts
      {"10.0.0.0/33", false, {}, 0},
      {"10.0.0.0/", false, {}, 0},
      {"10.0.0.0/x", false, {}, 0},
      {"host/24", false, {}, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> hosts;
    std::string error;
    // hosts is only appended to and starts empty for each case, and each refused text must leave a
    // non-empty error.
    EXPECT_EQ(AddTarget(c.text, hosts, &error), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_FALSE(error.empty()) << c.text;
      continue;
    }
    EXPECT_EQ(hosts.size(), c.count) << c.text;
    // Only the first c.hosts.size() addresses are compared, so ranges listed with {} are checked
    // by their count alone.
    for (size_t i = 0; i < c.hosts.size(); ++i) EXPECT_EQ(FormatIPv4(hosts[i]), c.hosts[i]);
  }
}

TEST(ZamctlHosts, HostsFileNamesTheBadLine) {
  std::string path = ::testing::TempDir() + "/zamctl_hosts.txt";
  std::ofstream(path) << "# fleet\n127.0.0.1\n\n  127.0.0.2   # second\n127.0.0.1\n127.0.9.0/30\n";
  std::vector<uint32_t> hosts;
  std::string error;
  ASSERT_TRUE(ReadHostsFile(path, hosts, &error)) << error;
  RemoveDuplicates(hosts);
  std::vector<std::string> texts;
  for (uint32_t h : hosts) texts.push_back(FormatIPv4(h));
  EXPECT_EQ(texts, (std::vector<std::string>{"127.0.0.1", "127.0.0.2", "127.0.9.1", "127.0.9.2"}));

  std::ofstream(path) << "127.0.0.1\n127.0.0.2\nprinter-3.example\n";
  hosts.clear();
  EXPECT_FALSE(ReadHostsFile(path, hosts, &error));
  EXPECT_NE(error.find("zamctl_hosts.txt:3:"), std::string::npos) << error;
  // A file that cannot be opened gives its own message, distinct from a parse error on a line.
  EXPECT_FALSE(ReadHostsFile(path + ".missing", hosts, &error));
  EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
}

TEST(ZamctlHosts, ShardsFollowPrometheusHashmod) {
  // Reference values: MD5 of the text, last eight bytes big-endian, modulo n
  // (computed independently with Python's hashlib).
  struct Case {
    const char* host;
    uint64_t n, shard;
  } cases[] = {{"127.0.0.1", 2, 0}, {"127.0.0.2", 3, 1}, {"10.1.2.3", 2, 1},
               {"10.1.2.3", 7, 4},  {"127.0.0.1", 1000, 694}};
  // ShardOf is given the dotted text, not the integer address, so the shard depends on the
  // formatted string.
  for (const Case& c : cases) EXPECT_EQ(ShardOf(c.host, c.n), c.shard) << c.host << " " << c.n;

  // Every host lands in exactly one shard, and the shards are not lopsided.
  std::vector<uint32_t> hosts;
  std::string error;
  // A /22 gives 1022 usable hosts. Each of the four shards must then hold more than 1022 / 8 =
  // 127, about half of an even split.
  ASSERT_TRUE(AddTarget("10.9.0.0/22", hosts, &error));
  std::vector<size_t> sizes(4, 0);
  for (uint32_t h : hosts) ++sizes[ShardOf(FormatIPv4(h), 4)];
  for (size_t s : sizes) EXPECT_GT(s, hosts.size() / 8);

  struct ShardText {
    const char* text;
    bool ok;
  } shards[] = {{"0/1", true}, {"3/4", true}, {"4/4", false}, {"0/0", false},
                {"1", false},  {"a/b", false}, {"-1/2", false}, {"1/", false}};
  for (const ShardText& s : shards) {
    // Both outputs start at 9. Only the return value is checked, so what a failed parse leaves in
    // them is not tested.
    uint64_t i = 9, n = 9;
    EXPECT_EQ(ParseShard(s.text, i, n), s.ok) << s.text;
  }
}

// Object names are deduplicated without regard to case: "A,b,B,c" counts 3, and the two objects
// parameters "A" and "B,a" merge into 2. target, by contrast, may appear only once.
TEST(ZamctlRequest, Parameters) {
  using Params = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    Params params;
    bool ok;
    const char* errorPart;
    size_t objects;
  } cases[] = {
      {{{"target", "127.0.0.1"}}, true, "", 0},
      {{{"target", "127.0.0.1"}, {"objects", "A,b,B,c"}}, true, "", 3},
      {{}, false, "'target' is missing", 0},
      {{{"objects", "A"}}, false, "'target' is missing", 0},
      {{{"target", "127.0.0.1"}, {"target", "127.0.0.2"}}, false, "more than once", 0},
      {{{"target", "127.0.0.1"}, {"objects", "A"}, {"objects", "B,a"}}, true, "", 2},
      {{{"target", "printer.example"}}, false, "not an IPv4 address", 0},
      {{{"target", "127.0.0.1\xc3\xa9"}}, false, "not an IPv4 address", 0},
      {{{"target", "127.0.0.1"}, {"objects", "PRINTER_\xc3\xa9TAT"}}, false, "holds a character", 0},
      {{{"target", "127.0.0.1"}, {"objects", "A,,B"}}, false, "empty object name", 0},
      {{{"target", "127.0.0.1"}, {"objects", ""}}, false, "empty object name", 0},
      {{{"target", "127.0.0.1"}, {"objects", std::string(129, 'A')}}, false, "longer than", 0},
      {{{"target", "127.0.0.1"}, {"module", "x"}}, false, "unknown parameter", 0},
      {Params(9, {"target", "127.0.0.1"}), false, "too many parameters", 0},
  };
  for (const Case& c : cases) {
    ScrapeRequest r;
    std::string error;
    EXPECT_EQ(ParseScrapeRequest(c.params, r, &error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(r.objects.size(), c.objects);
    } else {
      EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
      // Error messages must be printable ASCII even when the input held UTF-8 bytes, so those
      // bytes are never copied raw into the message.
      for (char ch : error) EXPECT_TRUE(ch >= 0x20 && ch < 0x7f) << "message not plain ASCII";
    }
  }
  // One object past the limit.
  std::string many;
  // Builds kMaxObjectsPerScrape + 1 distinct names O0, O1 and so on. pop_back drops the trailing
  // comma, so the failure comes from the count and not from an empty name.
  for (size_t i = 0; i <= kMaxObjectsPerScrape; ++i) many += "O" + std::to_string(i) + ",";
  many.pop_back();
  ScrapeRequest r;
  std::string error;
  EXPECT_FALSE(ParseScrapeRequest({{"target", "127.0.0.1"}, {"objects", many}}, r, &error));
  EXPECT_NE(error.find("more than"), std::string::npos) << error;
}

// The cases show the decoding rules. '+' becomes a space and %20 is decoded. An empty segment
// between "&&" is skipped, and a key without '=' gets an empty value. %00 survives as a real NUL
// byte, hence the explicit length of 3. Truncated or non-hex escapes fail, and nine pairs exceed
// the limit.
TEST(ZamctlRequest, QueryKeepsRepeatsAndDecodes) {
  using Params = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* query;
    bool ok;
    Params params;
  } cases[] = {
      {"", true, {}},
      {"target=127.0.0.1", true, {{"target", "127.0.0.1"}}},
      {"target=1&target=1", true, {{"target", "1"}, {"target", "1"}}},
      {"a=x%20y+z&&b", true, {{"a", "x y z"}, {"b", ""}}},
      {"o=%C3%A9%00", true, {{"o", std::string("\xc3\xa9\0", 3)}}},
      {"a=%4", false, {}},
      {"a=%", false, {}},
      {"a=%zz", false, {}},
      {"a=1&b=2&c=3&d=4&e=5&f=6&g=7&h=8&i=9", false, {}},
  };
  for (const Case& c : cases) {
    Params out;
    std::string error;
    EXPECT_EQ(ParseQuery(c.query, out, &error), c.ok) << c.query;
    if (c.ok) EXPECT_EQ(out, c.params) << c.query;
    else EXPECT_FALSE(error.empty());
  }
}

// A header can only lower the configured deadline. A smaller valid value is scaled by 0.9, so 5
// gives 4.5 and 1 gives 0.9, and 0.01 is raised to the floor of 0.05. Larger, negative,
// non-numeric, NaN and infinite values keep the configured deadline.
TEST(ZamctlRequest, DeadlineIsLoweredNeverRaised) {
  struct Case {
    double configured;
    const char* header;
    double expected;
  } cases[] = {{10, "", 10},     {10, "5", 4.5},   {10, "20", 10},  {10, "abc", 10},
               {10, "-3", 10},   {10, "nan", 10},  {10, "1", 0.9},  {10, "0.01", 0.05},
               {2, "inf", 2}};
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(ScrapeDeadline(c.configured, c.header), c.expected) << c.header;
}

TEST(ZamctlOutput, CsvFieldsAndJoinedValues) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"plain", "plain"},       {"a,b", "\"a,b\""},
               {"say \"hi\"", "\"say \"\"hi\"\"\""}, {"two\nlines", "\"two\nlines\""},
               {" padded", "\" padded\""}, {"", ""}};
  // A field is quoted when it holds a comma, a quote, a newline or a leading space, and inner
  // quotes are doubled. Plain and empty fields pass through unchanged.
  for (const Case& c : cases) EXPECT_EQ(CsvField(c.in), c.out);

  ObjectResult table;
  table.table = true;
  table.rows = 2;
  table.columns = 2;
  for (long v : {2L, 2L, 1L, 80L, 2L, 45L}) {
    Value x;
    x.kind = Value::kInteger;
    x.integer = v;
    table.values.push_back(x);
  }
  // As a table, the two leading values are not printed; the other four form two rows of two, with
  // ", " between cells and "; " between rows. As a flat list, all six values print.
  EXPECT_EQ(JoinValues(table), "1, 80; 2, 45");
  table.table = false;
  EXPECT_EQ(JoinValues(table), "2, 2, 1, 80, 2, 45");
}

TEST(ZamctlOutput, JsonSurvivesBadUtf8) {
  DeviceResult d;
  d.host = "127.0.0.1";
  d.up = true;
  ObjectResult o;
  o.name = "NAME";
  Value v;
  v.kind = Value::kText;
  v.text = "bad \xff byte";
  o.values.push_back(v);
  d.objects.push_back(o);
  // 0xff is invalid UTF-8, yet DeviceJson must still give parseable JSON, with the byte replaced
  // by U+FFFD (EF BF BD). With no code set, result reads ZAM_OK.
  nlohmann::json j = nlohmann::json::parse(DeviceJson(d));
  EXPECT_EQ(j["objects"]["NAME"]["values"][0], "bad \xef\xbf\xbd byte");
  EXPECT_EQ(j["host"], "127.0.0.1");
  EXPECT_EQ(j["result"], "ZAM_OK");
}

TEST(ZamctlMetrics, NamesAndLabelValues) {
  // MetricName lowercases, turns ':', '.' and '-' into '_', and prefixes zam_. A leading ZAM_ is
  // dropped only when text follows it, so "ZAM_" alone becomes zam_zam_.
  EXPECT_EQ(MetricName("PRINTER_PAGE_COUNT"), "zam_printer_page_count");
  EXPECT_EQ(MetricName("net:status.x-y"), "zam_net_status_x_y");
  EXPECT_EQ(MetricName("ZAM_DEVICEMODEL"), "zam_devicemodel");
  EXPECT_EQ(MetricName("ZAM_"), "zam_zam_");
  // LabelValue escapes quote, backslash and newline and keeps valid UTF-8. "bad\xff\xc3" shows
  // each byte of invalid or truncated UTF-8 becoming '?'.
  EXPECT_EQ(LabelValue("a\"b\\c\nd"), "a\\\"b\\\\c\\nd");
  EXPECT_EQ(LabelValue("caf\xc3\xa9"), "caf\xc3\xa9");
  EXPECT_EQ(LabelValue("bad\xff\xc3"), "bad??");
}

Value Text(const char* t) {
  Value v;
  v.kind = Value::kText;
  v.text = t;
  return v;
}
Value Int(long n) {
  Value v;
  v.kind = Value::kInteger;
  v.integer = n;
  return v;
}

TEST(ZamctlMetrics, GaugesStateSetsAndTables) {
  DeviceResult d;
  d.host = "127.0.0.9";
  d.model = "Lumatek \"LP\" 2400";
  d.up = true;
  ObjectResult status;
  status.name = "PRINTER_STATUS";
  // "$OFFLINE" matches the state OFFLINE, so the state set gives 1 on that label and 0 on the
  // other two.
  status.values = {Text("$OFFLINE")};
  status.states = {"READY", "OFFLINE", "WARMING_UP"};
  ObjectResult pages;
  pages.name = "PRINTER_PAGE_COUNT";
  pages.values = {Text("152380")};
  ObjectResult levels;
  levels.name = "LEVELS";
  levels.values = {Int(2), Int(1), Int(80), Int(45)};
  levels.table = true;
  levels.rows = 2;
  // With rows 2 and columns 1, the expected series are index 1 with 80 and index 2 with 45; the
  // leading 2 and 1 are not emitted as samples.
  levels.columns = 1;
  ObjectResult failed;
  failed.name = "BROKEN";
  // A failed object emits only zam_object_result_code, with its name and the result name for 47,
  // and never a series of its own.
  failed.code = 47;
  d.objects = {status, pages, levels, failed};
  d.code = 47;
  std::string text = RenderMetrics(d, false, 0.5);
  // The quotes in the model value appear escaped with backslashes inside the label.
  const std::string labels = "target=\"127.0.0.9\",model=\"Lumatek \\\"LP\\\" 2400\"";
  for (const std::string& line : std::vector<std::string>{
           "zam_up{" + labels + "} 1",
           "zam_scrape_timed_out{" + labels + "} 0",
           "zam_printer_status{" + labels + ",zam_printer_status=\"READY\"} 0",
           "zam_printer_status{" + labels + ",zam_printer_status=\"OFFLINE\"} 1",
           "zam_printer_status{" + labels + ",zam_printer_status=\"WARMING_UP\"} 0",
           "zam_printer_page_count{" + labels + "} 152380",
           "zam_levels{" + labels + ",index=\"1\"} 80",
           "zam_levels{" + labels + ",index=\"2\"} 45",
           "zam_object_result_code{" + labels + ",object=\"BROKEN\",result=\"ZAM_ERR_NO_SUCH\"} 47",
           std::string("# TYPE zam_printer_page_count gauge"),
       }) {
    EXPECT_NE(text.find(line + "\n"), std::string::npos) << "missing: " << line << "\n" << text;
  }
  EXPECT_EQ(text.find("zam_broken{"), std::string::npos) << "a failed object has no series";

  // A deadline that passed: down, and nothing but the scrape's own series.
  std::string late = RenderMetrics(d, true, 2.0);
  EXPECT_NE(late.find("zam_up{" + labels + "} 0\n"), std::string::npos) << late;
  EXPECT_NE(late.find("zam_scrape_timed_out{" + labels + "} 1\n"), std::string::npos) << late;
  EXPECT_EQ(late.find("zam_printer_status"), std::string::npos) << late;
}

// "A.B" and "A_B" both render as zam_a_b. The TYPE line must still appear only once, so families
// are merged by their rendered name.
TEST(ZamctlMetrics, ObjectsThatReadAlikeGiveOneFamily) {
  DeviceResult d;
  d.host = "127.0.0.1";
  d.up = true;
  ObjectResult a, b;
  a.name = "A.B";
  a.values = {Int(1)};
  b.name = "A_B";
  b.values = {Int(2)};
  d.objects = {a, b};
  std::string text = RenderMetrics(d, false, 0);
  size_t first = text.find("# TYPE zam_a_b gauge");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find("# TYPE zam_a_b gauge", first + 1), std::string::npos) << text;
}

TEST(ZamctlResults, EveryCodeHasANameAndMeaning) {
  // Each listed code must have a ZAM_ name and a meaning that differs from the meaning given for
  // an unknown code such as 1000.
  for (int code : {0, 2, 7, 14, 24, 42, 47, 51, 56, 62}) {
    EXPECT_EQ(std::string(ResultName(code)).rfind("ZAM_", 0), 0u) << code;
    EXPECT_STRNE(ResultMeaning(code), ResultMeaning(1000)) << code;
  }
  // DescribeResult joins the name, the code in parentheses and the meaning after a colon. An
  // unknown code's name falls back to ZAM_RESULT_ followed by the number.
  EXPECT_EQ(DescribeResult(51), "ZAM_ERR_TIMEOUT (51): no answer within the time-out");
  EXPECT_STREQ(ResultName(1000), "ZAM_RESULT_1000");
}

}  // namespace
}  // namespace zamctl
