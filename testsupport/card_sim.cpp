// The simulated print-server card (card_sim.h). The byte layouts it speaks
// are the ones docs/card-channel.md writes down.
#include "testsupport/card_sim.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace zam::cardsim {

namespace {

// Reply layout of commands 1 and 19: the header entry at offset 2, then seven entries of
// kEntrySize bytes from offset 77, so entry 7 spans 377..426 and the reply is 427 bytes.
constexpr int kConnectionReply = 427;
constexpr int kHeaderEntry = 2;  // the first entry of a reply, in the header
constexpr int kEntries = 77;     // the other seven entries
constexpr int kEntrySize = 50;
constexpr int kTableRequest = 388;
constexpr int kTrickleMs = 20;

// Steady clock, so only differences between these values mean anything; they serve as due times
// for queued output.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void CopyName(uint8_t* field, const uint8_t* name, size_t size) { std::memcpy(field, name, size); }

// Fills 2 + sizeof name bytes: the two status bytes, then the whole name field, padding included.
void PutEntry(uint8_t* at, const CardEntry& e) {
  at[0] = e.status;
  at[1] = e.status2;
  CopyName(at + 2, e.name, sizeof e.name);
}

// Reads a name field of size bytes into an entry (cut to 47 and terminated).
void TakeName(CardEntry& e, const uint8_t* field) {
  // Zeroing first and copying one byte less than the field keeps the last byte a terminator.
  std::memset(e.name, 0, sizeof e.name);
  std::memcpy(e.name, field, sizeof e.name - 1);
  // An empty name forces status 1; a named entry that had status 1 drops to 0, and other statuses
  // are kept.
  const bool named = e.name[0] != 0;
  if (!named)
    e.status = 1;
  else if (e.status == 1)
    e.status = 0;
}

// Command 1 shows entries 0..7 and command 19 entries 8..15, through first. In mode 1, command 1
// puts printer status, header3 and up to 47 bytes of print-server name in the header instead of
// entry 0.
std::vector<uint8_t> ConnectionReply(const CardState& s, uint8_t command) {
  std::vector<uint8_t> r(kConnectionReply, 0);
  r[0] = command;
  r[1] = s.operatingMode;
  const int first = command == 1 ? 0 : 8;
  if (command == 1 && s.operatingMode == 1) {
    r[2] = s.printerStatus;
    r[3] = s.header3;
    std::memcpy(&r[4], s.printServer.data(), std::min<size_t>(s.printServer.size(), 47));
  } else {
    PutEntry(&r[kHeaderEntry], s.entries[first]);
  }
  r[52] = s.printerNumber;
  r[55] = s.header55;
  std::memcpy(&r[56], s.field21, sizeof s.field21);
  for (int i = 1; i < 8; ++i) PutEntry(&r[kEntries + (i - 1) * kEntrySize], s.entries[first + i]);
  return r;
}

// 14 bytes starting with the command 12; 16-bit values go high byte first, so modelCode 0x1234
// gives r[2]=0x12, r[3]=0x34. Bytes 5 and 9 stay 0.
std::vector<uint8_t> ConfigReply(const CardState& s) {
  std::vector<uint8_t> r(14, 0);
  r[0] = 12;
  r[1] = s.modelByte1;
  r[2] = static_cast<uint8_t>(s.modelCode >> 8);
  r[3] = static_cast<uint8_t>(s.modelCode);
  r[4] = s.modelByte4;
  r[6] = s.config1;
  r[7] = s.frameTypes;
  r[8] = s.pollInterval;
  r[10] = static_cast<uint8_t>(s.sapInterval >> 8);
  r[11] = static_cast<uint8_t>(s.sapInterval);
  r[12] = s.pjl;
  r[13] = s.config2;
  return r;
}

// The state's reply to a request, empty for requests answered by nothing.
std::vector<uint8_t> Reply(CardState& s, const std::vector<uint8_t>& q) {
  // q[0] is the command; Serve passes only requests of RequestLength bytes, so the indexes below
  // stay in range.
  switch (q[0]) {
    case 0:
      // q[1] == 0 is a factory reset: every field returns to its default except the restart,
      // reinit and reset counters, the last counting this reset.
      if (q[1] == 0) {
        CardState fresh;
        fresh.restarts = s.restarts;
        fresh.reinits = s.reinits;
        fresh.factoryResets = s.factoryResets + 1;
        s = fresh;
      } else {
        // Otherwise q[1..32] holds the name, cut at its first zero or 32 bytes.
        s.name.assign(reinterpret_cast<const char*>(&q[1]),
                      strnlen(reinterpret_cast<const char*>(&q[1]), 32));
      }
      return {};
    case 1:
    case 19:
      return ConnectionReply(s, q[0]);
    case 2:
      // Mode 1 takes a print-server name from q[2] and the printer number from q[50]; any other
      // mode stores the entry names of entries 0..7.
      if (q[1] == 1) {
        s.operatingMode = 1;
        s.printServer.assign(reinterpret_cast<const char*>(&q[2]),
                             strnlen(reinterpret_cast<const char*>(&q[2]), 47));
        s.printerNumber = q[50];
        return {};
      }
      s.operatingMode = 0;
      TakeName(s.entries[0], &q[2]);
      // Entry i (1..7) reads its name from 51 + (i - 1) * 48, so entry 7 starts at 339.
      for (int i = 1; i < 8; ++i) TakeName(s.entries[i], &q[51 + (i - 1) * 48]);
      return {};
    case 20:
      // Same layout as command 2, written to entries 8..15.
      TakeName(s.entries[8], &q[2]);
      for (int i = 1; i < 8; ++i) TakeName(s.entries[8 + i], &q[51 + (i - 1) * 48]);
      return {};
    case 7: {
      std::vector<uint8_t> r(30, 0);
      r[0] = 7;
      // Up to 28 name bytes from offset 1, so the last byte of the 30 always stays 0.
      std::memcpy(&r[1], s.name.data(), std::min<size_t>(s.name.size(), 28));
      return r;
    }
    case 11:
      (q[1] == 0 ? s.restarts : s.reinits) += 1;
      return {};
    case 12:
      return ConfigReply(s);
    case 13:
      s.config1 = q[1];
      s.frameTypes = q[2];
      s.pollInterval = q[3];
      // High byte first: q[4]=0x01, q[5]=0x2C gives 300.
      s.sapInterval = static_cast<uint16_t>((q[4] << 8) | q[5]);
      s.pjl = q[6];
      s.config2 = q[7];
      return {};
    case 14:
      return {14, 0, s.stacks};
    case 15:
      s.stacks = q[1];
      return {};
    default:
      return {};
  }
}

// Port 0 lets the system choose; getsockname reads back the port actually bound into bound. On any
// failure the socket is closed, -1 is returned and bound is left unchanged.
int Listen(uint32_t ip, uint16_t port, uint16_t& bound) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(ip);
  a.sin_port = htons(port);
  socklen_t len = sizeof a;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    ::close(fd);
    return -1;
  }
  bound = ntohs(a.sin_port);
  return fd;
}

}  // namespace

// Whole request sizes including the command byte; 0 marks a command the card does not know, on
// which Serve drops the connection.
int RequestLength(uint8_t command) {
  switch (command) {
    case 0:
      return 33;
    case 1:
    case 7:
    case 12:
    case 14:
    case 19:
      return 1;
    case 2:
    case 20:
      return kTableRequest;
    case 11:
    case 15:
      return 2;
    case 13:
      return 8;
    default:
      return 0;
  }
}

// Reply sizes of the commands Reply answers; 0 for those answered by nothing.
int ReplyLength(uint8_t command) {
  switch (command) {
    case 1:
    case 19:
      return kConnectionReply;
    case 7:
      return 30;
    case 12:
      return 14;
    case 14:
      return 3;
    default:
      return 0;
  }
}

void CardState::SetEntryName(int index, const std::string& text) {
  CardEntry& e = entries[index];
  std::memset(e.name, 0, sizeof e.name);
  // A name as long as the field keeps no terminator; EntryName bounds strnlen by the field size,
  // so it still reads it.
  std::memcpy(e.name, text.data(), std::min<size_t>(text.size(), sizeof e.name));
}

std::string CardState::EntryName(int index) const {
  const CardEntry& e = entries[index];
  return std::string(reinterpret_cast<const char*>(e.name),
                     strnlen(reinterpret_cast<const char*>(e.name), sizeof e.name));
}

// One simulated card: its two listeners, the ports they got, its state and faults, every request
// received, and counts of connections accepted in total and open now.
struct CCardSimulator::Card {
  uint32_t ip = 0;
  int rcfgFd = -1;
  int diagFd = -1;
  uint16_t rcfgPort = 0;
  uint16_t diagPort = 0;
  CardState state;
  CardFaults faults;
  std::vector<std::vector<uint8_t>> requests;
  int accepted = 0;
  int open = 0;
};

struct CCardSimulator::Connection {
  int fd = -1;
  int card = 0;
  // Bytes received that do not yet make a whole request.
  std::vector<uint8_t> input;
  bool ended = false;  // the client ended its side; no more reading
};

struct CCardSimulator::Output {
  int fd;
  // NowMs time at which SendDue may send the bytes.
  int64_t due;
  std::vector<uint8_t> bytes;
  bool trickle;  // sends one byte and comes back
};

CCardSimulator::CCardSimulator() {
  // With no pipe Stop cannot interrupt poll, and Run notices stop_ only when its poll times out,
  // after at most 200 ms.
  if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
}

CCardSimulator::~CCardSimulator() {
  // The thread is stopped and joined before any descriptor it polls is closed.
  Stop();
  JThreadJoin(thread_);
  for (auto& c : connections_) ::close(c->fd);
  for (auto& c : cards_) {
    ::close(c->rcfgFd);
    ::close(c->diagFd);
  }
  if (wake_[0] >= 0) ::close(wake_[0]);
  if (wake_[1] >= 0) ::close(wake_[1]);
}

// Both listeners are opened before the lock is taken; if either fails, neither is kept and -1 is
// returned. A card added while running is polled from Run's next turn, when the poll set is
// rebuilt.
int CCardSimulator::AddCard(uint32_t ip, uint16_t rcfgPort, uint16_t diagPort) {
  auto card = std::make_unique<Card>();
  card->ip = ip;
  card->rcfgFd = Listen(ip, rcfgPort, card->rcfgPort);
  card->diagFd = Listen(ip, diagPort, card->diagPort);
  if (card->rcfgFd < 0 || card->diagFd < 0) {
    if (card->rcfgFd >= 0) ::close(card->rcfgFd);
    if (card->diagFd >= 0) ::close(card->diagFd);
    return -1;
  }
  std::lock_guard<std::mutex> lock(m_);
  cards_.push_back(std::move(card));
  return static_cast<int>(cards_.size()) - 1;
}

uint16_t CCardSimulator::RcfgPort(int index) const {
  std::lock_guard<std::mutex> lock(m_);
  return cards_.at(index)->rcfgPort;
}

uint16_t CCardSimulator::DiagPort(int index) const {
  std::lock_guard<std::mutex> lock(m_);
  return cards_.at(index)->diagPort;
}

// f runs under m_, so the serving thread never sees a half-made change to state or faults.
void CCardSimulator::WithCard(int index, const std::function<void(CardState&, CardFaults&)>& f) {
  std::lock_guard<std::mutex> lock(m_);
  Card& c = *cards_.at(index);
  f(c.state, c.faults);
}

std::vector<std::vector<uint8_t>> CCardSimulator::Requests(int index) const {
  std::lock_guard<std::mutex> lock(m_);
  return cards_.at(index)->requests;
}

void CCardSimulator::ClearRequests(int index) {
  std::lock_guard<std::mutex> lock(m_);
  cards_.at(index)->requests.clear();
}

int CCardSimulator::Accepted(int index) const {
  std::lock_guard<std::mutex> lock(m_);
  return cards_.at(index)->accepted;
}

int CCardSimulator::OpenConnections(int index) const {
  std::lock_guard<std::mutex> lock(m_);
  return cards_.at(index)->open;
}

bool CCardSimulator::Start() {
  {
    std::lock_guard<std::mutex> lock(m_);
    // Starts only once and only with at least one card.
    if (thread_ || cards_.empty()) return false;
  }
  stop_ = false;
  thread_ = JThreadCreate([this] {
    Run();
    return 0ul;
  });
  return thread_ != nullptr;
}

void CCardSimulator::Stop() {
  stop_ = true;
  if (wake_[1] >= 0) {
    const char b = 1;
    // A byte in the pipe wakes Run's poll so it sees stop_ at once.
    [[maybe_unused]] ssize_t n = ::write(wake_[1], &b, 1);
  }
}

void CCardSimulator::Drop(int fd) {
  // Pending output for fd goes first, so nothing is later sent on a closed or reused descriptor.
  outputs_.erase(std::remove_if(outputs_.begin(), outputs_.end(),
                                [fd](const Output& o) { return o.fd == fd; }),
                 outputs_.end());
  for (size_t i = 0; i < connections_.size(); ++i) {
    if (connections_[i]->fd == fd) {
      --cards_[connections_[i]->card]->open;
      ::close(fd);
      connections_.erase(connections_.begin() + static_cast<long>(i));
      return;
    }
  }
}

void CCardSimulator::Accept(int listener, int card) {
  for (;;) {
    // Accepts until the non-blocking listener has none left.
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    auto c = std::make_unique<Connection>();
    c->fd = fd;
    c->card = card;
    connections_.push_back(std::move(c));
    ++cards_[card]->accepted;
    ++cards_[card]->open;
  }
}

void CCardSimulator::Queue(Connection& c, const std::vector<uint8_t>& reply,
                           const CardFaults& faults) {
  std::vector<uint8_t> bytes = reply;
  if (faults.extraBytes > 0) {
    // Extra bytes are 0xA0, 0xA1, and so on.
    for (int i = 0; i < faults.extraBytes; ++i) bytes.push_back(static_cast<uint8_t>(0xA0 + i));
  }
  if (faults.shortBy > 0)
    bytes.resize(bytes.size() > static_cast<size_t>(faults.shortBy) ? bytes.size() - faults.shortBy
                                                                    : 1);
  int64_t due = NowMs() + faults.delayMs;
  // Trickle sends the first byte at due, then a zero byte every kTrickleMs; SendDue requeues the
  // trickle output after each send.
  if (faults.trickle) {
    outputs_.push_back({c.fd, due, {bytes[0]}, false});
    outputs_.push_back({c.fd, due + kTrickleMs, {0x00}, true});
    return;
  }
  // Pieces clamp to 1..size; 14 bytes in 3 pieces give step 4 and pieces of 4, 4 and 6, each
  // pieceDelayMs after the one before.
  const int pieces = std::max(1, std::min<int>(faults.pieces, static_cast<int>(bytes.size())));
  const size_t step = bytes.size() / pieces;
  size_t at = 0;
  for (int i = 0; i < pieces; ++i) {
    const size_t end = i + 1 == pieces ? bytes.size() : at + step;
    outputs_.push_back({c.fd, due,
                        std::vector<uint8_t>(bytes.begin() + static_cast<long>(at),
                                             bytes.begin() + static_cast<long>(end)),
                        false});
    at = end;
    due += faults.pieceDelayMs;
  }
}

void CCardSimulator::Answer(Connection& c, const std::vector<uint8_t>& request) {
  Card& card = *cards_[c.card];
  // Recorded before the silent check, so silent cards still log every request.
  card.requests.push_back(request);
  const CardFaults& f = card.faults;
  if (f.silent) return;
  std::vector<uint8_t> reply = Reply(card.state, request);
  if (reply.empty()) return;
  // A positive strayReplies counts down to 0; a negative one is never changed, so every reply
  // stays stray. Stray replies are queued with no other faults.
  if (f.strayReplies != 0) {
    if (card.faults.strayReplies > 0) --card.faults.strayReplies;
    // A whole reply for another command: the configuration record, or the
    // card name when the configuration record was asked for.
    reply = request[0] == 12 ? std::vector<uint8_t>{7, 'S', 'T', 'R', 'A', 'Y', 0}
                             : ConfigReply(card.state);
    Queue(c, reply, CardFaults{});
    return;
  }
  Queue(c, reply, f);
}

void CCardSimulator::Serve(Connection& c) {
  uint8_t buf[2048];
  bool ended = false;
  // Reads until the socket would block; a zero read or any error other than EINTR or would-block
  // means the client has ended.
  for (;;) {
    const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
    if (n == 0) {
      ended = true;
      break;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) ended = true;
      break;
    }
    c.input.insert(c.input.end(), buf, buf + n);
  }
  const int fd = c.fd;
  Card& card = *cards_[c.card];
  size_t at = 0;
  while (at < c.input.size()) {
    const int need = RequestLength(c.input[at]);
    // An unknown command ends the connection; closeOnRequest records only the command byte of a
    // known request before closing.
    if (need == 0 || card.faults.closeOnRequest) {
      if (need != 0) card.requests.push_back({c.input[at]});
      Drop(fd);
      return;
    }
    // A partial request waits in input for more bytes.
    if (c.input.size() - at < static_cast<size_t>(need)) break;
    Answer(c, std::vector<uint8_t>(c.input.begin() + static_cast<long>(at),
                                   c.input.begin() + static_cast<long>(at) + need));
    at += static_cast<size_t>(need);
  }
  // Only the bytes of whole requests answered are removed.
  c.input.erase(c.input.begin(), c.input.begin() + static_cast<long>(at));
  if (!ended) return;
  // The client ended its side: the card ends too, unless it plays one that
  // holds the connection open.
  if (card.faults.holdOpen) {
    // The connection stays open but is no longer polled.
    c.ended = true;
  } else {
    Drop(fd);
  }
}

void CCardSimulator::SendDue() {
  const int64_t now = NowMs();
  std::vector<Output> later;
  std::vector<int> broken;
  // Outputs of one connection go in queue order: a piece waits for the ones
  // before it.
  std::vector<int> blocked;
  for (Output& o : outputs_) {
    const bool waiting = std::find(blocked.begin(), blocked.end(), o.fd) != blocked.end();
    if (waiting || o.due > now) {
      blocked.push_back(o.fd);
      later.push_back(std::move(o));
      continue;
    }
    // MSG_NOSIGNAL keeps a peer that has closed from raising SIGPIPE; a failure other than EAGAIN
    // marks the connection for dropping.
    const ssize_t n = ::send(o.fd, o.bytes.data(), o.bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN) broken.push_back(o.fd);
    if (o.trickle) later.push_back({o.fd, now + kTrickleMs, o.bytes, true});
  }
  outputs_ = std::move(later);
  // Dropped only after the loop, because Drop edits outputs_.
  for (int fd : broken) Drop(fd);
}

void CCardSimulator::Run() {
  while (!stop_) {
    std::vector<pollfd> fds;
    // The poll set is rebuilt each turn under m_, so cards and connections added since the last
    // turn are included.
    std::vector<int> owner;  // card index of listeners, -1 for connections, -2 wake
    {
      std::lock_guard<std::mutex> lock(m_);
      fds.push_back({wake_[0], POLLIN, 0});
      owner.push_back(-2);
      for (size_t i = 0; i < cards_.size(); ++i) {
        fds.push_back({cards_[i]->rcfgFd, POLLIN, 0});
        owner.push_back(static_cast<int>(i));
        fds.push_back({cards_[i]->diagFd, POLLIN, 0});
        owner.push_back(static_cast<int>(i));
      }
      for (auto& c : connections_) {
        if (c->ended) continue;
        fds.push_back({c->fd, POLLIN, 0});
        owner.push_back(-1);
      }
    }
    int wait = 200;
    {
      std::lock_guard<std::mutex> lock(m_);
      for (const Output& o : outputs_) {
        // Leaves wait at the smallest of 200 ms and the time to each output's due, never below 0:
        // output due in 35 ms gives 35, overdue output gives 0.
        wait = static_cast<int>(std::clamp<int64_t>(o.due - NowMs(), 0, wait));
      }
    }
    // Polls without holding m_, so calls from other threads are not blocked while it waits.
    const int n = ::poll(fds.data(), fds.size(), wait);
    if (n < 0 && errno != EINTR) break;
    std::lock_guard<std::mutex> lock(m_);
    for (size_t i = 0; n > 0 && i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      if (owner[i] == -2) {
        char drain[16];
        // Empties the pipe so the next poll does not return at once for old wake bytes.
        while (::read(wake_[0], drain, sizeof drain) > 0) {
        }
      } else if (owner[i] >= 0) {
        Accept(fds[i].fd, owner[i]);
      } else {
        for (auto& c : connections_) {
          if (c->fd == fds[i].fd) {
            Serve(*c);
            break;
          }
        }
      }
    }
    // Runs every turn, timeout or not, so delayed output goes out once due.
    SendDue();
  }
}

}  // namespace zam::cardsim
