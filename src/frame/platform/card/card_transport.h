// The stream transport of the print-server card channel and of the web-port
// probe: TCP/IPv4 connections to a card's service ports, with every wait
// bounded by a time-out.
//
// Services are named by method: "rcfg" (the card's configuration service),
// "diag" (its diagnostics service) and "http" (the web port). Each method
// has a process-wide service port (defaults below, docs/card-channel.md):
// the environment variables ZAM_RCFG_PORT, ZAM_DIAG_PORT and ZAM_HTTP_PORT,
// read once on the first look-up, and CardSetServicePort change them.
//
// Addresses are 32-bit numbers in host order (127.0.0.1 is 0x7F000001).
// Threads: a CardStream is used by one thread at a time; the service ports
// may be read and set from any thread. Nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zam::card {

inline constexpr int kDefaultRcfgPort = 9170;
inline constexpr int kDefaultDiagPort = 9171;
inline constexpr int kDefaultHttpPort = 80;

// The service port of method ("rcfg", "diag", "http", without regard to
// case); 0 for a method the card does not serve.
int CardServicePort(const char* method);
// Sets the service port of method. 0 on success; -1 for an unknown method or
// a port outside 1..65535 (the setting is then unchanged).
int CardSetServicePort(const char* method, int port);

// Milliseconds of a monotonic clock.
int64_t CardClockMs();

// One TCP connection. Closed when it goes out of scope.
class CardStream {
 public:
  enum ConnectResult { kConnected = 0, kUnreachable = 1, kRefused = 2, kFailed = 3 };

  CardStream() = default;
  ~CardStream() { Close(); }
  CardStream(const CardStream&) = delete;
  CardStream& operator=(const CardStream&) = delete;

  // Connects to ip:port, waiting at most timeoutMs (> 0). kUnreachable when
  // the network or host cannot be reached, kRefused when the host refused,
  // kFailed for anything else (time-out included). The stream stays closed
  // unless kConnected. In a loopback-only build (zam::snmp::
  // SendsToLoopbackOnly) an address outside 127.0.0.0/8 is kUnreachable at
  // once, nothing sent.
  ConnectResult Connect(uint32_t ip, uint16_t port, int timeoutMs);
  bool IsOpen() const { return fd_ >= 0; }
  // Takes a connected stream socket (a socket pair's end, for tests and
  // fuzzers) as this stream's connection, switched to non-blocking.
  void Adopt(int fd);

  // Sends all size bytes, waiting at most timeoutMs for room. Returns the
  // count sent (size on success); fewer on an error or when time ran out.
  size_t Send(const void* data, size_t size, int timeoutMs);
  // Waits at most timeoutMs (0: only looks, -1: no limit) for bytes or the
  // peer's end. 1 readable, 0 time-out, -1 error.
  int WaitReadable(int timeoutMs);
  // Reads what is queued, at most capacity bytes, without waiting. The count
  // read; 0 when the peer has closed; kNothingQueued when nothing is queued;
  // -1 on an error.
  static constexpr long kNothingQueued = -2;
  long ReadSome(void* buffer, size_t capacity);
  // Ends the sending direction; the peer reads an end of stream.
  void ShutdownSend();
  void Close();

 private:
  int fd_ = -1;
};

// The reachability probe that stands for a ping: true when ip answers a
// connection attempt on port (accepts or refuses it) within timeoutMs, in at
// most attempts tries. The connection made is closed at once.
bool CardProbeReachable(uint32_t ip, uint16_t port, int timeoutMs, int attempts);

}  // namespace zam::card
