// The device key: twelve upper-case hex digits of the hardware address, ":",
// and the port in decimal.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "db/device_database.h"

namespace {

struct KeyCase {
  uint8_t node[6];
  int port;
  const char* key;
};

// Each row gets a zeroed address record with only the node bytes copied in, so the key can depend
// only on the hardware address and the port. Lower-case input bytes such as 0x9a must come out
// upper case, and negative ports keep their minus sign.
TEST(DeviceKeyTest, HexAddressColonPort) {
  const KeyCase cases[] = {
      {{0x02, 0x00, 0x00, 0x00, 0x00, 0x01}, 1, "020000000001:1"},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 0, "000000000000:0"},
      {{0xAB, 0xCD, 0xEF, 0x01, 0x9a, 0xff}, 65535, "ABCDEF019AFF:65535"},
      {{0x10, 0x20, 0x30, 0x40, 0x50, 0x60}, -1, "102030405060:-1"},
      {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, INT_MAX, "FFFFFFFFFFFF:2147483647"},
      {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, INT_MIN, "010203040506:-2147483648"},
  };
  for (const KeyCase& c : cases) {
    UADDR address;
    std::memset(&address, 0, sizeof(address));
    std::memcpy(address.node, c.node, sizeof(c.node));
    EXPECT_EQ(zam::db::DeviceKey(address, c.port), c.key);
  }
}

}  // namespace
