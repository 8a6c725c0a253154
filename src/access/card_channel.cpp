// The card configuration channel (card_channel.h) over the stream transport
// of the platform layer.
#include "access/card_channel.h"

#include <algorithm>
#include <cstring>

#include "frame/globals.h"
#include "zam/ccstring.h"

namespace zam::access {

namespace {

using zam::card::CardClockMs;
using zam::card::CardStream;

// The device's IPv4 address in host order, 0 when it has none: no IP kind,
// 0.0.0.0, or the 192.0.0.192 of a card whose address is not set.
uint32_t Ipv4Of(const UADDR& address) {
  // A device without the IP kind bit gets 0 here even if its ip bytes are filled in.
  if ((address.kinds & UADDR_KIND_IP) == 0) return 0;
  const uint32_t ip = (static_cast<uint32_t>(address.ip[0]) << 24) |
                      (static_cast<uint32_t>(address.ip[1]) << 16) |
                      (static_cast<uint32_t>(address.ip[2]) << 8) | address.ip[3];
  return ip == 0xC00000C0u ? 0 : ip;
}

}  // namespace

// Timeout and retries come from the timeout2 and retries2 SNMP settings, each raised to at least 1
// so that every exchange has at least one attempt and a positive budget.
CardChannel::CardChannel() {
  const frame::SnmpSettings settings = frame::GetSnmpSettings();
  timeoutMs_ = std::max(1, settings.timeout2);
  retries_ = std::max(1, settings.retries2);
}

CardChannel::CardChannel(int timeoutMs, int retries)
    : timeoutMs_(std::max(1, timeoutMs)), retries_(std::max(1, retries)) {}

// The budget is one time-out per retry: 500 ms with 3 retries ends 1500 ms from now; the 64-bit
// product cannot overflow.
void CardChannel::StartBudget() {
  budgetEnd_ = CardClockMs() + static_cast<int64_t>(timeoutMs_) * retries_;
}

// This is negative once the budget is spent; Exchange gives up at zero or below.
int64_t CardChannel::BudgetLeft() const { return budgetEnd_ - CardClockMs(); }

// The port argument is ignored and the service port comes from method; closing first drops any
// earlier connection before the new one is tried.
ZAMResult CardChannel::Open(const UADDR& address, int /*port*/, const char* method) {
  Close();
  const uint32_t ip = Ipv4Of(address);
  const int servicePort = zam::card::CardServicePort(method);
  if (ip == 0 || servicePort == 0) return ZAM_ERR_STATUS;
  const auto service = static_cast<uint16_t>(servicePort);
  // The reachability probe is skipped only for the method "diag", compared in any case.
  if (CCString(method).ICompare("diag") != 0 &&
      !zam::card::CardProbeReachable(ip, service, timeoutMs_, retries_)) {
    return ZAM_ERR_STATUS;
  }
  CardStream::ConnectResult connected = stream_.Connect(ip, service, timeoutMs_);
  // Only an unreachable result earns one second connect; every other failure gives ZAM_ERR_STATUS.
  if (connected == CardStream::kUnreachable) connected = stream_.Connect(ip, service, timeoutMs_);
  return connected == CardStream::kConnected ? ZAM_OK : ZAM_ERR_STATUS;
}

ZAMResult CardChannel::Send(const uint8_t* request, int length, int& sent) {
  sent = 0;
  if (!IsOpen() || request == nullptr || length <= 0) return ZAM_ERR_STATUS;
  // The budget is restarted here, so a later Close is bounded from this send.
  StartBudget();
  sent = static_cast<int>(stream_.Send(request, static_cast<size_t>(length), timeoutMs_));
  return sent == length ? ZAM_OK : ZAM_ERR_STATUS;
}

ZAMResult CardChannel::Receive(uint8_t* buffer, int capacity, int timeoutMs, int& length,
                               int command) {
  length = 0;
  if (!IsOpen() || buffer == nullptr || capacity <= 0) return ZAM_ERR_STATUS;
  uint8_t chunk[kCardReceiveLimit];
  int total = 0;
  // A negative timeoutMs means no deadline, and every wait then blocks.
  const int64_t end = timeoutMs < 0 ? -1 : CardClockMs() + timeoutMs;
  const int want = std::min(capacity, kCardReceiveLimit);
  while (total < want) {
    int wait = -1;
    // The wait left is recomputed on each pass and never goes below 0, so a 0 wait only polls.
    if (end >= 0) wait = static_cast<int>(std::max<int64_t>(0, end - CardClockMs()));
    const int ready = stream_.WaitReadable(wait);
    // Once some bytes have arrived, a later failure ends the read with those bytes and ZAM_OK.
    if (ready < 0) {
      if (total == 0) return ZAM_ERR_STATUS;
      break;
    }
    if (ready == 0) {
      if (total == 0) return ZAM_ERR_TIMEOUT;
      break;  // a reply cut short by the time-out
    }
    const long n = stream_.ReadSome(chunk + total, static_cast<size_t>(kCardReceiveLimit - total));
    // Nothing is queued despite readiness: with time left, or with no deadline, it waits again; a
    // spent deadline counts as a time-out.
    if (n == CardStream::kNothingQueued) {
      if (wait > 0 || end < 0) continue;
      if (total == 0) return ZAM_ERR_TIMEOUT;
      break;
    }
    if (n <= 0) {  // end of stream or error
      if (total == 0) return ZAM_ERR_STATUS;
      break;
    }
    total += static_cast<int>(n);
    // A first byte that is not the expected command stops the read, so that Exchange can treat the
    // data as a stray.
    if (command >= 0 && chunk[0] != static_cast<uint8_t>(command)) break;  // a stray
  }
  // At most capacity bytes are copied, but length reports everything read, so the caller can see
  // how much was cut off.
  std::memcpy(buffer, chunk, static_cast<size_t>(std::min(total, capacity)));
  length = total;
  return total > capacity ? ZAM_ERR_TRUNCATED : ZAM_OK;
}

ZAMResult CardChannel::Drain() {
  uint8_t scratch[512];
  // Bounded by one time-out, so that a card that never stops sending cannot
  // keep the drain going.
  const int64_t end = CardClockMs() + std::clamp<int64_t>(BudgetLeft(), 1, timeoutMs_);
  for (;;) {
    int length = 0;
    const ZAMResult r = Receive(scratch, sizeof scratch, 0, length);
    if (r == ZAM_ERR_TIMEOUT) return ZAM_OK;
    if (r != ZAM_OK && r != ZAM_ERR_TRUNCATED) return r;
    if (CardClockMs() >= end) return ZAM_OK;
  }
}

ZAMResult CardChannel::Exchange(const uint8_t* request, int requestLength, uint8_t* reply,
                                int capacity, int& length) {
  length = 0;
  if (request == nullptr || requestLength <= 0 || reply == nullptr || capacity <= 0) {
    return ZAM_ERR_STATUS;
  }
  StartBudget();
  const ZAMResult drained = Drain();
  if (drained != ZAM_OK) return drained;
  // A reply counts only when its first byte echoes the request's first byte.
  const uint8_t command = request[0];
  int attempts = 0;
  int strays = 0;
  for (;;) {
    // Only time-outs use up attempts; strays are limited separately below.
    if (attempts >= retries_ || BudgetLeft() <= 0) return ZAM_ERR_TIMEOUT;
    int sent = 0;
    if (!IsOpen()) return ZAM_ERR_STATUS;
    sent = static_cast<int>(stream_.Send(request, static_cast<size_t>(requestLength), timeoutMs_));
    if (sent != requestLength) return ZAM_ERR_STATUS;
    const int wait = static_cast<int>(std::min<int64_t>(timeoutMs_, BudgetLeft()));
    int got = 0;
    // Each wait is the lesser of one time-out and the budget left.
    const ZAMResult r = Receive(reply, capacity, std::max(0, wait), got, command);
    if (r == ZAM_ERR_TIMEOUT) {
      ++attempts;
      continue;
    }
    if (r != ZAM_OK && r != ZAM_ERR_TRUNCATED) return r;
    // A truncated reply is still accepted, with length clamped to capacity.
    if (got >= 1 && reply[0] == command) {
      length = std::min(got, capacity);
      return ZAM_OK;
    }
    // Because of the post-increment, kCardMostResends strays are drained and resent, and the next
    // stray ends with ZAM_ERR_TIMEOUT.
    if (strays++ >= kCardMostResends) return ZAM_ERR_TIMEOUT;
    // What is left of the stray must not be read as the next reply.
    const ZAMResult drainedStray = Drain();
    if (drainedStray != ZAM_OK) return drainedStray;
  }
}

// The send side is shut first, and what the card still sends is read and discarded until an error,
// end of stream or the deadline.
void CardChannel::Close() {
  if (!IsOpen()) return;
  stream_.ShutdownSend();
  const int64_t end = CardClockMs() + std::clamp<int64_t>(BudgetLeft(), 0, timeoutMs_);
  uint8_t scratch[1024];
  for (;;) {
    const int64_t left = end - CardClockMs();
    int length = 0;
    const ZAMResult r =
        Receive(scratch, sizeof scratch, static_cast<int>(std::max<int64_t>(0, left)), length);
    // The deadline is checked after a read, so at least one zero-wait read happens even when the
    // budget is spent.
    if ((r != ZAM_OK && r != ZAM_ERR_TRUNCATED) || left <= 0) break;
  }
  stream_.Close();
}

}  // namespace zam::access
