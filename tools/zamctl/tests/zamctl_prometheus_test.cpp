// A real Prometheus server scrapes two `zamctl serve` instances, sharded with
// the scrape configuration of docs/scaling.md, for two simulated printers;
// the metrics are read back through Prometheus' query API. Then it scrapes an
// instance that serves HTTPS and asks for a user, with the secured
// configuration of the same document.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "cli_support.h"
#include "support/paths.h"

namespace zamctl_test {
namespace {

using nlohmann::json;

// This is the Prometheus binary both tests run. Each test fails at once, with a message, if it is
// absent.
const char* const kPrometheus = "/usr/bin/prometheus";

// Replaces every occurrence of from; false when there was none (the document
// and this test no longer agree).
bool ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  // Searching resumes just past the inserted text, so a replacement that contains from is never
  // matched again and the loop always ends.
  size_t count = 0;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
    ++count;
  }
  return count > 0;
}

// A scrape configuration block of docs/scaling.md.
std::string ScrapeConfigOfTheDocs(const std::string& name = "scrape-config") {
  std::string doc = ReadSource("docs/scaling.md");
  // The block is found by the marker "<!-- name:" and the first yaml fence after it. The 8 skipped
  // characters are that fence and its newline, and the block ends at the next triple backtick. Any
  // missing piece gives an empty string.
  size_t marker = doc.find("<!-- " + name + ":");
  if (marker == std::string::npos) return "";
  size_t start = doc.find("```yaml\n", marker);
  if (start == std::string::npos) return "";
  start += 8;
  size_t end = doc.find("```", start);
  return end == std::string::npos ? "" : doc.substr(start, end - start);
}

json Query(httplib::Client& client, const std::string& query) {
  // The client encodes Params into the URL, so the braces and quotes of PromQL selectors arrive
  // intact.
  auto res = client.Get("/api/v1/query", httplib::Params{{"query", query}}, httplib::Headers{});
  if (!res || res->status != 200) return json();
  // Parsing with exceptions off yields a discarded value on bad JSON. is_object rejects that in
  // WaitForSeries, so a garbled answer counts as a failed try.
  return json::parse(res->body, nullptr, false);
}

// Results of query once it gives `count` series (or what it gives after the
// time-out).
json WaitForSeries(httplib::Client& client, const std::string& query, size_t count) {
  json result;
  // There are up to 300 tries, 200 ms apart, which is about a minute for Prometheus to start and
  // scrape at the 1 s interval set below. The last result is returned even when short, and callers
  // check its size.
  for (int i = 0; i < 300; ++i) {
    json j = Query(client, query);
    if (j.is_object() && j["status"] == "success") {
      result = j["data"]["result"];
      if (result.size() >= count) return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return result;
}

TEST(ZamctlPrometheus, ScrapesShardedServeInstances) {
  ASSERT_TRUE(std::ifstream(kPrometheus).good())
      << kPrometheus << " is missing: scripts/test installs Debian's prometheus";
  Fleet fleet;
  std::string first = fleet.AddFile(zamtest::SourcePath("sim/fleet/lumatek_lp_2400.snmprec"));
  std::string second = fleet.AddFile(zamtest::SourcePath("sim/fleet/corvale_ink_cx5.snmprec"));
  ASSERT_TRUE(fleet.Start());
  std::string scratch = zamtest::ScratchDir("zamctl-prometheus");

  // Two exporters, one per shard.
  Child serve[2];
  int ports[2];
  for (int i = 0; i < 2; ++i) {
    // Both exporters get identical options and may serve either printer, so which shard scrapes
    // which printer comes from the scrape configuration alone.
    ASSERT_TRUE(serve[i].Start(ZamctlPath(),
                               {"-p", std::to_string(fleet.Port()), "-m",
                                zamtest::SourcePath("models"), "-t", "0.5", "-r", "1", "serve",
                                "--listen", "127.0.0.1:0", "--allow", first + "," + second},
                               scratch + "/serve" + std::to_string(i) + ".out"));
    std::string out = serve[i].WaitFor("/metrics", 30000);
    size_t at = out.find("http://127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << serve[i].Output();
    ports[i] = std::stoi(out.substr(at + 17));
  }

  // The documented configuration, aimed at this test's printers and
  // exporters and made quick.
  std::string config = ScrapeConfigOfTheDocs();
  ASSERT_FALSE(config.empty()) << "docs/scaling.md lost its scrape-config block";
  // Each replacement must find its text in the documented block. The shorter interval and time-out
  // keep the wait for series short.
  ASSERT_TRUE(ReplaceAll(config, "192.0.2.10, 192.0.2.11, 192.0.2.12", first + ", " + second));
  ASSERT_TRUE(ReplaceAll(config, "127.0.0.1:9640", "127.0.0.1:" + std::to_string(ports[0])));
  ASSERT_TRUE(ReplaceAll(config, "127.0.0.1:9641", "127.0.0.1:" + std::to_string(ports[1])));
  ASSERT_TRUE(ReplaceAll(config, "scrape_interval: 60s", "scrape_interval: 1s"));
  ASSERT_TRUE(ReplaceAll(config, "scrape_timeout: 10s", "scrape_timeout: 1s"));
  std::ofstream(scratch + "/prometheus.yml") << config;

  // This gives Prometheus's web server a free port, and the test reads the query API from it.
  int webPort = FreeTcpPort();
  Child prometheus;
  ASSERT_TRUE(prometheus.Start(kPrometheus,
                               {"--config.file=" + scratch + "/prometheus.yml",
                                "--storage.tsdb.path=" + scratch + "/data",
                                "--web.listen-address=127.0.0.1:" + std::to_string(webPort),
                                "--log.level=warn"},
                               scratch + "/prometheus.out"));
  httplib::Client client("127.0.0.1", webPort);
  client.set_read_timeout(10, 0);

  // Two zam_up series, one per printer, show both printers were scraped through their shards.
  json up = WaitForSeries(client, "zam_up", 2);
  ASSERT_EQ(up.size(), 2u) << prometheus.Output() << "\n"
                           << client.Get("/api/v1/targets")->body;

  // Which shard zamctl itself assigns each printer to.
  RunResult shard0 = Zamctl({"-p", std::to_string(fleet.Port()), "-m", zamtest::SourcePath("models"),
                             "poll", first, second, "--shard", "0/2", "-F", "json", "-o",
                             "ZAM_VENDOR"});
  ASSERT_NE(shard0.code, 1) << shard0.err;
  std::set<std::string> inShard0;
  for (const std::string& line : Lines(shard0.out))
    inShard0.insert(json::parse(line)["host"].get<std::string>());

  std::set<std::string> instances;
  for (const json& series : up) {
    std::string instance = series["metric"]["instance"].get<std::string>();
    instances.insert(instance);
    EXPECT_EQ(series["value"][1], "1") << instance;
    // Under the documented configuration, instance holds the printer address, and zamctl's own
    // target label must match it.
    EXPECT_EQ(series["metric"]["target"], instance) << "zamctl labels the target itself";
    std::string expectedJob = inShard0.count(instance) ? "printers-shard-0" : "printers-shard-1";
    EXPECT_EQ(series["metric"]["job"], expectedJob)
        << instance << ": Prometheus' hashmod and zamctl poll --shard disagree";
  }
  EXPECT_EQ(instances, (std::set<std::string>{first, second}));

  // Both objects of the documented scrape were asked of both printers.
  json results = WaitForSeries(client, "zam_object_result_code", 4);
  std::set<std::pair<std::string, std::string>> asked;
  for (const json& series : results)
    asked.insert({series["metric"]["instance"].get<std::string>(),
                  series["metric"]["object"].get<std::string>()});
  for (const std::string& host : {first, second})
    for (const char* object : {"PRINTER_STATUS", "PRINTER_PAGE_COUNT"})
      EXPECT_EQ(asked.count({host, object}), 1u) << host << " " << object;

  prometheus.Stop();
  EXPECT_EQ(serve[0].Stop(), 0);
  EXPECT_EQ(serve[1].Stop(), 0);
}

// A bcrypt hash of "U*U" (a test vector of crypt_blowfish).
const char* const kHash = "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";

TEST(ZamctlPrometheus, ScrapesAnInstanceWithTlsAndBasicAuthentication) {
  ASSERT_TRUE(std::ifstream(kPrometheus).good())
      << kPrometheus << " is missing: scripts/test installs Debian's prometheus";
  Fleet fleet;
  std::string first = fleet.AddFile(zamtest::SourcePath("sim/fleet/lumatek_lp_2400.snmprec"));
  std::string second = fleet.AddFile(zamtest::SourcePath("sim/fleet/corvale_ink_cx5.snmprec"));
  ASSERT_TRUE(fleet.Start());
  std::string scratch = zamtest::ScratchDir("zamctl-prometheus-tls");

  // A certificate for 127.0.0.1, made here; Prometheus trusts it as its own
  // authority.
  std::string crt = scratch + "/serve.crt", key = scratch + "/serve.key";
  RunResult made = zamctl_test::Run("/usr/bin/openssl",
                       {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", crt,
                        "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                        "subjectAltName=IP:127.0.0.1"},
                       60000);
  ASSERT_EQ(made.code, 0) << made.err;
  // The certificate and key files are named without a directory and sit beside web.yml. The single
  // user prometheus is checked against kHash.
  std::ofstream(scratch + "/web.yml") << "tls_server_config:\n  cert_file: serve.crt\n"
                                         "  key_file: serve.key\nbasic_auth_users:\n  prometheus: "
                                      << kHash << "\n";
  // The password file holds the plain text that kHash was made from, for Prometheus to send.
  std::ofstream(scratch + "/password") << "U*U";
  Child serve;
  ASSERT_TRUE(serve.Start(ZamctlPath(),
                          {"-p", std::to_string(fleet.Port()), "-m", zamtest::SourcePath("models"),
                           "-t", "0.5", "-r", "1", "serve", "--listen", "127.0.0.1:0", "--allow",
                           first + "," + second, "--web-config", scratch + "/web.yml"},
                          scratch + "/serve.out"));
  std::string out = serve.WaitFor("/metrics", 30000);
  size_t at = out.find("https://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << serve.Output();
  int port = std::stoi(out.substr(at + 18));

  std::string config = ScrapeConfigOfTheDocs("secured-scrape-config");
  ASSERT_FALSE(config.empty()) << "docs/scaling.md lost its secured-scrape-config block";
  ASSERT_TRUE(ReplaceAll(config, "192.0.2.10, 192.0.2.11", first + ", " + second));
  ASSERT_TRUE(ReplaceAll(config, "192.0.2.5:9640", "127.0.0.1:" + std::to_string(port)));
  ASSERT_TRUE(ReplaceAll(config, "/etc/prometheus/zamctl-ca.crt", crt));
  ASSERT_TRUE(ReplaceAll(config, "/etc/prometheus/zamctl.password", scratch + "/password"));
  ASSERT_TRUE(ReplaceAll(config, "scrape_interval: 60s", "scrape_interval: 1s"));
  ASSERT_TRUE(ReplaceAll(config, "scrape_timeout: 10s", "scrape_timeout: 1s"));
  // A second job like it without the credentials.
  size_t job = config.find("  - job_name: printers-secured");
  ASSERT_NE(job, std::string::npos);
  std::string anonymous = config.substr(job);
  ASSERT_TRUE(ReplaceAll(anonymous, "printers-secured", "printers-anonymous"));
  size_t auth = anonymous.find("    basic_auth:\n");
  ASSERT_NE(auth, std::string::npos);
  size_t authEnd = anonymous.find("    static_configs:", auth);
  anonymous.erase(auth, authEnd - auth);
  config += anonymous;
  std::ofstream(scratch + "/prometheus.yml") << config;

  int webPort = FreeTcpPort();
  Child prometheus;
  ASSERT_TRUE(prometheus.Start(kPrometheus,
                               {"--config.file=" + scratch + "/prometheus.yml",
                                "--storage.tsdb.path=" + scratch + "/data",
                                "--web.listen-address=127.0.0.1:" + std::to_string(webPort),
                                "--log.level=warn"},
                               scratch + "/prometheus.out"));
  httplib::Client client("127.0.0.1", webPort);
  client.set_read_timeout(10, 0);
  json up = WaitForSeries(client, "zam_up", 2);
  ASSERT_EQ(up.size(), 2u) << prometheus.Output() << "\n" << client.Get("/api/v1/targets")->body;
  std::set<std::string> instances;
  for (const json& series : up) {
    instances.insert(series["metric"]["instance"].get<std::string>());
    EXPECT_EQ(series["value"][1], "1") << series.dump();
    // Only the secured job yields zam_up, because every anonymous scrape is refused before any
    // metrics are read.
    EXPECT_EQ(series["metric"]["job"], "printers-secured");
  }
  EXPECT_EQ(instances, (std::set<std::string>{first, second}));
  json pages = WaitForSeries(client, "zam_printer_page_count", 2);
  EXPECT_EQ(pages.size(), 2u) << pages.dump();

  // The job without credentials got 401 from each scrape, and no series.
  json anonymousUp = WaitForSeries(client, "up{job=\"printers-anonymous\"}", 2);
  ASSERT_EQ(anonymousUp.size(), 2u) << anonymousUp.dump();
  for (const json& series : anonymousUp) EXPECT_EQ(series["value"][1], "0") << series.dump();
  auto targets = client.Get("/api/v1/targets");
  ASSERT_TRUE(targets);
  json active = json::parse(targets->body, nullptr, false)["data"]["activeTargets"];
  size_t refused = 0;
  // A target counts as refused when its last scrape error mentions 401.
  for (const json& t : active)
    if (t["labels"]["job"] == "printers-anonymous" &&
        t["lastError"].get<std::string>().find("401") != std::string::npos)
      ++refused;
  EXPECT_EQ(refused, 2u) << targets->body;
  EXPECT_EQ(Query(client, "zam_up{job=\"printers-anonymous\"}")["data"]["result"].size(), 0u);
  prometheus.Stop();
  EXPECT_EQ(serve.Stop(), 0);
  // The password text must never appear in serve's log.
  EXPECT_EQ(serve.Output().find("U*U"), std::string::npos);
}

}  // namespace
}  // namespace zamctl_test
