// The print-server card's configuration channel: a stream connection to one
// of the card's services ("rcfg" configuration, "diag" diagnostics) that
// carries short requests, each starting with its command byte, and replies
// that start with the command they answer (docs/card-channel.md).
//
// Every wait is bounded by the channel's time-out (the second time-out of
// CZAM::SetSNMPInfo, in milliseconds) and every exchange by time-out x
// retries (the second retry count): a card that keeps the connection open
// and says nothing cannot hold a call longer than that, the drain of Close
// included.
//
// Ownership and threads: a channel belongs to the one access-function call
// that opened it; it closes itself when it goes out of scope.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/platform/card/card_transport.h"
#include "zam/result.h"
#include "zam/uaddr.h"

namespace zam::access {

// One receive takes at most this many bytes.
inline constexpr int kCardReceiveLimit = 1510;
// Stray replies (for another command) an exchange answers by sending its
// request again; the next stray ends it.
inline constexpr int kCardMostResends = 6;

class CardChannel {
 public:
  // With the library-wide time-out and retry count.
  CardChannel();
  // With the given ones (timeoutMs >= 1, retries >= 1).
  CardChannel(int timeoutMs, int retries);
  ~CardChannel() { Close(); }
  CardChannel(const CardChannel&) = delete;
  CardChannel& operator=(const CardChannel&) = delete;

  // Connects to the card's service of method at the device's IPv4 address.
  // Unless the method is "diag", the address is probed for reachability
  // first (time-out and retry count of the channel). ZAM_ERR_STATUS without
  // an IPv4 address (nothing is sent then), for an unknown method, a failed
  // probe or a failed connect. port is the device's port number; the card
  // serves all its ports on one channel.
  ZAMResult Open(const UADDR& address, int port, const char* method);
  bool IsOpen() const { return stream_.IsOpen(); }
  // Tests and fuzzers: takes a connected stream socket as the connection.
  void Attach(int fd) { stream_.Adopt(fd); }

  // Sends all bytes; sent receives the count. ZAM_ERR_STATUS when not all
  // went out.
  ZAMResult Send(const uint8_t* request, int length, int& sent);
  // Reads one reply of capacity bytes: reads until capacity bytes came, the
  // time-out (ms; 0 only takes what is queued, -1 waits without limit) ran
  // out, the peer ended the stream, or kCardReceiveLimit bytes came. With
  // command >= 0 it stops as soon as the first byte shows a reply for
  // another command. length receives the count that arrived. ZAM_ERR_TIMEOUT
  // when nothing came in time; ZAM_ERR_STATUS on an error or an end of
  // stream before any byte; ZAM_ERR_TRUNCATED when more than capacity came
  // (capacity bytes are copied); otherwise ZAM_OK, also for a reply cut
  // short by the time-out or the end of the stream.
  ZAMResult Receive(uint8_t* buffer, int capacity, int timeoutMs, int& length, int command = -1);
  // Throws away what the card has sent and nobody read. ZAM_OK, or the
  // error of a receive.
  ZAMResult Drain();
  // Sends request and receives its reply into reply (capacity bytes, the
  // reply length the command asks for). A reply for another command is a
  // stray: the request is sent again, without counting an attempt, at most
  // kCardMostResends times; the stray after that gives ZAM_ERR_TIMEOUT. A time-out counts an
  // attempt and sends again; retries attempts without a reply give
  // ZAM_ERR_TIMEOUT. A reply longer than capacity whose first byte matches
  // is accepted. On ZAM_OK length holds the count copied (it may be short
  // of capacity: callers check the bytes they read).
  ZAMResult Exchange(const uint8_t* request, int requestLength, uint8_t* reply, int capacity,
                     int& length);
  // Ends the sending direction, reads until the card ends the stream (within
  // what is left of the last exchange's bound, at most one time-out), and
  // closes the connection.
  void Close();

  int TimeoutMs() const { return timeoutMs_; }
  int Retries() const { return retries_; }

 private:
  // Starts the bound of one exchange (time-out x retries from now).
  void StartBudget();
  int64_t BudgetLeft() const;

  zam::card::CardStream stream_;
  int timeoutMs_;
  int retries_;
  int64_t budgetEnd_ = 0;
};

}  // namespace zam::access
