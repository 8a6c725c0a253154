// A fleet poll: 1,000 simulated printers (every tenth never answers), five
// objects each, time-out 1 s and 1 retry, 64 workers:
//   zamctl  `zamctl poll -j 64` over a hosts file, JSON lines to /dev/null
//   floor   a minimal client: a GET encoded once, sent on a bare UDP socket by
//           64 threads, each device getting as many requests as zamctl sent
//           it (counted by the simulator), with the same time-out and retry
// The closing line gives zamctl's wall time as a ratio to the floor's and the
// peak memory (maximum resident set) of the zamctl process. Nothing passes or
// fails on time.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/snmp_sim.h"

namespace {

constexpr int kDevices = 1000;
constexpr int kWorkers = 64;
constexpr int kTimeoutMs = 1000;
constexpr int kRetries = 1;
const char* const kObjects =
    "PRINTER_STATUS,PRINTER_PAGE_COUNT,PRINTER_MARKER_LEVELS,PRINTER_SERIAL_NUMBER,ZAM_DISPLAY_NAME";

zam::snmp::CSnmpSimulator* g_sim = nullptr;
std::vector<uint32_t> g_addresses;
std::vector<bool> g_answers;
int g_port = 0;
std::string g_hostsFile;
// Requests zamctl sent to each device (answered and dropped alike).
std::vector<uint64_t> g_requests;
double g_zamctlSeconds = 0, g_floorSeconds = 0;
long g_zamctlPeakKb = 0;

// SNMPv1 GET of sysUpTime.0, community "public", request id 1.
const unsigned char kGet[] = {0x30, 0x26, 0x02, 0x01, 0x00, 0x04, 0x06, 'p',  'u',  'b',
                              'l',  'i',  'c',  0xa0, 0x19, 0x02, 0x01, 0x01, 0x02, 0x01,
                              0x00, 0x02, 0x01, 0x00, 0x30, 0x0e, 0x30, 0x0c, 0x06, 0x08,
                              0x2b, 0x06, 0x01, 0x02, 0x01, 0x01, 0x03, 0x00, 0x05, 0x00};

void BM_ZamctlPoll(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<uint64_t> before(kDevices);
    for (int i = 0; i < kDevices; ++i) before[i] = g_sim->Requests(i);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(ZAMCTL_PATH, ZAMCTL_PATH, "-p", std::to_string(g_port).c_str(), "-m",
              ZAM_SOURCE_DIR "/models", "-t", "1", "-r", "1", "poll", "-f", g_hostsFile.c_str(),
              "-o", kObjects, "-j", "64", "-F", "json", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    struct rusage usage;
    ::wait4(pid, &status, 0, &usage);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 2) {
      state.SkipWithError("zamctl poll did not end with 2 (some devices do not answer)");
      return;
    }
    g_zamctlSeconds = seconds;
    g_zamctlPeakKb = usage.ru_maxrss;
    g_requests.assign(kDevices, 0);
    for (int i = 0; i < kDevices; ++i) g_requests[i] = g_sim->Requests(i) - before[i];
  }
  state.counters["peak_rss_MB"] = static_cast<double>(g_zamctlPeakKb) / 1024.0;
}

// One request with its retries: true when answered.
bool Exchange(int fd, const sockaddr_in& to) {
  unsigned char buffer[2048];
  for (int attempt = 0; attempt <= kRetries; ++attempt) {
    ::sendto(fd, kGet, sizeof kGet, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTimeoutMs);
    for (;;) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      end - std::chrono::steady_clock::now())
                                      .count());
      if (left <= 0) break;
      struct pollfd p = {fd, POLLIN, 0};
      if (::poll(&p, 1, left) > 0 && ::recv(fd, buffer, sizeof buffer, 0) > 0) return true;
    }
  }
  return false;
}

void BM_UdpFloor(benchmark::State& state) {
  if (g_requests.empty()) {
    state.SkipWithError("the zamctl run gave no request counts");
    return;
  }
  for (auto _ : state) {
    std::atomic<int> next{0};
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
      workers.emplace_back([&] {
        for (int i = next++; i < kDevices; i = next++) {
          int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
          sockaddr_in to{};
          to.sin_family = AF_INET;
          to.sin_port = htons(static_cast<uint16_t>(g_port));
          to.sin_addr.s_addr = htonl(g_addresses[i]);
          ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
          // A device that never answers saw every request once per attempt.
          uint64_t n = g_answers[i] ? g_requests[i] : g_requests[i] / (kRetries + 1);
          for (uint64_t k = 0; k < n; ++k) Exchange(fd, to);
          ::close(fd);
        }
      });
    }
    for (auto& t : workers) t.join();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds);
    g_floorSeconds = seconds;
  }
}

BENCHMARK(BM_ZamctlPoll)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_UdpFloor)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::string recording;
  {
    std::ifstream in(ZAM_SOURCE_DIR "/sim/fleet/lumatek_lp_2400.snmprec");
    recording.assign(std::istreambuf_iterator<char>(in), {});
  }
  zam::snmp::CSnmpSimulator sim;
  g_sim = &sim;
  g_hostsFile = std::string(ZAM_BINARY_DIR) + "/zamctl-fleet-bench-hosts.txt";
  std::ofstream hosts(g_hostsFile);
  for (int i = 0; i < kDevices; ++i) {
    auto device = std::make_unique<zam::snmp::SimDevice>();
    std::string error;
    if (!device->LoadText(recording, &error)) return 1;
    bool answers = i % 10 != 9;
    if (!answers) device->faults.dropEvery = 1;
    uint32_t ip = 0x7F0B0000u + 0x100u * static_cast<uint32_t>(i / 250) + static_cast<uint32_t>(i % 250 + 1);
    int index = sim.AddDevice(std::move(device), ip, static_cast<uint16_t>(g_port));
    if (index < 0) {
      std::fprintf(stderr, "cannot serve device %d\n", i);
      return 1;
    }
    g_port = sim.Port(index);
    g_addresses.push_back(ip);
    g_answers.push_back(answers);
    hosts << (ip >> 24) << "." << ((ip >> 16) & 255) << "." << ((ip >> 8) & 255) << "." << (ip & 255)
          << "\n";
  }
  hosts.close();
  if (!sim.Start()) return 1;
  benchmark::RunSpecifiedBenchmarks();
  uint64_t live = 0, dead = 0;
  for (int i = 0; i < kDevices && !g_requests.empty(); ++i) (g_answers[i] ? live : dead) += g_requests[i];
  std::printf("requests per device: %.1f answered, %.1f unanswered (retries included)\n",
              static_cast<double>(live) / (kDevices * 0.9), static_cast<double>(dead) / (kDevices * 0.1));
  if (g_floorSeconds > 0)
    std::printf("fleet poll of %d devices: zamctl %.2f s, floor %.2f s, ratio %.2f; zamctl peak memory %.1f MB\n",
                kDevices, g_zamctlSeconds, g_floorSeconds, g_zamctlSeconds / g_floorSeconds,
                static_cast<double>(g_zamctlPeakKb) / 1024.0);
  sim.Stop();
  benchmark::Shutdown();
  return 0;
}
