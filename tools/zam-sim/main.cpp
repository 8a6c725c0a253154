// zam-sim: serves recorded devices to SNMP get, get-next, get-bulk and set
// requests.
//
//   zam-sim [options] FILE.snmprec [FILE.snmprec ...]
//   zam-sim --per-address --address 127.0.70.1 --port 0 a.snmprec b.snmprec
//
// Each recording becomes one device. Devices share the address and take
// consecutive ports from --port, or with --per-address share the port and take
// consecutive loopback addresses from --address (127.0.0.1, 127.0.0.2, ...).
// With --card each device also serves the print-server card protocol
// (docs/card-channel.md) over TCP on its address: the configuration service
// on --card-port and the diagnostics service on --diag-port (the library's
// default ports unless given; 0 picks free ports).
// Runs until SIGINT or SIGTERM; prints one line per device (and per card) on
// start-up. SIGUSR1 switches the SNMP fault options off, and the next one on
// again, so that a long run can see an agent go bad and recover without a
// restart.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/card_sim.h"
#include "testsupport/snmp_sim.h"

using namespace zam::snmp;

namespace {

void Usage() {
  std::fprintf(stderr,
               "usage: zam-sim [options] FILE.snmprec...\n"
               "  --address A        IPv4 address to serve on (default 127.0.0.1)\n"
               "  --port N           UDP port (default 1161; 0 picks a free port)\n"
               "  --per-address      one loopback address per device, same port\n"
               "  --read NAME        read community (default public)\n"
               "  --write NAME       write community (default private)\n"
               "  --max-message N    largest message sent, 484..65507 (default 65507)\n"
               "  --drop-every N     drop every N-th request\n"
               "  --delay MS         answer MS milliseconds late\n"
               "  --error-status N   answer every request with error status N\n"
               "  --malformed-first  send a cut-short copy of each answer first\n"
               "  --stray-first      send each answer from another port first\n"
               "  --wrong-id-first   send each answer with another request id first\n"
               "  --duplicate        send each answer twice\n"
               "  --reorder          send the answer before each answer again first\n"
               "  --stray-only       send each answer from another port only\n"
               "  --flip-byte N      invert byte N of each answer\n"
               "  --pid-file FILE    write the process id to FILE\n"
               "  --card             also serve the card protocol on each device's address\n"
               "  --card-port N      TCP port of the card's configuration service (default 9170)\n"
               "  --diag-port N      TCP port of the card's diagnostics service (default 9171)\n"
               "  --card-silent      the card reads requests and never answers\n"
               "  --card-strays N    answer the first N requests for another command (-1: all)\n"
               "  --card-pieces N    send each card reply in N pieces\n"
               "  --card-extra N     append N bytes to each card reply\n"
               "  --card-close       close the connection when a request arrives\n"
               "SIGUSR1 switches the SNMP fault options off, the next one on again.\n");
}

bool ParseAddress(const char* text, uint32_t& ip) {
  unsigned a, b, c, d;
  char tail;
  if (std::sscanf(text, "%3u.%3u.%3u.%3u%c", &a, &b, &c, &d, &tail) != 4) return false;
  if (a > 255 || b > 255 || c > 255 || d > 255) return false;
  ip = (a << 24) | (b << 16) | (c << 8) | d;
  return true;
}

bool ParseInt(const char* text, long lo, long hi, long& out) {
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  if (!*text || *end || v < lo || v > hi) return false;
  out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t ip = 0x7F000001;
  long port = 1161;
  bool perAddress = false;
  std::string read = "public", write = "private", pidFile;
  SimFaults faults;
  long maxMessage = static_cast<long>(kMaxMessage);
  std::vector<std::string> files;
  bool card = false;
  long cardPort = 9170, diagPort = 9171;
  zam::cardsim::CardFaults cardFaults;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char*& v) {
      if (i + 1 >= argc) return false;
      v = argv[++i];
      return true;
    };
    const char* v = nullptr;
    long n = 0;
    bool ok = true;
    if (a == "--address") ok = value(v) && ParseAddress(v, ip);
    else if (a == "--port") ok = value(v) && ParseInt(v, 0, 65535, port);
    else if (a == "--per-address") perAddress = true;
    else if (a == "--read") ok = value(v) && (read = v, true);
    else if (a == "--write") ok = value(v) && (write = v, true);
    else if (a == "--max-message") ok = value(v) && ParseInt(v, 484, static_cast<long>(kMaxMessage), maxMessage);
    else if (a == "--drop-every") ok = value(v) && ParseInt(v, 0, 1 << 30, n) && (faults.dropEvery = static_cast<int>(n), true);
    else if (a == "--delay") ok = value(v) && ParseInt(v, 0, 600000, n) && (faults.delayMs = static_cast<int>(n), true);
    else if (a == "--error-status") ok = value(v) && ParseInt(v, 0, 255, n) && (faults.errorStatus = static_cast<int>(n), true);
    else if (a == "--malformed-first") faults.malformedFirst = true;
    else if (a == "--stray-first") faults.strayFirst = true;
    else if (a == "--wrong-id-first") faults.wrongIdFirst = true;
    else if (a == "--duplicate") faults.duplicate = true;
    else if (a == "--reorder") faults.reorder = true;
    else if (a == "--stray-only") faults.strayOnly = true;
    else if (a == "--flip-byte") ok = value(v) && ParseInt(v, 0, 65506, n) && (faults.flipByte = static_cast<int>(n), true);
    else if (a == "--pid-file") ok = value(v) && (pidFile = v, true);
    else if (a == "--card") card = true;
    else if (a == "--card-port") ok = value(v) && ParseInt(v, 0, 65535, cardPort);
    else if (a == "--diag-port") ok = value(v) && ParseInt(v, 0, 65535, diagPort);
    else if (a == "--card-silent") cardFaults.silent = true;
    else if (a == "--card-strays") ok = value(v) && ParseInt(v, -1, 1 << 30, n) && (cardFaults.strayReplies = static_cast<int>(n), true);
    else if (a == "--card-pieces") ok = value(v) && ParseInt(v, 0, 1000, n) && (cardFaults.pieces = static_cast<int>(n), true);
    else if (a == "--card-extra") ok = value(v) && ParseInt(v, 0, 4096, n) && (cardFaults.extraBytes = static_cast<int>(n), true);
    else if (a == "--card-close") cardFaults.closeOnRequest = true;
    else if (a == "--help" || a == "-h") { Usage(); return 0; }
    else if (!a.empty() && a[0] == '-') ok = false;
    else files.push_back(a);
    if (!ok) {
      std::fprintf(stderr, "zam-sim: bad option %s\n", a.c_str());
      Usage();
      return 2;
    }
  }
  if (files.empty()) {
    Usage();
    return 2;
  }

  CSnmpSimulator sim;
  zam::cardsim::CCardSimulator cards;
  for (size_t i = 0; i < files.size(); ++i) {
    auto device = std::make_unique<SimDevice>();
    std::string error;
    if (!device->LoadFile(files[i], &error)) {
      std::fprintf(stderr, "zam-sim: %s: %s\n", files[i].c_str(), error.c_str());
      return 1;
    }
    device->readCommunity = read;
    device->writeCommunity = write;
    device->faults = faults;
    device->maxMessage = static_cast<size_t>(maxMessage);
    uint32_t devIp = perAddress ? ip + static_cast<uint32_t>(i) : ip;
    // With --per-address every device shares the first one's port, also when
    // that port was picked freely (--port 0).
    long devPort = perAddress ? (i == 0 ? port : sim.Port(0))
                              : port == 0 ? port : port + static_cast<long>(i);
    int index = sim.AddDevice(std::move(device), devIp, static_cast<uint16_t>(devPort));
    if (index < 0) {
      std::fprintf(stderr, "zam-sim: cannot serve %s on %u.%u.%u.%u:%ld\n", files[i].c_str(),
                   devIp >> 24, (devIp >> 16) & 255, (devIp >> 8) & 255, devIp & 255, devPort);
      return 1;
    }
    uint32_t a = sim.Address(index);
    std::printf("device %d: %u.%u.%u.%u:%u %s\n", index, a >> 24, (a >> 16) & 255,
                (a >> 8) & 255, a & 255, sim.Port(index), files[i].c_str());
    if (!card) continue;
    // Cards on separate addresses share the ports; on one address each card
    // takes the next pair.
    const long step = perAddress ? 0 : 2 * static_cast<long>(i);
    const int c = cards.AddCard(a, static_cast<uint16_t>(cardPort ? cardPort + step : 0),
                                static_cast<uint16_t>(diagPort ? diagPort + step : 0));
    if (c < 0) {
      std::fprintf(stderr, "zam-sim: cannot serve a card on %u.%u.%u.%u\n", a >> 24,
                   (a >> 16) & 255, (a >> 8) & 255, a & 255);
      return 1;
    }
    cards.WithCard(c, [&](zam::cardsim::CardState&, zam::cardsim::CardFaults& f) { f = cardFaults; });
    std::printf("card %d: %u.%u.%u.%u rcfg %u diag %u\n", c, a >> 24, (a >> 16) & 255,
                (a >> 8) & 255, a & 255, cards.RcfgPort(c), cards.DiagPort(c));
  }
  std::fflush(stdout);
  // The signals are taken by this thread with sigwait; the serving thread,
  // started after they are blocked, never sees them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  if (!pidFile.empty()) {
    std::ofstream(pidFile) << SimProcessId() << "\n";
  }
  if (card && !cards.Start()) {
    std::fprintf(stderr, "zam-sim: cannot start the cards\n");
    return 1;
  }
  if (!sim.Start()) {
    std::fprintf(stderr, "zam-sim: cannot start serving\n");
    cards.Stop();
    return 1;
  }
  bool faulty = true;
  for (;;) {
    int signal = 0;
    if (sigwait(&signals, &signal) != 0 || signal != SIGUSR1) break;
    faulty = !faulty;
    for (size_t i = 0; i < files.size(); ++i)
      sim.SetFaults(static_cast<int>(i), faulty ? faults : SimFaults{});
  }
  sim.Stop();
  cards.Stop();
  return 0;
}
