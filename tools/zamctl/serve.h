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
//
// Only targets that the TargetPolicy allows are scraped (403 otherwise,
// before anything is sent); with users configured every request but
// /healthz needs basic authentication (401); more than maxPerTarget requests
// for one target get 429 and more than maxInflight scrapes 503, at once.
#pragma once

#include <string>
#include <vector>

#include "http_server.h"
#include "scrape.h"
#include "security.h"

namespace zamctl {

struct ServeOptions {
  std::string listenAddress = "127.0.0.1";
  int listenPort = 9640;  // 0 picks a free port (printed on start-up)
  std::vector<std::string> objects;  // the default objects of a scrape
  double scrapeTimeout = 10;  // seconds; Prometheus' header may lower it
  size_t maxInflight = 256;   // scrapes in progress before 503
  size_t maxPerTarget = 4;    // requests in progress for one target before 429
  long maxAge = -2;           // as ScrapeOptions::maxAge
  TargetPolicy targets;       // who may be scraped; empty: nobody
  WebConfig web;              // TLS and basic authentication
  HttpLimits http;            // connections and their time limits
};

// True for an object that holds a secret (a community name, a password):
// serve never reads one.
bool IsSecretObject(const std::string& name);

// Blocks SIGINT and SIGTERM in the calling thread and every thread started
// after it, so that Serve's own thread takes them. Call before the library
// starts its threads.
void BlockStopSignals();

// Serves until SIGINT or SIGTERM (BlockStopSignals first). Returns the exit
// code (0, or 1 when the address cannot be bound or TLS cannot be set up).
// Only GET is served: nothing that comes over HTTP changes a device.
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
