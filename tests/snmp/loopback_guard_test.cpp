// A build made for tests sends datagrams to 127.0.0.0/8 only. The refusals
// are checked in a child process moved into a network namespace of its own,
// which has no route anywhere: should the guard ever fail, the datagram still
// cannot leave the machine, and the send fails with ENETUNREACH instead of
// the guard's EPERM, which is what the test looks for.
#include <gtest/gtest.h>

#include <sched.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include "frame/platform/snmp/snmp_client.h"
#include "frame/platform/snmp/udp.h"
#include "testsupport/process.h"

using namespace zam::snmp;

namespace {

constexpr int kSkip = 77;

TEST(LoopbackGuard, TheLibraryIsBuiltAsConfigured) {
  EXPECT_EQ(SendsToLoopbackOnly(), ZAM_CONFIGURED_LOOPBACK_ONLY != 0)
      << "the ZAM_LOOPBACK_ONLY option does not reach the UDP layer";
}

TEST(LoopbackGuard, LoopbackAddressesAreReached) {
  // The whole of 127.0.0.0/8 is this machine; each address gets its datagram.
  for (uint32_t ip : {0x7F000001u, 0x7F000002u, 0x7F010203u, 0x7FFFFFFEu}) {
    UdpSocket receiver, sender;
    ASSERT_TRUE(receiver.Open());
    ASSERT_TRUE(receiver.Bind(ip, 0)) << std::hex << ip;
    ASSERT_TRUE(sender.Open());
    const char text[] = "ping";
    ASSERT_TRUE(sender.SendTo(ip, receiver.LocalPort(), text, sizeof text)) << std::hex << ip;
    char buf[16] = {};
    uint32_t from = 0;
    uint16_t fromPort = 0;
    EXPECT_EQ(receiver.ReceiveFrom(buf, sizeof buf, 2000, from, fromPort),
              static_cast<long>(sizeof text))
        << std::hex << ip;
    EXPECT_STREQ(buf, "ping");
  }
}

TEST(LoopbackGuard, OtherAddressesAreRefusedBeforeAnythingIsSent) {
  if (!SendsToLoopbackOnly()) GTEST_SKIP() << "built with ZAM_LOOPBACK_ONLY=OFF";
  // Documentation ranges, a private network, the unspecified address,
  // broadcast and multicast: none of them may be sent to.
  static const uint32_t kRefused[] = {0xC0000201u /* 192.0.2.1 */, 0x0A000001u /* 10.0.0.1 */,
                                      0x00000000u /* 0.0.0.0 */,   0xFFFFFFFFu,
                                      0xE0000001u /* 224.0.0.1 */, 0x80000001u /* 128.0.0.1 */,
                                      0x7E000001u /* 126.0.0.1 */};
  ChildProcess child;
  ASSERT_TRUE(child.Fork([] {
    if (::unshare(CLONE_NEWNET) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
      return kSkip;
    int failed = 0;
    for (uint32_t ip : kRefused) {
      ++failed;
      UdpSocket s;
      if (!s.Open()) return 100 + failed;
      errno = 0;
      const char text[] = "x";
      if (s.SendTo(ip, 161, text, sizeof text) || errno != EPERM) return failed;
    }
    // The client reports the refusal as a socket error at once, without
    // waiting out its time-outs.
    CSnmpClient client("192.0.2.1", "public", "private", 2000, 2, 0, 161);
    CSnmpVarBindList list;
    list.Add(CSnmpVarBind(".1.3.6.1.2.1.1.1.0"));
    const auto start = std::chrono::steady_clock::now();
    if (client.Get(list) != SNMP_SOCKET_ERROR) return 50;
    if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(1000)) return 51;
    return 0;
  }));
  const int status = child.Wait(30000);
  if (status == kSkip) GTEST_SKIP() << "no network namespace for the refusal check";
  EXPECT_EQ(status, 0) << "1..7: that address was not refused with EPERM; 50/51: the client "
                          "did not fail at once; 100+: no socket";
}

}  // namespace
