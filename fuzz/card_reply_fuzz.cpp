// Fuzzes what a print-server card sends back: the input's first byte picks
// a request, the rest is the card's byte stream, delivered over a socket
// pair once the request has arrived. The exchange (and, for the connection
// table, both exchanges and the table's parser) must take whatever comes
// without crashing, reading past a reply or waiting beyond its bounds; the
// parser is also fed the bytes directly.
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "access/card_channel.h"
#include "access/card_table.h"

using namespace zam::access;

namespace {

// The card's side: answers the first request with all the bytes, then reads
// (and ignores) until the channel ends its side.
void Card(int fd, const uint8_t* data, size_t size) {
  uint8_t request[512];
  if (::read(fd, request, sizeof request) <= 0) return;
  size_t at = 0;
  while (at < size) {
    const ssize_t n = ::send(fd, data + at, size - at, MSG_NOSIGNAL);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  ::shutdown(fd, SHUT_WR);
  while (::read(fd, request, sizeof request) > 0) {
  }
}

// One card thread for the whole run (a thread per input would make every
// input pay for its start and for a leak check): it serves one socket at a
// time, handed over under the lock.
struct CardThread {
  std::mutex m;
  std::condition_variable cv;
  int fd = -1;
  const uint8_t* data = nullptr;
  size_t size = 0;
  bool done = true;

  CardThread() {
    std::thread([this] {
      for (;;) {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [this] { return !done; });
        const int f = fd;
        const uint8_t* d = data;
        const size_t n = size;
        lock.unlock();
        Card(f, d, n);
        lock.lock();
        done = true;
        cv.notify_all();
      }
    }).detach();
  }
  void Serve(int f, const uint8_t* d, size_t n) {
    std::lock_guard<std::mutex> lock(m);
    fd = f;
    data = d;
    size = n;
    done = false;
    cv.notify_all();
  }
  void Wait() {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [this] { return done; });
  }
};

void Check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const uint8_t pick = data[0] % 6;
  const uint8_t* stream = data + 1;
  const size_t length = size - 1;

  // The parser on the bytes as they are.
  CardConnectionTable table;
  const bool first = ParseConnectionReply(stream, static_cast<int>(length), false, table);
  Check(!first || length >= static_cast<size_t>(kConnectionReplyLength));
  ParseConnectionReply(stream, static_cast<int>(length), true, table);
  for (const CardConnectionEntry& e : table.entries) Check(e.Name().size() < kNameField);
  Check(table.PrintServer().size() < kNameField);

  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  static CardThread* card = new CardThread;  // lives as long as the process
  card->Serve(fds[1], stream, length);
  {
    CardChannel channel(5, 1);
    channel.Attach(fds[0]);
    if (pick == 5) {
      CardConnectionTable read;
      if (ReadConnectionTable(channel, read) == ZAM_OK) {
        Check(read.entryCount == 8 || read.entryCount == 16);
        for (const CardConnectionEntry& e : read.entries) Check(e.Name().size() < kNameField);
      }
    } else {
      static const uint8_t kCommands[] = {1, 7, 12, 14, 19};
      static const int kLengths[] = {427, 30, 14, 3, 427};
      const uint8_t request[] = {kCommands[pick]};
      uint8_t reply[427];
      int got = -1;
      const ZAMResult r = channel.Exchange(request, 1, reply, kLengths[pick], got);
      if (r == ZAM_OK) {
        Check(got >= 1 && got <= kLengths[pick]);
        Check(reply[0] == kCommands[pick]);
      }
    }
    channel.Close();
  }
  card->Wait();
  ::close(fds[1]);
  return 0;
}
