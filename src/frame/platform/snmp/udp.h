// A UDP/IPv4 socket for the SNMP client and the device simulator. Addresses
// are 32-bit numbers in host order (127.0.0.1 is 0x7F000001) and ports plain
// numbers. One thread uses a socket at a time. The only file besides udp.cpp
// and the simulator that deals with the socket API.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zam::snmp {

class UdpSocket {
 public:
  UdpSocket() = default;
  ~UdpSocket() { Close(); }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;

  // Opens the socket (bound to an ephemeral port when Bind is not called).
  bool Open();
  bool IsOpen() const { return fd_ >= 0; }
  void Close();
  // Binds to an address and port (port 0: any free port).
  bool Bind(uint32_t ip, uint16_t port);
  uint16_t LocalPort() const;
  // Non-blocking mode, for sockets served by a poll loop.
  bool SetNonBlocking();

  // Sends one datagram. In a loopback-only build (see SendsToLoopbackOnly) an
  // address outside 127.0.0.0/8 is refused: false with errno EPERM, nothing
  // sent.
  bool SendTo(uint32_t ip, uint16_t port, const void* data, size_t size);
  // Waits at most timeoutMs (> 0) for one datagram. Returns its size, 0 when
  // the time ran out, -1 on a socket error. A datagram longer than capacity
  // is cut to capacity.
  long ReceiveFrom(void* buf, size_t capacity, int timeoutMs, uint32_t& ip,
                   uint16_t& port);
  // Reads one datagram without waiting: its size, 0 when none is queued, -1
  // on error.
  long TryReceiveFrom(void* buf, size_t capacity, uint32_t& ip, uint16_t& port);

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  int rcvTimeoutMs_ = -1;  // the receive time-out last given to the kernel
};

// True when the library was built with ZAM_LOOPBACK_ONLY (the default of any
// build that carries tests, benchmarks or fuzzers): sockets send to
// 127.0.0.0/8 only.
bool SendsToLoopbackOnly();

// Milliseconds of a monotonic clock.
int64_t MonotonicMs();

}  // namespace zam::snmp
