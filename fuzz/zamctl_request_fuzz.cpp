// zamctl's parsers of outside input: the query string of a metrics request
// (split, decoded and checked), the Prometheus time-out header, and the lines
// of a hosts file. Whatever the bytes, they end in an answer or a message,
// within the limits the parsers promise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "hosts.h"
#include "request.h"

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
  // Each line as an entry of a hosts file.
  std::vector<uint32_t> hosts;
  size_t start = 0;
  while (start < text.size() && hosts.size() < 1024) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    zamctl::AddTarget(text.substr(start, end - start), hosts, &error);
    start = end + 1;
  }
  if (hosts.size() > zamctl::kMaxHosts) std::abort();
  return 0;
}
