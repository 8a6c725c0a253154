// Host lists of zamctl: IPv4 addresses, CIDR ranges, hosts files, and the
// shard a host belongs to. Pure functions; safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zamctl {

// Dotted IPv4 text ("192.0.2.7") into a host-order number. Host names are not
// resolved: anything else is refused.
bool ParseIPv4(const std::string& text, uint32_t& ip);
std::string FormatIPv4(uint32_t ip);

// The most hosts a list may hold after expansion; a larger range is almost
// certainly a typing mistake.
constexpr size_t kMaxHosts = 65536;

// Appends the hosts of one target: an address, or a CIDR range "a.b.c.d/n"
// (ranges of /30 and wider leave out their network and broadcast addresses).
// False with *error set when the text is neither or the list would grow past
// kMaxHosts.
bool AddTarget(const std::string& text, std::vector<uint32_t>& hosts, std::string* error);

// Reads a hosts file: one address or CIDR range per line; "#" starts a
// comment; blank lines and a UTF-8 byte-order mark at the start are
// skipped. False with *error naming the file and line of the first bad
// entry.
bool ReadHostsFile(const std::string& path, std::vector<uint32_t>& hosts, std::string* error);

// Text from outside as a message shows it: printable ASCII only (other
// bytes become '?'), cut short after 40 characters.
std::string Printable(const std::string& text);

// Drops repeated hosts, keeping the first of each.
void RemoveDuplicates(std::vector<uint32_t>& hosts);

// The shard of a host among n: the same number as Prometheus' "hashmod"
// relabelling with modulus n computes for the host's dotted text (MD5, the
// last eight bytes read big-endian, modulo n).
uint64_t ShardOf(const std::string& hostText, uint64_t n);

// "I/N" with 0 <= I < N.
bool ParseShard(const std::string& text, uint64_t& index, uint64_t& count);

}  // namespace zamctl
