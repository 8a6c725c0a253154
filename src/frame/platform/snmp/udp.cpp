#include "frame/platform/snmp/udp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace zam::snmp {

static sockaddr_in MakeAddr(uint32_t ip, uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(ip);
  sa.sin_port = htons(port);
  return sa;
}

bool UdpSocket::Open() {
  Close();
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  rcvTimeoutMs_ = -1;
  return fd_ >= 0;
}

void UdpSocket::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool UdpSocket::Bind(uint32_t ip, uint16_t port) {
  if (fd_ < 0) return false;
  sockaddr_in sa = MakeAddr(ip, port);
  return ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
}

uint16_t UdpSocket::LocalPort() const {
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

bool UdpSocket::SetNonBlocking() {
  if (fd_ < 0) return false;
  int flags = ::fcntl(fd_, F_GETFL, 0);
  return flags >= 0 && ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool SendsToLoopbackOnly() {
#if ZAM_LOOPBACK_ONLY
  return true;
#else
  return false;
#endif
}

bool UdpSocket::SendTo(uint32_t ip, uint16_t port, const void* data, size_t size) {
  if (fd_ < 0) return false;
  // A build made for tests never lets a datagram leave the machine, whatever
  // address a test, recording or model file comes up with.
  if (SendsToLoopbackOnly() && (ip >> 24) != 127) {
    errno = EPERM;
    return false;
  }
  sockaddr_in sa = MakeAddr(ip, port);
  for (;;) {
    ssize_t n = ::sendto(fd_, data, size, 0, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    if (n >= 0) return static_cast<size_t>(n) == size;
    if (errno != EINTR) return false;
  }
}

long UdpSocket::ReceiveFrom(void* buf, size_t capacity, int timeoutMs, uint32_t& ip,
                            uint16_t& port) {
  if (fd_ < 0) return -1;
  if (timeoutMs < 1) timeoutMs = 1;
  // The kernel's receive time-out bounds the wait; it is set only when it
  // changes, so the usual exchange costs one send and one receive call.
  if (timeoutMs != rcvTimeoutMs_) {
    timeval tv{};
    tv.tv_sec = timeoutMs / 1000;
    tv.tv_usec = (timeoutMs % 1000) * 1000;
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return -1;
    rcvTimeoutMs_ = timeoutMs;
  }
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  ssize_t n = ::recvfrom(fd_, buf, capacity, 0, reinterpret_cast<sockaddr*>(&sa), &len);
  if (n < 0) {
    // EINTR counts as a short wait; the caller re-checks its deadline.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    // ICMP port unreachable from an earlier send surfaces here on Linux; it is
    // not an answer, so it is treated like silence.
    if (errno == ECONNREFUSED) return 0;
    return -1;
  }
  ip = ntohl(sa.sin_addr.s_addr);
  port = ntohs(sa.sin_port);
  return n;
}

long UdpSocket::TryReceiveFrom(void* buf, size_t capacity, uint32_t& ip, uint16_t& port) {
  if (fd_ < 0) return -1;
  sockaddr_in sa{};
  socklen_t len = sizeof sa;
  ssize_t n = ::recvfrom(fd_, buf, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sa),
                         &len);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR || errno == ECONNREFUSED)
      return 0;
    return -1;
  }
  ip = ntohl(sa.sin_addr.s_addr);
  port = ntohs(sa.sin_port);
  return n;
}

int64_t MonotonicMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace zam::snmp
