// The simulated print-server card: serves the card configuration protocol
// (docs/card-channel.md) over TCP on loopback, for tests, tools and the demo.
//
// Each card listens on two ports of one address, its configuration service
// ("rcfg") and its diagnostics service ("diag"); both speak the same
// protocol. Requests are framed by their command byte (the request length
// of each command is fixed); a request with an unknown command closes the
// connection. Requests change the card's state (name, configuration record,
// protocol stacks, the connection table of 16 entries, remote-printer mode),
// and the card can inject faults: no answer, replies for another command,
// replies in pieces, over-long or short replies, bytes that never stop, a
// closed connection.
//
// The simulator serves all its cards from one thread. Its methods may be
// called from any thread; cards are changed under the simulator's lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "frame/platform/os/sync.h"

namespace zam::cardsim {

// Request lengths by command; 0 for a command the card does not know.
int RequestLength(uint8_t command);
// Reply lengths by command; 0 for a command answered by nothing.
int ReplyLength(uint8_t command);

struct CardFaults {
  bool silent = false;          // read requests, never answer
  int strayReplies = 0;         // answer the next n requests for another command (-1: all)
  int pieces = 0;               // send each reply in this many pieces (0, 1: whole)
  int pieceDelayMs = 10;        // between two pieces
  int extraBytes = 0;           // append this many bytes to each reply
  int shortBy = 0;              // send each reply this many bytes short
  bool trickle = false;         // after a reply's first byte, one byte every 20 ms, never done
  bool closeOnRequest = false;  // close the connection when a request arrives
  bool holdOpen = false;        // keep the connection open when the client ends its side
  int delayMs = 0;              // send each reply this late
};

struct CardEntry {
  uint8_t status = 1;     // connection status (1: no connection)
  uint8_t status2 = 0;    // second status byte (NCP status)
  uint8_t name[48] = {};  // zero-terminated; 0xFF first: the name is absent
};

struct CardState {
  std::string name = "ZC-CARD";  // up to 28 characters are answered
  uint8_t modelByte1 = 0;
  uint16_t modelCode = 0;
  uint8_t modelByte4 = 0;
  uint8_t config1 = 0x21;  // first raw configuration byte
  uint8_t frameTypes = 0x0F;
  uint8_t pollInterval = 5;
  uint16_t sapInterval = 60;
  uint8_t pjl = 1;
  uint8_t config2 = 0x42;     // second raw configuration byte
  uint8_t stacks = 5;         // enabled protocol stacks (IPX, TCP)
  uint8_t operatingMode = 0;  // 0 queue server, 1 remote printer
  uint8_t printerStatus = 0;
  std::string printServer;
  uint8_t printerNumber = 0;
  uint8_t header3 = 0;
  uint8_t header55 = 0;
  uint8_t field21[21] = {};
  CardEntry entries[16];
  int restarts = 0;  // command 11 with 0
  int reinits = 0;   // command 11 with 1
  int factoryResets = 0;

  void SetEntryName(int index, const std::string& text);
  std::string EntryName(int index) const;
};

class CCardSimulator {
 public:
  CCardSimulator();
  ~CCardSimulator();
  CCardSimulator(const CCardSimulator&) = delete;
  CCardSimulator& operator=(const CCardSimulator&) = delete;

  // Adds a card served on ip (host order): its configuration service on
  // rcfgPort and its diagnostics service on diagPort (0: a free port each).
  // Returns its index, or -1 when a port cannot be bound.
  int AddCard(uint32_t ip, uint16_t rcfgPort, uint16_t diagPort);
  uint16_t RcfgPort(int index) const;
  uint16_t DiagPort(int index) const;

  // Runs f on a card's state and faults under the simulator's lock.
  void WithCard(int index, const std::function<void(CardState&, CardFaults&)>& f);
  // Every request the card received, whole, in order (probe connections
  // carry none).
  std::vector<std::vector<uint8_t>> Requests(int index) const;
  void ClearRequests(int index);
  // Connections accepted so far (probes included) and still open.
  int Accepted(int index) const;
  int OpenConnections(int index) const;

  bool Start();  // on a thread of its own; false when already running or no card
  void Run();    // on the calling thread until Stop
  void Stop();   // sets a flag and wakes the loop; safe from a signal handler

 private:
  struct Card;
  struct Connection;
  struct Output;
  void Accept(int listener, int card);
  void Serve(Connection& c);
  void Answer(Connection& c, const std::vector<uint8_t>& request);
  void Queue(Connection& c, const std::vector<uint8_t>& reply, const CardFaults& faults);
  void SendDue();
  void Drop(int fd);

  mutable std::mutex m_;
  std::vector<std::unique_ptr<Card>> cards_;
  std::vector<std::unique_ptr<Connection>> connections_;
  std::vector<Output> outputs_;
  std::atomic<bool> stop_{false};
  int wake_[2] = {-1, -1};
  JThreadHandle thread_;
};

}  // namespace zam::cardsim
