// The card configuration channel against the simulated card on loopback:
// opening (address, method, probe), exchanges under every fault the card can
// play, and the bound on how long a card that says nothing can hold a call.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "access/card_channel.h"
#include "frame/platform/card/card_transport.h"
#include "frame/platform/snmp/udp.h"
#include "testsupport/card_sim.h"

using zam::access::CardChannel;
using zam::card::CardClockMs;
using zam::cardsim::CardFaults;
using zam::cardsim::CardState;
using zam::cardsim::CCardSimulator;

namespace {

constexpr int kTimeoutMs = 150;
constexpr int kRetries = 2;
// Scheduling slack on a loaded machine.
constexpr int kSlackMs = 400;

UADDR Loopback() {
  UADDR a{};
  a.length = 28;
  a.kinds = UADDR_KIND_IP;
  a.ip[0] = 127;
  a.ip[3] = 1;
  return a;
}

class CardChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    index_ = sim_.AddCard(0x7F000001, 0, 0);
    ASSERT_GE(index_, 0);
    ASSERT_TRUE(sim_.Start());
    savedRcfg_ = zam::card::CardServicePort("rcfg");
    savedDiag_ = zam::card::CardServicePort("diag");
    ASSERT_EQ(0, zam::card::CardSetServicePort("rcfg", sim_.RcfgPort(index_)));
    ASSERT_EQ(0, zam::card::CardSetServicePort("diag", sim_.DiagPort(index_)));
  }
  void TearDown() override {
    sim_.Stop();
    zam::card::CardSetServicePort("rcfg", savedRcfg_);
    zam::card::CardSetServicePort("diag", savedDiag_);
  }
  void Faults(const CardFaults& faults) {
    sim_.WithCard(index_, [&](CardState&, CardFaults& f) { f = faults; });
  }
  size_t RequestCount() { return sim_.Requests(index_).size(); }

  CCardSimulator sim_;
  int index_ = -1;
  int savedRcfg_ = 0;
  int savedDiag_ = 0;
};

TEST_F(CardChannelTest, OpenNeedsAnIpv4AddressAndAKnownMethod) {
  struct Case {
    const char* name;
    UADDR address;
    const char* method;
    ZAMResult expected;
    int accepted;  // connections the card saw: the probe and the channel
  };
  UADDR noIp = Loopback();
  noIp.kinds = UADDR_KIND_IPX;
  UADDR zero = Loopback();
  zero.ip[0] = zero.ip[3] = 0;
  UADDR unset = Loopback();
  unset.ip[0] = 192;
  unset.ip[3] = 192;
  const Case cases[] = {
      {"rcfg probes first", Loopback(), "rcfg", ZAM_OK, 2},
      {"RCFG any case", Loopback(), "RCFG", ZAM_OK, 2},
      {"diag skips the probe", Loopback(), "diag", ZAM_OK, 1},
      {"Diag any case", Loopback(), "Diag", ZAM_OK, 1},
      {"no IP kind", noIp, "rcfg", ZAM_ERR_STATUS, 0},
      {"IP 0.0.0.0", zero, "rcfg", ZAM_ERR_STATUS, 0},
      {"IP not set (192.0.0.192)", unset, "diag", ZAM_ERR_STATUS, 0},
      {"unknown method", Loopback(), "telnet", ZAM_ERR_STATUS, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = sim_.Accepted(index_);
    CardChannel channel(kTimeoutMs, kRetries);
    const int64_t start = CardClockMs();
    EXPECT_EQ(c.expected, channel.Open(c.address, 1, c.method));
    EXPECT_EQ(c.expected == ZAM_OK, channel.IsOpen());
    channel.Close();
    if (c.expected != ZAM_OK) {
      EXPECT_LT(CardClockMs() - start, 100) << "refused at once";
    }
    // The card counts connections on its own thread.
    for (int i = 0; i < 100 && sim_.Accepted(index_) - before < c.accepted; ++i) {
      ::usleep(2000);
    }
    EXPECT_EQ(c.accepted, sim_.Accepted(index_) - before);
  }
}

TEST_F(CardChannelTest, OpenFailsWhenNothingListens) {
  // Ports where a card listened and no longer does: the probe sees a
  // refusal (the host is there), the connect fails.
  uint16_t rcfg = 0, diag = 0;
  {
    CCardSimulator gone;
    const int card = gone.AddCard(0x7F000001, 0, 0);
    ASSERT_GE(card, 0);
    rcfg = gone.RcfgPort(card);
    diag = gone.DiagPort(card);
  }
  ASSERT_EQ(0, zam::card::CardSetServicePort("rcfg", rcfg));
  ASSERT_EQ(0, zam::card::CardSetServicePort("diag", diag));
  for (const char* method : {"rcfg", "diag"}) {
    SCOPED_TRACE(method);
    CardChannel channel(kTimeoutMs, kRetries);
    EXPECT_EQ(ZAM_ERR_STATUS, channel.Open(Loopback(), 1, method));
    EXPECT_FALSE(channel.IsOpen());
  }
}

struct ExchangeCase {
  const char* name;
  CardFaults faults;
  ZAMResult expected;
  int length;    // on ZAM_OK
  int requests;  // the card received
};

TEST_F(CardChannelTest, ExchangeUnderFaults) {
  CardFaults split;
  split.pieces = 5;
  CardFaults longer;
  longer.extraBytes = 100;
  CardFaults strays;
  strays.strayReplies = -1;
  CardFaults twoStrays;
  twoStrays.strayReplies = 2;
  CardFaults sixStrays;
  sixStrays.strayReplies = 6;
  CardFaults silent;
  silent.silent = true;
  CardFaults closing;
  closing.closeOnRequest = true;
  CardFaults shortReply;
  shortReply.shortBy = 4;
  CardFaults late;
  late.delayMs = kTimeoutMs + 60;
  const ExchangeCase cases[] = {
      {"whole reply", {}, ZAM_OK, 14, 1},
      {"reply in five pieces", split, ZAM_OK, 14, 1},
      {"over-long reply whose command matches", longer, ZAM_OK, 14, 1},
      // The first request and six resends, one after each stray; the seventh
      // stray ends it.
      {"a stray for every request", strays, ZAM_ERR_TIMEOUT, 0, 7},
      {"two strays, then the reply", twoStrays, ZAM_OK, 14, 3},
      {"six strays, then the reply to the last resend", sixStrays, ZAM_OK, 14, 7},
      {"no answer", silent, ZAM_ERR_TIMEOUT, 0, kRetries},
      {"connection closed", closing, ZAM_ERR_STATUS, 0, 1},
      // Cut short: the channel hands over what came; the caller checks it.
      {"short reply", shortReply, ZAM_OK, 10, 1},
      // Too late for the first attempt: the resend's reply is taken (the
      // first one's is drained or read as the answer, both are the same).
      {"late reply", late, ZAM_OK, 14, 2},
  };
  for (const ExchangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Faults(c.faults);
    sim_.ClearRequests(index_);
    CardChannel channel(kTimeoutMs, kRetries);
    ASSERT_EQ(ZAM_OK, channel.Open(Loopback(), 1, "rcfg"));
    const uint8_t request[] = {12};
    uint8_t reply[14] = {};
    int length = -1;
    EXPECT_EQ(c.expected, channel.Exchange(request, 1, reply, sizeof reply, length));
    if (c.expected == ZAM_OK) {
      EXPECT_EQ(c.length, length);
      EXPECT_EQ(12, reply[0]);
      EXPECT_EQ(0x0F, reply[7]) << "frame types of the card";
      if (length == 14) {
        EXPECT_EQ(0x42, reply[13]);
      }
    }
    channel.Close();
    EXPECT_EQ(static_cast<size_t>(c.requests), RequestCount());
  }
}

TEST_F(CardChannelTest, LeftoversOfAnOverLongSplitReplyDoNotSpoilTheNextExchange) {
  CardFaults f;
  f.extraBytes = 60;
  f.pieces = 4;
  f.pieceDelayMs = 15;
  Faults(f);
  CardChannel channel(kTimeoutMs, 3);
  ASSERT_EQ(ZAM_OK, channel.Open(Loopback(), 1, "rcfg"));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const uint8_t request[] = {14};
    uint8_t reply[3] = {};
    int length = 0;
    ASSERT_EQ(ZAM_OK, channel.Exchange(request, 1, reply, sizeof reply, length));
    EXPECT_EQ(3, length);
    EXPECT_EQ(14, reply[0]);
    EXPECT_EQ(5, reply[2]) << "the card's protocol-stack byte";
  }
}

TEST_F(CardChannelTest, ReceiveReportsTheFullCountOfAnOverLongReply) {
  CardFaults f;
  f.extraBytes = 20;
  Faults(f);
  CardChannel channel(kTimeoutMs, kRetries);
  ASSERT_EQ(ZAM_OK, channel.Open(Loopback(), 1, "diag"));
  const uint8_t request[] = {14};
  int sent = 0;
  ASSERT_EQ(ZAM_OK, channel.Send(request, 1, sent));
  EXPECT_EQ(1, sent);
  uint8_t reply[3] = {};
  int length = 0;
  EXPECT_EQ(ZAM_ERR_TRUNCATED, channel.Receive(reply, sizeof reply, kTimeoutMs, length));
  EXPECT_EQ(23, length);
  EXPECT_EQ(14, reply[0]);
  // Nothing more comes: a receive times out.
  EXPECT_EQ(ZAM_ERR_TIMEOUT, channel.Receive(reply, sizeof reply, 30, length));
  EXPECT_EQ(0, length);
}

// A card that keeps the connection open and never finishes (silent, or one
// byte now and then, and deaf to the end of our side) holds neither an
// exchange nor the close beyond time-out x retries.
TEST_F(CardChannelTest, ACardThatHoldsTheConnectionCannotHoldTheCall) {
  struct Case {
    const char* name;
    CardFaults faults;
  };
  CardFaults silent;
  silent.silent = true;
  silent.holdOpen = true;
  CardFaults trickle;
  trickle.trickle = true;
  trickle.holdOpen = true;
  const Case cases[] = {{"silent", silent}, {"trickling", trickle}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Faults(c.faults);
    CardChannel channel(kTimeoutMs, kRetries);
    ASSERT_EQ(ZAM_OK, channel.Open(Loopback(), 1, "diag"));
    const int64_t start = CardClockMs();
    const uint8_t request[] = {1};
    uint8_t reply[427] = {};
    int length = 0;
    const ZAMResult r = channel.Exchange(request, 1, reply, sizeof reply, length);
    channel.Close();
    const int64_t took = CardClockMs() - start;
    EXPECT_LE(took, kTimeoutMs * kRetries + kSlackMs);
    if (c.faults.silent) {
      EXPECT_EQ(ZAM_ERR_TIMEOUT, r);
    } else {
      // The trickle matches the command; what came by the time-out is handed
      // over, short of the 427 bytes asked for.
      EXPECT_EQ(ZAM_OK, r);
      EXPECT_LT(length, 427);
    }
    EXPECT_FALSE(channel.IsOpen());
  }
}

TEST_F(CardChannelTest, CloseAfterARequestWithoutReplyEndsWhenTheCardDoes) {
  CardChannel channel(1000, 2);
  ASSERT_EQ(ZAM_OK, channel.Open(Loopback(), 1, "rcfg"));
  const uint8_t request[2] = {15, 9};
  int sent = 0;
  ASSERT_EQ(ZAM_OK, channel.Send(request, 2, sent));
  const int64_t start = CardClockMs();
  channel.Close();
  EXPECT_LT(CardClockMs() - start, 500) << "the card's end of stream ends the drain";
  uint8_t stacks = 0;
  sim_.WithCard(index_, [&](CardState& s, CardFaults&) { stacks = s.stacks; });
  EXPECT_EQ(9, stacks);
}

TEST(CardTransport, ALoopbackOnlyBuildConnectsNowhereElse) {
  if (!zam::snmp::SendsToLoopbackOnly()) GTEST_SKIP() << "not a loopback-only build";
  zam::card::CardStream stream;
  const int64_t start = CardClockMs();
  // 192.0.2.1 (TEST-NET-1): refused before any packet.
  EXPECT_EQ(zam::card::CardStream::kUnreachable, stream.Connect(0xC0000201u, 9170, 1000));
  EXPECT_FALSE(zam::card::CardProbeReachable(0xC0000201u, 9170, 1000, 2));
  EXPECT_LT(CardClockMs() - start, 100);
}

TEST(CardTransport, ServicePortsAreSetPerMethod) {
  const int saved = zam::card::CardServicePort("http");
  EXPECT_EQ(0, zam::card::CardServicePort("ipx"));
  EXPECT_EQ(-1, zam::card::CardSetServicePort("ipx", 100));
  EXPECT_EQ(-1, zam::card::CardSetServicePort("http", 0));
  EXPECT_EQ(-1, zam::card::CardSetServicePort("http", 65536));
  EXPECT_EQ(saved, zam::card::CardServicePort("HTTP"));
  EXPECT_EQ(0, zam::card::CardSetServicePort("Http", 8080));
  EXPECT_EQ(8080, zam::card::CardServicePort("http"));
  zam::card::CardSetServicePort("http", saved);
}

}  // namespace
