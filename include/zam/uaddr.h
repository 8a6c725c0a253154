// UADDR, the 28-byte network address record of a device. It is stored byte
// for byte in the database files, so its layout is fixed (docs/uaddr.md):
//   offset 0  length of the record, 28 (host byte order)
//   offset 4  address kinds present: bit 0 IP, bit 1 IPX (host byte order)
//   offset 8  IPv4 address, network byte order (as in struct in_addr)
//   offset 12 IPv4 gateway, network byte order
//   offset 16 IPX network number, network byte order
//   offset 20 hardware (MAC) address, also the IPX node number
//   offset 26 two bytes, not read by the library
#pragma once

#include <cstdint>

enum : uint32_t {
  UADDR_KIND_IP = 1u,
  UADDR_KIND_IPX = 2u,
};

struct UADDR {
  uint32_t length;      // 28
  uint32_t kinds;       // UADDR_KIND_IP | UADDR_KIND_IPX
  uint8_t ip[4];        // IPv4 address, first octet first
  uint8_t gateway[4];   // IPv4 gateway, first octet first
  uint8_t ipxNet[4];    // IPX network number, most significant byte first
  uint8_t node[6];      // hardware address / IPX node
  uint8_t reserved[2];  // not read
};
static_assert(sizeof(UADDR) == 28, "UADDR is a 28-byte record");
