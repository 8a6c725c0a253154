/*
 * Checks a metrics request before any device is contacted. ParseQuery splits and percent-decodes
 * the raw query into ordered pairs. ParseScrapeRequest then walks the pairs, taking one target
 * address and any number of object lists, which ParseObjectList merges through CheckObjectName
 * into one list without case-insensitive repeats. On failure the parsers return false with a
 * message in *error and may leave their output partly filled. ScrapeDeadline turns the configured
 * limit and the time-out header into the seconds a scrape may take.
 */
#include "request.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>

#include "hosts.h"

namespace zamctl {
namespace {

bool IsNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == ':' ||
         c == '-';
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

bool ParseQuery(const std::string& query, std::vector<std::pair<std::string, std::string>>& out,
                std::string* error) {
  // Decodes one key or value, failing on a '%' not followed by two hex digits: "a%2Cb+c" gives
  // "a,b c", while "%4" or "%zz" fails.
  auto decode = [&](const std::string& in, std::string& text) {
    text.clear();
    for (size_t i = 0; i < in.size(); ++i) {
      if (in[i] == '+') {
        text += ' ';
      } else if (in[i] == '%') {
        if (i + 2 >= in.size()) return false;
        if (!std::isxdigit(static_cast<unsigned char>(in[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(in[i + 2])))
          return false;
        text += static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        text += in[i];
      }
    }
    return true;
  };
  size_t start = 0;
  while (start < query.size()) {
    size_t amp = query.find('&', start);
    if (amp == std::string::npos) amp = query.size();
    std::string pair = query.substr(start, amp - start);
    start = amp + 1;
    if (pair.empty()) continue;
    // The limit counts pairs already in out and is checked before adding, so a ninth non-empty
    // pair fails and the first eight stay in out.
    if (out.size() >= kMaxParameters) {
      *error = "too many parameters (at most " + std::to_string(kMaxParameters) + ")";
      return false;
    }
    // Only the first '=' splits: "a=b=c" gives key "a" and value "b=c", and a piece with no '='
    // gets an empty value.
    size_t eq = pair.find('=');
    std::string key, value;
    if (!decode(pair.substr(0, eq), key) ||
        !decode(eq == std::string::npos ? "" : pair.substr(eq + 1), value)) {
      *error = "bad %-escape in the query";
      return false;
    }
    out.emplace_back(std::move(key), std::move(value));
  }
  return true;
}

bool CheckObjectName(const std::string& name, std::string* error) {
  if (name.empty()) {
    *error = "empty object name";
    return false;
  }
  if (name.size() > kMaxObjectNameLength) {
    *error = "object name longer than " + std::to_string(kMaxObjectNameLength) + " characters";
    return false;
  }
  for (char c : name) {
    if (!IsNameChar(c)) {
      *error = "object name '" + Printable(name) +
               "' holds a character other than letters, digits, '_', '.', ':' and '-'";
      return false;
    }
  }
  return true;
}

bool ParseObjectList(const std::string& text, std::vector<std::string>& out, std::string* error) {
  std::set<std::string> seen;
  for (const std::string& name : out) seen.insert(Upper(name));
  size_t start = 0;
  // The <= lets the text after the last comma be checked too, so an empty list, a doubled comma or
  // a trailing comma yields an empty name and fails.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string name = text.substr(start, comma - start);
    start = comma + 1;
    if (name.empty()) {
      *error = "empty object name in the list";
      return false;
    }
    if (!CheckObjectName(name, error)) return false;
    if (seen.insert(Upper(name)).second) out.push_back(name);
    // Checked after adding, and only new names grow out, so the 65th distinct name fails while
    // repeats never do.
    if (out.size() > kMaxObjectsPerScrape) {
      *error = "more than " + std::to_string(kMaxObjectsPerScrape) + " objects";
      return false;
    }
  }
  return true;
}

bool ParseScrapeRequest(const std::vector<std::pair<std::string, std::string>>& params,
                        ScrapeRequest& out, std::string* error) {
  if (params.size() > kMaxParameters) {
    *error = "too many parameters (at most " + std::to_string(kMaxParameters) + ")";
    return false;
  }
  bool haveTarget = false;
  for (const auto& [key, value] : params) {
    if (key == "target") {
      if (haveTarget) {
        *error = "parameter 'target' given more than once";
        return false;
      }
      haveTarget = true;
      if (!ParseIPv4(value, out.target)) {
        *error = "target '" + Printable(value) +
                 "' is not an IPv4 address (host names are not resolved)";
        return false;
      }
      out.targetText = FormatIPv4(out.target);
    } else if (key == "objects") {
      // Prometheus sends a list parameter as repeated pairs: their lists add
      // up (names repeated across them count once).
      if (!ParseObjectList(value, out.objects, error)) return false;
    } else {
      *error = "unknown parameter '" + Printable(key) + "'";
      return false;
    }
  }
  if (!haveTarget) {
    *error = "parameter 'target' is missing";
    return false;
  }
  return true;
}

// Example: configured 10 and header "4" give margin min(0.5, 0.4) = 0.4 and deadline 3.6; header
// "30" gives 29.5, so 10 stays.
double ScrapeDeadline(double configured, const std::string& header) {
  double deadline = configured;
  if (!header.empty() && header.size() < 32) {
    char* end = nullptr;
    double asked = std::strtod(header.c_str(), &end);
    // The whole header must be a number: "4s" leaves end on 's' and is ignored, as are infinities,
    // NaN, zero and negatives.
    if (end && *end == '\0' && std::isfinite(asked) && asked > 0) {
      // Leave a tenth (at most half a second) to write the answer.
      double margin = std::min(0.5, asked * 0.1);
      deadline = std::min(deadline, asked - margin);
    }
  }
  return std::max(deadline, 0.05);
}

}  // namespace zamctl
