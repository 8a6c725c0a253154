// zamctl's parsers of outside input: the query string of a metrics request
// (split, decoded and checked), the Prometheus time-out header, the basic
// authentication header, and the lines of a hosts file and an allow-list.
// Whatever the bytes, they end in an answer or a message, within the limits
// the parsers promise.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <openssl/evp.h>

#include "hosts.h"
#include "request.h"
#include "security.h"

namespace {

// A header that parses gives back what it holds: encoded again, it parses
// to the same user and password.
void CheckAuthorization(const std::string& header) {
  std::string user, password;
  if (!zamctl::ParseBasicAuthorization(header, user, password)) return;
  if (user.find(':') != std::string::npos) std::abort();
  std::string plain = user + ":" + password;
  std::vector<unsigned char> encoded(plain.size() / 3 * 4 + 8);
  int n = EVP_EncodeBlock(encoded.data(), reinterpret_cast<const unsigned char*>(plain.data()),
                          static_cast<int>(plain.size()));
  std::string again = "Basic " + std::string(reinterpret_cast<char*>(encoded.data()), static_cast<size_t>(n));
  std::string user2, password2;
  if (again.size() <= 1024 &&
      (!zamctl::ParseBasicAuthorization(again, user2, password2) || user2 != user ||
       password2 != password))
    std::abort();
}

// An allow-list entry that parses is a network with its host bits clear.
void CheckCidr(const std::string& line) {
  uint32_t network = 0;
  int bits = -1;
  std::string error;
  if (!zamctl::ParseCidr(line, network, bits, &error)) {
    if (error.empty()) std::abort();
    return;
  }
  if (bits < 0 || bits > 32) std::abort();
  uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
  if ((network & ~mask) != 0) std::abort();
  zamctl::TargetPolicy policy;
  if (!policy.Allow(line, &error) || !policy.Allows(network) || !policy.Allows(network | ~mask))
    std::abort();
}

// A message quotes outside input printable and cut short.
void CheckMessage(const std::string& error) {
  if (error.empty() || error.size() > 400) std::abort();
  for (char c : error) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7f) std::abort();
  }
}

// A name that passes holds only the characters of object names.
void CheckName(const std::string& name) {
  std::string error;
  if (!zamctl::CheckObjectName(name, &error)) {
    CheckMessage(error);
    return;
  }
  if (name.empty() || name.size() > zamctl::kMaxObjectNameLength) std::abort();
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!(std::isalnum(u) || c == '_' || c == '.' || c == ':' || c == '-')) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::pair<std::string, std::string>> params;
  std::string error;
  if (zamctl::ParseQuery(text, params, &error)) {
    if (params.size() > zamctl::kMaxParameters) std::abort();
    zamctl::ScrapeRequest request;
    if (zamctl::ParseScrapeRequest(params, request, &error)) {
      if (request.objects.size() > zamctl::kMaxObjectsPerScrape) std::abort();
      uint32_t ip = 0;
      if (!zamctl::ParseIPv4(request.targetText, ip) || ip != request.target) std::abort();
    } else if (error.empty()) {
      std::abort();
    }
  } else if (error.empty()) {
    std::abort();
  }
  double deadline = zamctl::ScrapeDeadline(10, text.substr(0, 40));
  if (!(deadline >= 0.05 && deadline <= 10)) std::abort();
  CheckAuthorization(text);
  // Each line as an entry of a hosts file, an allow-list and a header.
  std::vector<uint32_t> hosts;
  size_t start = 0;
  while (start < text.size() && hosts.size() < 1024) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!zamctl::AddTarget(line, hosts, &error)) CheckMessage(error);
    CheckName(line);
    CheckCidr(line);
    CheckAuthorization(line);
    start = end + 1;
  }
  if (hosts.size() > zamctl::kMaxHosts) std::abort();
  return 0;
}
