// `zamctl serve`: an HTTP endpoint in Prometheus' text exposition format.
//
//   GET /metrics?target=HOST[&objects=A,B]   one device, read now
//   GET /healthz                              "ok" while the server runs
//
// Each scrape runs on a thread of its own and is awaited for at most its
// deadline: a device that does not answer in time gets zam_up 0 at the
// deadline while its scrape finishes in the background, and a second request
// for the same target and objects joins the scrape in progress instead of
// starting another. Requests for other targets never wait for it.
#pragma once

#include <string>
#include <vector>

#include "scrape.h"

namespace zamctl {

struct ServeOptions {
  std::string listenAddress = "127.0.0.1";
  int listenPort = 9640;  // 0 picks a free port (printed on start-up)
  std::vector<std::string> objects;  // the default objects of a scrape
  double scrapeTimeout = 10;  // seconds; Prometheus' header may lower it
  size_t maxInflight = 256;   // scrapes in progress before 503
  int threads = 32;           // HTTP worker threads
  long maxAge = -2;           // as ScrapeOptions::maxAge
};

// Blocks SIGINT and SIGTERM in the calling thread and every thread started
// after it, so that Serve's own thread takes them. Call before the library
// starts its threads.
void BlockStopSignals();

// Serves until SIGINT or SIGTERM (BlockStopSignals first). Returns the exit code (0, or 1 when the
// address cannot be bound).
int Serve(Library& library, const ServeOptions& options);

// The exposition text of one scrape. timedOut: the deadline passed before
// the device answered.
std::string RenderMetrics(const DeviceResult& device, bool timedOut, double seconds);

// A metric name for an object: "zam_" and the lower-case name (without its
// own "ZAM_" prefix), every character outside [a-z0-9_] turned into "_".
std::string MetricName(const std::string& object);
// A label value escaped for the exposition format (backslash, quote, line
// feed), with bytes that are not UTF-8 replaced by "?".
std::string LabelValue(const std::string& text);

}  // namespace zamctl
