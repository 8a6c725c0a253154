// TCP/IPv4 streams for the card channel and the web-port probe
// (card_transport.h). Sockets are non-blocking throughout; every wait is a
// poll with a bound.
#include "frame/platform/card/card_transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "frame/platform/snmp/udp.h"

namespace zam::card {

namespace {

// Each method has one row; the port is atomic so that look-ups and CardSetServicePort may run on
// any thread without a lock.
struct Service {
  const char* method;
  const char* variable;
  std::atomic<int> port;
};

// Rows start at the compiled defaults; ReadEnvironmentOnce may overwrite a port before its first
// look-up.
Service g_services[] = {
    {"rcfg", "ZAM_RCFG_PORT", kDefaultRcfgPort},
    {"diag", "ZAM_DIAG_PORT", kDefaultDiagPort},
    {"http", "ZAM_HTTP_PORT", kDefaultHttpPort},
};

// Reads the environment once: a number 1..65535 replaces the default;
// anything else is ignored.
void ReadEnvironmentOnce() {
  static std::once_flag once;
  // call_once runs the reading exactly once even when several threads make their first look-up
  // together, and the others wait until it is done.
  std::call_once(once, [] {
    for (Service& s : g_services) {
      const char* env = std::getenv(s.variable);
      if (env == nullptr) continue;
      char* end = nullptr;
      const long port = std::strtol(env, &end, 10);
      // end != env rejects an empty value and *end == '\0' rejects trailing text, so "80x", "" and
      // "0" all keep the default while "8080" replaces it.
      if (end != env && *end == '\0' && port >= 1 && port <= 65535) {
        s.port.store(static_cast<int>(port), std::memory_order_relaxed);
      }
    }
  });
}

// Matches without regard to case; a null or unknown method gives null, which the callers turn into
// port 0 or -1.
Service* FindService(const char* method) {
  if (method == nullptr) return nullptr;
  for (Service& s : g_services) {
    if (strcasecmp(s.method, method) == 0) return &s;
  }
  return nullptr;
}

// Converts the host-order address and port to network order; 0x7F000001 becomes 127.0.0.1.
sockaddr_in Peer(uint32_t ip, uint16_t port) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = htonl(ip);
  peer.sin_port = htons(port);
  return peer;
}

// Returns 1 when an asked-for event, a hang-up or an error is reported, 0 on time-out, -1 on a
// poll error. The deadline is fixed once, so a retry after EINTR does not lengthen the wait: with
// 500 ms and an interruption at 200 ms, the next poll waits about 300 ms. A negative timeout waits
// without limit.
int PollFor(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  const int64_t end = timeoutMs < 0 ? -1 : CardClockMs() + timeoutMs;
  for (;;) {
    int wait = -1;
    if (end >= 0) {
      const int64_t left = end - CardClockMs();
      wait = left > 0 ? static_cast<int>(left) : 0;
    }
    const int n = ::poll(&p, 1, wait);
    // A hang-up or error counts as ready, so the caller learns the cause from getsockopt or recv
    // instead of waiting out the time-out.
    if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0 ? 1 : 0;
    if (n == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

}  // namespace

int CardServicePort(const char* method) {
  ReadEnvironmentOnce();
  Service* s = FindService(method);
  return s == nullptr ? 0 : s->port.load(std::memory_order_relaxed);
}

int CardSetServicePort(const char* method, int port) {
  ReadEnvironmentOnce();
  Service* s = FindService(method);
  if (s == nullptr || port < 1 || port > 65535) return -1;
  s->port.store(port, std::memory_order_relaxed);
  return 0;
}

int64_t CardClockMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

CardStream::ConnectResult CardStream::Connect(uint32_t ip, uint16_t port, int timeoutMs) {
  // Drops any earlier connection, so a failed Connect always leaves the stream closed.
  Close();
  // A build made for tests never connects outside the machine, whatever
  // address a test, recording or model file comes up with.
  if (zam::snmp::SendsToLoopbackOnly() && (ip >> 24) != 127) return kUnreachable;
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return kFailed;
  const sockaddr_in peer = Peer(ip, port);
  int error = 0;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
    error = errno;
    // A non-blocking connect reports EINPROGRESS; once the socket is writable, SO_ERROR holds the
    // outcome. If the wait ends first, error stays ETIMEDOUT and the result is kFailed; a timeout
    // of 0 or less becomes 1 ms.
    if (error == EINPROGRESS) {
      error = ETIMEDOUT;
      if (PollFor(fd, POLLOUT, timeoutMs > 0 ? timeoutMs : 1) == 1) {
        socklen_t len = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0) error = errno;
      }
    }
  }
  if (error != 0) {
    ::close(fd);
    if (error == ECONNREFUSED) return kRefused;
    if (error == ENETUNREACH || error == EHOSTUNREACH) return kUnreachable;
    return kFailed;
  }
  fd_ = fd;
  return kConnected;
}

// The stream owns fd from here on and closes it in Close or its destructor; if F_GETFL fails, the
// socket keeps its blocking mode.
void CardStream::Adopt(int fd) {
  Close();
  const int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  fd_ = fd;
}

size_t CardStream::Send(const void* data, size_t size, int timeoutMs) {
  if (fd_ < 0) return 0;
  const auto* bytes = static_cast<const unsigned char*>(data);
  // One deadline covers every partial send; with timeoutMs of 0 or less only what the socket takes
  // at once is sent.
  const int64_t end = CardClockMs() + (timeoutMs > 0 ? timeoutMs : 0);
  size_t sent = 0;
  while (sent < size) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error, which ends the loop,
    // instead of a SIGPIPE signal.
    const ssize_t n = ::send(fd_, bytes + sent, size - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      const int64_t left = end - CardClockMs();
      if (left <= 0 || PollFor(fd_, POLLOUT, static_cast<int>(left)) != 1) break;
      continue;
    }
    break;
  }
  return sent;
}

int CardStream::WaitReadable(int timeoutMs) {
  if (fd_ < 0) return -1;
  return PollFor(fd_, POLLIN, timeoutMs);
}

long CardStream::ReadSome(void* buffer, size_t capacity) {
  if (fd_ < 0) return -1;
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, capacity, 0);
    if (n >= 0) return static_cast<long>(n);
    // Kept apart from 0, which means the peer closed its side.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return kNothingQueued;
    if (errno != EINTR) return -1;
  }
}

void CardStream::ShutdownSend() {
  // Only the writing direction ends; the stream can still read the peer's answer.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_WR);
}

void CardStream::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

// A refusal counts as reachable because the host answered. Each try may wait up to timeoutMs, so
// the whole probe can last attempts times that, and each probe stream is closed at the end of its
// iteration.
bool CardProbeReachable(uint32_t ip, uint16_t port, int timeoutMs, int attempts) {
  if (attempts < 1) attempts = 1;
  for (int i = 0; i < attempts; ++i) {
    CardStream probe;
    const CardStream::ConnectResult r = probe.Connect(ip, port, timeoutMs);
    if (r == CardStream::kConnected || r == CardStream::kRefused) return true;
  }
  return false;
}

}  // namespace zam::card
