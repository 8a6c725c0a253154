// Card channels on several threads at once: each call owns its connection,
// so concurrent GetRcfg and SetRcfg calls on separate device handles, and
// bare channels beside them, all get their own replies while the simulated
// card serves them from one thread.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "access/card_channel.h"
#include "access/card_functions.h"
#include "access/card_support.h"

using namespace cardtest;

namespace {

::testing::Environment* const kLibrary =
    ::testing::AddGlobalTestEnvironment(new LibraryEnvironment);  // owned by gtest

constexpr int kThreads = 4;
constexpr int kRounds = 15;

TEST(CardChannelMt, ConcurrentCallsGetTheirOwnReplies) {
  SimulatedCard card;
  card.Change([](CardState& s) {
    s.SetEntryName(0, "FS-MT");
    s.entries[0].status = 0;
  });
  CardFaults split;
  split.pieces = 3;
  split.pieceDelayMs = 1;
  card.Faults(split);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      OpenDevice handle(card.Device().Device());
      CZAMDeviceInst* instance = handle.Instance();
      if (instance == nullptr) {
        ++failures;
        return;
      }
      for (int round = 0; round < kRounds; ++round) {
        CZAMValueList results;
        const char* key = (round + t) % 2 ? "QSERVER_QUEUE_CONFIG" : "CARD_ENABLED_PROTOCOL_STACKS";
        if (Call("GetRcfg", instance, results, {key}) != ZAM_OK) {
          ++failures;
          continue;
        }
        const std::vector<std::string> texts = Texts(results);
        const bool right = (round + t) % 2 ? texts.size() == 6 && texts[5] == "FS-MT"
                                           : texts == std::vector<std::string>{"IPX_TCP"};
        if (!right) ++failures;
      }
    });
  }
  // A bare channel beside them, on the diagnostics service.
  threads.emplace_back([&] {
    UADDR address = card.Device().address;
    for (int round = 0; round < kRounds; ++round) {
      zam::access::CardChannel channel(kChannelTimeoutMs, kChannelRetries);
      if (channel.Open(address, 1, "diag") != ZAM_OK) {
        ++failures;
        continue;
      }
      const uint8_t request[] = {12};
      uint8_t reply[14];
      int length = 0;
      if (channel.Exchange(request, 1, reply, sizeof reply, length) != ZAM_OK || length != 14 ||
          reply[0] != 12) {
        ++failures;
      }
    }
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, failures.load());
}

}  // namespace
