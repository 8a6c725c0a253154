// zamctl serve as an office network meets it: targets outside what it was
// told get 403 and the device hears nothing, HTTPS with a certificate made
// here and checked by the client, basic authentication, quick refusals past
// the limits, a flood of slow connections that does not starve a scrape,
// and community names that appear in no output.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "cli_support.h"
#include "support/paths.h"

namespace zamctl_test {
namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change to the wall clock during a test cannot skew a measured
// duration; the result is in seconds with a fraction, for example 0.25.
double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The metrics say the host answered: its zam_up series is 1.
bool Up(const std::string& metrics, const std::string& host) {
  size_t at = metrics.find("zam_up{target=\"" + host + "\"");
  if (at == std::string::npos) return false;
  size_t end = metrics.find('\n', at);
  return end != std::string::npos && metrics.compare(end - 2, 2, " 1") == 0;
}

// A bcrypt hash of "U*U" (a test vector of crypt_blowfish), as a web
// configuration holds it.
const char* const kHash = "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";

// Each test gets its own scratch folder and a fleet of simulated devices. Tests call Add before
// fleet_.Start, then launch zamctl through Serve or Zamctl with the common options from With.
class ZamctlSecure : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name carries the current test's name, so the files one test writes stay apart
    // from another's.
    scratch_ = zamtest::ScratchDir(
        "zamctl-secure-" +
        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
  }

  // Every device is made from the same recording, and its address is kept in hosts_ in the order
  // it was added. Returns the first address, or an empty string when count is 0.
  std::string Add(int count) {
    std::string first;
    for (int i = 0; i < count; ++i) {
      hosts_.push_back(fleet_.AddFile(zamtest::SourcePath("sim/printer.snmprec")));
      if (i == 0) first = hosts_.back();
    }
    return first;
  }

  // The common options come before the caller's, so a subcommand in args follows them. They are
  // the fleet's port, the models folder (the source tree's unless models is given), -t and -r. An
  // empty models means the default.
  std::vector<std::string> With(std::vector<std::string> args, const std::string& models = "") {
    std::vector<std::string> all = {"-p", std::to_string(fleet_.Port()),
                                    "-m", models.empty() ? zamtest::SourcePath("models") : models,
                                    "-t", "0.5",
                                    "-r", "1"};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }

  // Starts serve; returns its port (0 when it did not start) and its
  // start-up line.
  int Serve(Child& serve, const std::vector<std::string>& args, std::string* line = nullptr,
            const std::string& models = "") {
    // Listening on port 0 lets the system choose a free port, which is then read back from serve's
    // output.
    std::vector<std::string> all = With({"serve", "--listen", "127.0.0.1:0"}, models);
    all.insert(all.end(), args.begin(), args.end());
    // Numbering each output file by serves_ keeps two servers started in one test from writing the
    // same file.
    if (!serve.Start(ZamctlPath(), all, scratch_ + "/serve" + std::to_string(serves_++) + ".out"))
      return 0;
    std::string out = serve.WaitFor("/metrics", 30000);
    // The start-up line carries the listening URL. With https the same search still finds it,
    // because it skips the scheme.
    size_t at = out.find("://127.0.0.1:");
    if (at == std::string::npos) return 0;
    // Takes the text from the last "zamctl serve: listening" before the URL through to the end of
    // what was read.
    if (line) *line = out.substr(out.rfind("zamctl serve: listening", at));
    return std::stoi(out.substr(at + 13));
  }

  // The mode is set after the text is written, with 0600 by default. The secrets tests pass 0644
  // to make zamctl warn.
  std::string File(const std::string& name, const std::string& text, mode_t mode = 0600) {
    std::string path = scratch_ + "/" + name;
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
    return path;
  }

  // The simulated devices that zamctl talks to.
  Fleet fleet_;
  // Device addresses in the order Add created them; tests refer to them by index.
  std::vector<std::string> hosts_;
  std::string scratch_;
  // Counts the servers started in this test, to name their output files.
  int serves_ = 0;
};

TEST_F(ZamctlSecure, OnlyAllowedTargetsAreScrapedAndOthersHearNothing) {
  // Four devices. The first is named in the targets file and the second is allowed only by a /32
  // entry. The third and fourth are in neither list, one of them asked for with a harmless object.
  std::string named = Add(4);
  ASSERT_TRUE(fleet_.Start());
  const std::string& inRange = hosts_[1];
  const std::string& outside = hosts_[2];
  const std::string& unlisted = hosts_[3];
  std::string targets = File("targets.txt", "# the printers\n" + named + "\n");

  Child serve;
  std::string line;
  // The -o option keeps the objects read small; the query strings ask for other objects per case.
  int port =
      Serve(serve, {"--targets", targets, "--allow", inRange + "/32", "-o", "ZAM_VENDOR"}, &line);
  ASSERT_GT(port, 0) << serve.Output();
  // The start-up line shows the /32 entry as a bare address, followed by the count of hosts taken
  // from the targets file.
  EXPECT_NE(line.find("targets: " + inRange + " and 1 hosts of " + targets), std::string::npos)
      << line;
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30, 0);
  struct Case {
    std::string path;
    int status;
    const char* body;
  } cases[] = {
      {"/metrics?target=" + named, 200, "zam_up{"},
      {"/metrics?target=" + inRange, 200, "zam_up{"},
      {"/metrics?target=" + outside, 403, "is not allowed"},
      {"/metrics?target=" + unlisted + "&objects=ZAM_VENDOR", 403, "is not allowed"},
      {"/metrics?target=" + named + "&objects=ZAM_GETCOMMUNITYNAME", 403, "holds a secret"},
      {"/metrics?target=" + named + "&objects=zam_setcommunityname", 403, "holds a secret"},
  };
  // Each case checks the status and a fragment of the body. The last two cases show that an object
  // holding a community name is refused whatever the case of its name.
  for (const Case& c : cases) {
    auto res = client.Get(c.path.c_str());
    ASSERT_TRUE(res) << c.path;
    EXPECT_EQ(res->status, c.status) << c.path << "\n" << res->body;
    EXPECT_NE(res->body.find(c.body), std::string::npos) << c.path << "\n" << res->body;
  }
  // Nothing changes a device over HTTP.
  unsigned long before = fleet_.Requests(named);
  for (const char* method : {"POST", "PUT", "DELETE", "PATCH"}) {
    httplib::Request req;
    req.method = method;
    req.path = "/metrics?target=" + named;
    req.body = "ZAM_DISPLAY_NAME=owned";
    req.set_header("Content-Type", "text/plain");
    auto res = client.send(req);
    ASSERT_TRUE(res) << method;
    // A write attempt must be refused by method before any device is asked; the check after the
    // loop proves the device heard nothing.
    EXPECT_EQ(res->status, 405) << method << "\n" << res->body;
  }
  EXPECT_EQ(fleet_.Requests(named), before) << "a refused method asked the device";
  // Counts of zero prove a refusal happens before any packet reaches the device, not merely that
  // the answer was withheld.
  EXPECT_EQ(fleet_.Requests(outside), 0u) << "a target outside the list was asked";
  EXPECT_EQ(fleet_.Requests(unlisted), 0u) << "a target outside the list was asked";
  EXPECT_GT(fleet_.Requests(inRange), 0u);
  EXPECT_EQ(serve.Stop(), 0);

  // With no list at all, nothing is allowed, and serve says so.
  Child closed;
  // Neither --targets nor --allow is given.
  port = Serve(closed, {}, &line);
  ASSERT_GT(port, 0) << closed.Output();
  EXPECT_NE(line.find("targets: none"), std::string::npos) << line;
  httplib::Client other("127.0.0.1", port);
  other.set_read_timeout(30, 0);
  before = fleet_.Requests(named);
  auto res = other.Get(("/metrics?target=" + named).c_str());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  EXPECT_EQ(fleet_.Requests(named), before);
  EXPECT_EQ(closed.Stop(), 0);
  // The warning appears only in the output, so it is checked after Stop.
  EXPECT_NE(closed.Output().find("warning: no target is allowed"), std::string::npos)
      << closed.Output();

  // Bad lists stop serve before it listens.
  struct Bad {
    std::vector<std::string> args;
    const char* err;
  } bad[] = {
      {{"--allow", "10.1.0.0/8"}, "host bits set"},
      {{"--allow", "printers.example"}, "not an IPv4 address"},
      {{"--allow-file", scratch_ + "/none.txt"}, "cannot read allow-list file"},
      {{"--targets", File("bad-targets.txt", "printer.example\n")}, "bad-targets.txt:1"},
      {{"--web-config", File("bad-web.yml", "basic_auth_users:\n  alice: hunter2\n")},
       "not a bcrypt hash"},
  };
  // Each bad option makes serve exit with code 1 before it listens. The run is synchronous through
  // Zamctl, so no port is needed.
  for (const Bad& b : bad) {
    std::vector<std::string> args = With({"serve", "--listen", "127.0.0.1:0"});
    args.insert(args.end(), b.args.begin(), b.args.end());
    RunResult r = Zamctl(args, 30000);
    // b.args[1] is the value of the option, which identifies the failing case.
    EXPECT_EQ(r.code, 1) << b.args[1];
    EXPECT_NE(r.err.find(b.err), std::string::npos) << r.err;
    // The web configuration case holds a plain-text password, and the message must not echo it.
    EXPECT_EQ(r.err.find("hunter2"), std::string::npos) << r.err;
  }
}

// The threads of a process, by id.
std::set<std::string> Threads(pid_t pid) {
  // Each entry under /proc/<pid>/task is named after one thread id of the process. Passing an
  // error_code makes a vanished process give an empty set instead of throwing.
  std::set<std::string> ids;
  std::error_code ec;
  for (const auto& e :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec))
    ids.insert(e.path().filename().string());
  return ids;
}

// Scrapes run on threads that serve keeps: back-to-back scrapes of a
// long-running server start no thread each (every thread start costs time,
// and the C library keeps memory per thread it has seen).
TEST_F(ZamctlSecure, ScrapesReuseTheirThreads) {
  std::string host = Add(1);
  ASSERT_TRUE(fleet_.Start());
  Child serve;
  int port = Serve(serve, {"--allow", host, "--threads", "2", "-o", "ZAM_VENDOR"});
  ASSERT_GT(port, 0) << serve.Output();
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(30, 0);
  auto scrape = [&] {
    auto res = client.Get(("/metrics?target=" + host).c_str());
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    ASSERT_TRUE(Up(res->body, host)) << res->body;
  };
  // Warm-up scrapes, so threads that serve starts on first use already exist when the snapshot is
  // taken.
  for (int i = 0; i < 3; ++i) scrape();
  std::set<std::string> warm = Threads(serve.Pid());
  ASSERT_FALSE(warm.empty());
  for (int i = 0; i < 20; ++i) scrape();
  std::set<std::string> after = Threads(serve.Pid());
  std::vector<std::string> started;
  // set_difference needs sorted ranges, which std::set provides. Threads that exited in between do
  // not count; only ids absent from the warm snapshot do.
  std::set_difference(after.begin(), after.end(), warm.begin(), warm.end(),
                      std::back_inserter(started));
  EXPECT_TRUE(started.empty()) << started.size() << " threads started for 20 scrapes";
  EXPECT_EQ(serve.Stop(), 0);
}

TEST_F(ZamctlSecure, HttpsWithACertificateMadeHereAndBasicAuthentication) {
  std::string host = Add(1);
  ASSERT_TRUE(fleet_.Start());
  // Both files sit in the scratch folder next to web.yml, which names them by relative path.
  std::string crt = scratch_ + "/serve.crt", key = scratch_ + "/serve.key";
  RunResult made = zamctl_test::Run(
      "/usr/bin/openssl",
      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", crt, "-days", "2",
       "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
      60000);
  ASSERT_EQ(made.code, 0) << made.err;
  // Relative paths are taken from the configuration's folder.
  std::string web = File("web.yml",
                         "tls_server_config:\n  cert_file: serve.crt\n  key_file: serve.key\n"
                         "basic_auth_users:\n  prometheus: " +
                             std::string(kHash) + "\n");
  Child serve;
  std::string line;
  int port = Serve(serve, {"--allow", host, "--web-config", web, "-o", "ZAM_VENDOR"}, &line);
  ASSERT_GT(port, 0) << serve.Output();
  EXPECT_NE(line.find("https://127.0.0.1:"), std::string::npos) << line;
  EXPECT_NE(line.find("basic authentication, 1 user"), std::string::npos) << line;

  // A new client per case, so credentials or a connection from one case never carry into the next.
  auto client = [&] {
    auto c = std::make_unique<httplib::SSLClient>("127.0.0.1", port);
    c->set_ca_cert_path(crt.c_str());
    c->enable_server_certificate_verification(true);
    c->set_read_timeout(30, 0);
    return c;
  };
  std::string path = "/metrics?target=" + host;
  struct Case {
    const char* user;  // null: no credentials
    const char* password;
    std::string path;
    int status;
  } cases[] = {
      {"prometheus", "U*U", path, 200},
      {"prometheus", "U*U", path, 200},  // again, from the remembered digest
      {"prometheus", "U*U*", path, 401},
      {"prometheus", "", path, 401},
      {"Prometheus", "U*U", path, 401},
      {"grafana", "U*U", path, 401},
      {nullptr, nullptr, path, 401},
      {nullptr, nullptr, "/", 401},
      {nullptr, nullptr, "/healthz", 200},
  };
  for (const Case& c : cases) {
    auto cli = client();
    if (c.user) cli->set_basic_auth(c.user, c.password);
    auto res = cli->Get(c.path.c_str());
    ASSERT_TRUE(res) << (c.user ? c.user : "-") << " " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, c.status)
        << (c.user ? c.user : "-") << ":" << (c.password ? c.password : "") << " " << c.path << "\n"
        << res->body;
    if (c.status == 401) {
      // Every refusal carries a Basic challenge and no metrics.
      EXPECT_NE(res->get_header_value("WWW-Authenticate").find("Basic"), std::string::npos);
      EXPECT_EQ(res->body.find("zam_up"), std::string::npos);
    }
    if (c.status == 200 && c.path == path) {
      EXPECT_TRUE(Up(res->body, host)) << res->body;
    }
  }
  // A client that does not trust the certificate gets nothing, and so does
  // one that speaks plain HTTP.
  httplib::SSLClient untrusting("127.0.0.1", port);
  untrusting.enable_server_certificate_verification(true);
  // The CA file does not exist, so the server's certificate cannot be verified and Get returns no
  // result.
  untrusting.set_ca_cert_path((scratch_ + "/no-such-ca.crt").c_str());
  untrusting.set_basic_auth("prometheus", "U*U");
  EXPECT_FALSE(untrusting.Get(path.c_str()));
  httplib::Client plain("127.0.0.1", port);
  plain.set_read_timeout(5, 0);
  plain.set_basic_auth("prometheus", "U*U");
  auto res = plain.Get(path.c_str());
  // Plain HTTP to the HTTPS port may fail outright or get an error status; either is accepted, and
  // only a 200 fails.
  EXPECT_TRUE(!res || res->status != 200);
  // The password is in no output.
  EXPECT_EQ(serve.Stop(), 0);
  // Checked after Stop, so the whole output of the server is present.
  EXPECT_EQ(serve.Output().find("U*U"), std::string::npos) << serve.Output();

  // A key that does not belong to the certificate stops serve at once.
  std::string otherKey = scratch_ + "/other.key";
  // A freshly generated key, which cannot match the certificate made above.
  ASSERT_EQ(zamctl_test::Run("/usr/bin/openssl", {"genpkey", "-algorithm", "RSA", "-out", otherKey},
                             60000)
                .code,
            0);
  std::string mismatched = File("mismatched.yml",
                                "tls_server_config:\n  cert_file: serve.crt\n"
                                "  key_file: other.key\n");
  RunResult r = Zamctl(
      With({"serve", "--listen", "127.0.0.1:0", "--allow", host, "--web-config", mismatched}),
      30000);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("cannot serve HTTPS"), std::string::npos) << r.err;
}

// A copy of the sample tree with an object that takes seconds to read.
std::string TreeWithASlowObject(const std::string& scratch) {
  std::string root = scratch + "/models";
  // Removed first, because copying onto existing files fails without an overwrite option when a
  // test runs again in the same scratch folder.
  std::filesystem::remove_all(root);
  std::filesystem::copy(zamtest::SourcePath("models"), root,
                        std::filesystem::copy_options::recursive);
  std::string generic = ReadFile(root + "/generic/generic.zam");
  size_t at = generic.find("[objects]\n");
  if (at == std::string::npos) return "";
  // at + 10 is just past the 10 characters of "[objects]\n", so the new object becomes the
  // section's first line.
  generic.insert(at + 10, "ZAM_TEST_SLOW=Delay(3000)\n");
  std::ofstream(root + "/generic/generic.zam") << generic;
  return root;
}

TEST_F(ZamctlSecure, RequestsPastTheLimitsAreRefusedAtOnce) {
  Add(5);
  ASSERT_TRUE(fleet_.Start());
  std::string root = TreeWithASlowObject(scratch_);
  ASSERT_FALSE(root.empty());
  Child serve;
  // At most 2 requests per target and 3 scrapes at once. The scrape timeout of 8 seconds is longer
  // than the slow object takes, so the slow scrapes finish with 200.
  int port = Serve(serve,
                   {"--allow", "127.0.0.0/8", "--max-per-target", "2", "--max-inflight", "3",
                    "--scrape-timeout", "8", "-o", "ZAM_TEST_SLOW"},
                   nullptr, root);
  ASSERT_GT(port, 0) << serve.Output();
  // Returns -1 when no response came at all, and optionally the seconds the request took.
  auto get = [port](const std::string& target, double* seconds) {
    httplib::Client c("127.0.0.1", port);
    c.set_read_timeout(30, 0);
    auto start = Clock::now();
    auto res = c.Get(("/metrics?target=" + target).c_str());
    if (seconds) *seconds = Since(start);
    return res ? res->status : -1;
  };
  // Two slow scrapes of the first host (one joined to the other) and one of
  // the second and third: three scrapes in progress, two requests for the
  // first host.
  std::vector<std::thread> slow;
  std::atomic<int> slowOk{0};
  // The 150 ms gaps make the requests arrive in this order. The 500 ms wait after the loop lets
  // all four be in progress before the cases run.
  for (size_t i : {0u, 0u, 1u, 2u}) {
    // i is captured by value and the rest by reference. slowOk is atomic because four threads
    // increment it.
    slow.emplace_back([&, i] {
      if (get(hosts_[i], nullptr) == 200) ++slowOk;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  struct Case {
    size_t host;
    int status;
  } cases[] = {
      {0, 429},  // a third request for the first host
      {3, 503},  // a fourth scrape
      {4, 503},
  };
  for (const Case& c : cases) {
    double seconds = 0;
    EXPECT_EQ(get(hosts_[c.host], &seconds), c.status) << hosts_[c.host];
    // One second is well below the seconds the slow object takes, so passing shows the refusal did
    // not wait for a slot.
    EXPECT_LT(seconds, 1.0) << "refused at once, not after the scrapes in progress";
  }
  for (auto& t : slow) t.join();
  EXPECT_EQ(slowOk.load(), 4) << "the scrapes in progress end well";
  // Once they have ended, the same requests are served.
  double seconds = 0;
  EXPECT_EQ(get(hosts_[0], &seconds), 200);
  // A longer wait than the default, since scrapes of the slow object may still be ending.
  EXPECT_EQ(serve.Stop(15000), 0);
}

// Connections that send a request a byte at a time, never finishing it, and
// connections that send nothing at all.
class SlowFlood {
 public:
  // The first slow sockets send bytes and the remaining silent ones send nothing. Every socket is
  // non-blocking, so connect returns at once without waiting for the handshake.
  SlowFlood(int port, int slow, int silent) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < slow + silent; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
      ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      (i < slow ? slow_ : silent_).push_back(fd);
    }
    // Every 200 ms each slow socket gets one byte. The 20 characters of "GET /metrics?target="
    // come first, which takes 4 seconds, then '1' forever, so no request line is ever completed.
    thread_ = std::thread([this] {
      const std::string start = "GET /metrics?target=";
      for (size_t k = 0; !stop_; ++k) {
        for (int fd : slow_) {
          // MSG_NOSIGNAL turns a send on a connection that serve closed into an ignored error
          // instead of a SIGPIPE that would end the test.
          char c = k < start.size() ? start[k] : '1';
          (void)!::send(fd, &c, 1, MSG_NOSIGNAL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    });
  }
  ~SlowFlood() {
    // The thread is joined before any socket is closed, so it never sends on a closed descriptor.
    stop_ = true;
    thread_.join();
    for (int fd : slow_) ::close(fd);
    for (int fd : silent_) ::close(fd);
  }

 private:
  std::vector<int> slow_, silent_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(ZamctlSecure, SlowConnectionFloodDoesNotStarveAScrape) {
  std::string host = Add(1);
  ASSERT_TRUE(fleet_.Start());
  Child serve;
  // At most 100 connections, 4 threads, and 20 seconds for a request.
  int port = Serve(serve, {"--allow", host, "--threads", "4", "--max-connections", "100",
                           "--request-timeout", "20", "-o", "ZAM_VENDOR"});
  ASSERT_GT(port, 0) << serve.Output();
  // Forty times as many connections as serve has threads, more than it
  // keeps, each alive far longer than a scrape takes; and more of them
  // before each scrape.
  std::vector<std::unique_ptr<SlowFlood>> floods;
  // 120 slow plus 40 silent is 160 connections, 40 per thread and more than the 100 that serve
  // keeps.
  floods.push_back(std::make_unique<SlowFlood>(port, 120, 40));
  // Gives the flood time to connect and start sending before the first scrape.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // A client that keeps its connection gets every answer on it.
  httplib::Client kept("127.0.0.1", port);
  kept.set_keep_alive(true);
  kept.set_read_timeout(20, 0);
  for (int i = 0; i < 3; ++i) {
    auto res = kept.Get(("/metrics?target=" + host).c_str());
    ASSERT_TRUE(res) << "request " << i << " on a kept connection";
    EXPECT_TRUE(Up(res->body, host)) << res->body;
  }
  // Each round opens 40 more connections, 30 slow and 10 silent, right before a fresh client
  // scrapes. The floods vector keeps every connection open until the test ends.
  for (int i = 0; i < 5; ++i) {
    floods.push_back(std::make_unique<SlowFlood>(port, 30, 10));
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(20, 0);
    c.set_read_timeout(20, 0);
    auto start = Clock::now();
    auto res = c.Get(("/metrics?target=" + host).c_str());
    double seconds = Since(start);
    ASSERT_TRUE(res) << "scrape " << i << ": " << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200) << res->body;
    EXPECT_TRUE(Up(res->body, host)) << res->body;
    // Three seconds is far less than the 20-second request timeout the slow connections would hold
    // a thread for.
    EXPECT_LT(seconds, 3.0) << "scrape " << i << " waited behind the slow connections";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  EXPECT_EQ(serve.Stop(15000), 0);
}

TEST_F(ZamctlSecure, CommunityNamesAppearInNoOutput) {
  const std::string secret = "Zq7-office-printers-ro";
  // The devices answer only to this community name.
  fleet_.SetCommunity(secret);
  std::string host = Add(1);
  ASSERT_TRUE(fleet_.Start());
  // The read and write names are both the secret, so a leak of either shows up.
  std::string secrets =
      File("secrets", "# read-only community of the office printers\ncommunity=" + secret +
                          "\nwrite-community=" + secret + "\n");
  // Mode 0644 lets others read the file, which brings the "chmod 600" warning.
  std::string shared = File("shared-secrets", "community=" + secret + "\n", 0644);
  std::vector<std::string> outputs;
  struct Case {
    std::vector<std::string> args;
    int code;
    const char* err;  // part of standard error
  } cases[] = {
      // Without the name the device stays silent: the name is what makes it answer.
      {{"get", host, "ZAM_VENDOR"}, 3, "did not answer"},
      {{"--secrets", secrets, "get", host, "ZAM_VENDOR"}, 0, ""},
      {{"--secrets", secrets, "-F", "json", "get", host, "ZAM_VENDOR", "ZAM_GETCOMMUNITYNAME"},
       0,
       ""},
      {{"--secrets", secrets, "poll", host, "-o", "ZAM_VENDOR,ZAM_GETCOMMUNITYNAME"}, 0, ""},
      {{"--secrets", secrets, "poll", host, "-F", "json", "-o",
        "ZAM_GETCOMMUNITYNAME,ZAM_SETCOMMUNITYNAME"},
       0,
       ""},
      {{"--secrets", secrets, "poll", host, "-F", "csv", "-o", "ZAM_GETCOMMUNITYNAME,NO_SUCH"},
       2,
       "1 partly"},
      {{"--secrets", shared, "get", host, "ZAM_VENDOR"}, 0, "chmod 600"},
      {{"--secrets", scratch_ + "/none", "get", host, "ZAM_VENDOR"}, 1, "cannot read secrets file"},
  };
  for (const Case& c : cases) {
    RunResult r = Zamctl(With(c.args), 60000);
    EXPECT_EQ(r.code, c.code) << c.args[0] << " " << c.args[1] << "\n" << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // Standard output and error are kept together, so the final loop searches both.
    outputs.push_back(r.out + r.err);
  }
  // The stored community reads back hidden.
  EXPECT_NE(outputs[2].find("\"***\""), std::string::npos) << outputs[2];

  // From the environment.
  ::setenv("ZAMCTL_COMMUNITY", secret.c_str(), 1);
  RunResult env =
      Zamctl(With({"-F", "csv", "get", host, "ZAM_VENDOR", "ZAM_GETCOMMUNITYNAME"}), 60000);
  ::unsetenv("ZAMCTL_COMMUNITY");
  EXPECT_EQ(env.code, 0) << env.err;
  outputs.push_back(env.out + env.err);

  // And through serve: the metrics, the messages and the log.
  Child serving;
  std::vector<std::string> args = With({"--secrets", secrets, "serve", "--listen", "127.0.0.1:0",
                                        "--allow", host, "-o", "ZAM_VENDOR"});
  ASSERT_TRUE(serving.Start(ZamctlPath(), args, scratch_ + "/serving.out"));
  std::string out = serving.WaitFor("/metrics", 30000);
  size_t at = out.find("://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << out;
  httplib::Client client("127.0.0.1", std::stoi(out.substr(at + 13)));
  client.set_read_timeout(30, 0);
  // The second query asks for an object that holds a secret. Its body is kept too, so the refusal
  // message is also searched for the name.
  for (const std::string& query :
       {"target=" + host, "target=" + host + "&objects=ZAM_GETCOMMUNITYNAME"}) {
    auto res = client.Get(("/metrics?" + query).c_str());
    ASSERT_TRUE(res) << query;
    outputs.push_back(res->body);
  }
  // outputs.size() - 2 is the body of the first, plain scrape.
  EXPECT_TRUE(Up(outputs[outputs.size() - 2], host)) << outputs[outputs.size() - 2];
  EXPECT_EQ(serving.Stop(), 0);
  // Serve's full output, taken after Stop.
  outputs.push_back(serving.Output());
  // Every command's output, both scrape bodies and the server log must lack the name.
  for (size_t i = 0; i < outputs.size(); ++i)
    EXPECT_EQ(outputs[i].find(secret), std::string::npos) << "output " << i << ":\n" << outputs[i];
}

}  // namespace
}  // namespace zamctl_test
