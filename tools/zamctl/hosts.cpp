/*
 * Turns host lists into IPv4 addresses for polling: AddTarget takes one address or CIDR range,
 * ReadHostsFile passes it each entry of a file, RemoveDuplicates drops repeats, and ShardOf with
 * ParseShard splits hosts among several runs by a hash of the host's text. Addresses are
 * host-order uint32_t values with the first octet in the top byte. Lists are capped at kMaxHosts,
 * and a failing call reports why in *error.
 */
#include "hosts.h"

#include <openssl/evp.h>
#include <sys/stat.h>

#include <fstream>
#include <unordered_set>

namespace zamctl {
namespace {

// A decimal number of at most `maxDigits` digits, the whole text.
bool ParseSmall(const std::string& text, unsigned maxDigits, unsigned long& out) {
  // The digit limit also bounds the value, so it cannot overflow; leading zeros are accepted,
  // "010" giving 10.
  if (text.empty() || text.size() > maxDigits) return false;
  out = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + static_cast<unsigned long>(c - '0');
  }
  return true;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

}  // namespace

std::string Printable(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Quoted input is cut to 40 characters plus "..." and non-printable bytes become '?', so an
    // error message stays one readable line.
    if (out.size() >= 40) {
      out += "...";
      break;
    }
    unsigned char u = static_cast<unsigned char>(c);
    out += (u >= 0x20 && u < 0x7f) ? c : '?';
  }
  return out;
}

bool ParseIPv4(const std::string& text, uint32_t& ip) {
  uint32_t value = 0;
  size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    // The first three parts end at the next dot and the last takes the rest, so "1.2.3.4.5" fails
    // because "4.5" is not all digits; an empty part fails too.
    size_t end = part < 3 ? text.find('.', start) : text.size();
    if (end == std::string::npos) return false;
    unsigned long octet = 0;
    if (!ParseSmall(text.substr(start, end - start), 3, octet) || octet > 255) return false;
    value = (value << 8) | static_cast<uint32_t>(octet);
    start = end + 1;
  }
  ip = value;
  return true;
}

std::string FormatIPv4(uint32_t ip) {
  return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 255) + "." +
         std::to_string((ip >> 8) & 255) + "." + std::to_string(ip & 255);
}

bool AddTarget(const std::string& text, std::vector<uint32_t>& hosts, std::string* error) {
  size_t slash = text.find('/');
  uint32_t ip = 0;
  // With no slash, substr(0, npos) is the whole text.
  if (!ParseIPv4(text.substr(0, slash), ip)) {
    *error = "'" + Printable(text) +
             "' is not an IPv4 address or CIDR range (host names are not resolved)";
    return false;
  }
  if (slash == std::string::npos) {
    if (hosts.size() >= kMaxHosts) {
      *error = "more than " + std::to_string(kMaxHosts) + " hosts";
      return false;
    }
    hosts.push_back(ip);
    return true;
  }
  unsigned long bits = 0;
  if (!ParseSmall(text.substr(slash + 1), 2, bits) || bits > 32) {
    *error = "'" + Printable(text) + "' has no valid prefix length (0 to 32)";
    return false;
  }
  uint64_t size = uint64_t{1} << (32 - bits);
  uint32_t first = bits == 0 ? 0 : ip & ~static_cast<uint32_t>(size - 1);
  uint64_t skip = size >= 4 ? 1 : 0;  // network and broadcast addresses
  uint64_t count = size - 2 * skip;
  // The limit is checked before anything is pushed, so a refused range adds nothing.
  if (hosts.size() + count > kMaxHosts) {
    *error = "'" + Printable(text) + "' holds " + std::to_string(count) + " hosts; at most " +
             std::to_string(kMaxHosts) + " are polled at once";
    return false;
  }
  for (uint64_t i = skip; i < size - skip; ++i) hosts.push_back(first + static_cast<uint32_t>(i));
  return true;
}

bool ReadHostsFile(const std::string& path, std::vector<uint32_t>& hosts, std::string* error) {
  // A directory opens like a file and reads as empty: say what it is.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    *error = path + ": is a directory, not a hosts file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot be read";
    return false;
  }
  std::string line;
  int number = 0;
  // On an error, hosts from earlier lines stay in the list.
  while (std::getline(in, line)) {
    ++number;
    // A file saved by an editor that marks UTF-8 starts with the mark.
    if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    if (line.size() > 4096) {
      *error = path + ":" + std::to_string(number) + ": line too long";
      return false;
    }
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.resize(hash);
    std::string entry = Trim(line);
    if (entry.empty()) continue;
    std::string why;
    if (!AddTarget(entry, hosts, &why)) {
      *error = path + ":" + std::to_string(number) + ": " + why;
      return false;
    }
  }
  return true;
}

void RemoveDuplicates(std::vector<uint32_t>& hosts) {
  std::unordered_set<uint32_t> seen;
  size_t out = 0;
  for (uint32_t h : hosts) {
    // The list is compacted in place, keeping each address at its first position.
    if (seen.insert(h).second) hosts[out++] = h;
  }
  hosts.resize(out);
}

uint64_t ShardOf(const std::string& hostText, uint64_t n) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(hostText.data(), hostText.size(), digest, &length, EVP_md5(), nullptr);
  uint64_t value = 0;
  // Bytes 8 to 15 of the MD5 digest, read big-endian, give a value taken modulo n, so the same
  // host text always falls in the same shard; n of zero gives shard 0.
  for (unsigned i = 8; i < 16 && i < length; ++i) value = (value << 8) | digest[i];
  return n == 0 ? 0 : value % n;
}

bool ParseShard(const std::string& text, uint64_t& index, uint64_t& count) {
  size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  unsigned long i = 0, n = 0;
  if (!ParseSmall(text.substr(0, slash), 6, i) || !ParseSmall(text.substr(slash + 1), 6, n))
    return false;
  // Both numbers have at most six digits and the index must be below the count: "2/4" is accepted,
  // "4/4" and "0/0" are refused.
  if (n == 0 || i >= n) return false;
  index = i;
  count = n;
  return true;
}

}  // namespace zamctl
