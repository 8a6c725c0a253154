// The parameters of a metrics request, checked before anything is sent to a
// device: "target" (one IPv4 address, given once) and "objects" (optional
// comma-separated lists of object names; repeated, the lists add up). Pure functions
// of their input; safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zamctl {

// Limits on what one request may ask.
constexpr size_t kMaxObjectsPerScrape = 64;
constexpr size_t kMaxObjectNameLength = 128;
constexpr size_t kMaxParameters = 8;

struct ScrapeRequest {
  uint32_t target = 0;
  std::string targetText;  // the dotted form
  std::vector<std::string> objects;  // empty: the server's default list
};

// Splits the query part of a request target ("a=1&b=x%20y") into decoded
// parameters in order ("+" is a blank, "%HH" a byte). Every pair is kept,
// repeats included. False with *error on a bad escape or more than
// kMaxParameters pairs.
bool ParseQuery(const std::string& query, std::vector<std::pair<std::string, std::string>>& out,
                std::string* error);

// params: the decoded query parameters in order. On failure returns false
// with *error holding a message fit for the HTTP answer (status 400).
bool ParseScrapeRequest(const std::vector<std::pair<std::string, std::string>>& params,
                        ScrapeRequest& out, std::string* error);

// One object name: letters, digits and "_", ".", ":", "-", 1 to
// kMaxObjectNameLength long. False with *error (the name shown printable and
// cut short) otherwise.
bool CheckObjectName(const std::string& name, std::string* error);

// A comma-separated list of object names: letters, digits and "_", ".", ":",
// "-", each 1 to kMaxObjectNameLength long; names repeated without regard to
// case are kept once. False with *error on the first bad name.
bool ParseObjectList(const std::string& text, std::vector<std::string>& out, std::string* error);

// The deadline of a scrape in seconds: the configured maximum, lowered (never
// raised) by Prometheus' X-Prometheus-Scrape-Timeout-Seconds header, less a
// margin to write the answer. An unreadable header is ignored.
double ScrapeDeadline(double configured, const std::string& header);

}  // namespace zamctl
