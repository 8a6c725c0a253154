// The HTTP (and HTTPS) server of `zamctl serve`: cpp-httplib parses and
// routes the requests, and this class owns the connections, so that no
// client can hold the server:
//
//  - a client has `requestTimeout` seconds to send one whole request (the TLS
//    handshake counted in the first), and `keepAliveTimeout` idle seconds
//    between two requests of a connection; a client that sends a byte now and
//    then gains nothing;
//  - each connection has a thread while it lasts, up to `maxConnections`.
//    When every one is taken and another connection comes, the connection
//    that has spent the longest time sending its request (or idle, at least
//    `evictAfter` seconds) is closed to make room; when none has, the new
//    connection gets 503 at once. So a flood of slow requests delays a
//    well-formed one by at most about `evictAfter`.
//
// TLS uses OpenSSL with the certificate chain and key of UseTls. Handlers run
// on the connection's thread, as cpp-httplib runs them.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>

typedef struct ssl_ctx_st SSL_CTX;

namespace zamctl {

struct HttpLimits {
  double requestTimeout = 5;     // seconds to send one request
  double keepAliveTimeout = 5;   // idle seconds between requests of a connection
  double writeTimeout = 10;      // seconds a client may stall reading an answer
  size_t maxConnections = 512;   // connections held at once (one thread each)
  double evictAfter = 0.5;       // see above
  size_t maxRequestsPerConnection = 1000;
};

class HttpServer : public httplib::Server {
 public:
  explicit HttpServer(const HttpLimits& limits);
  ~HttpServer() override;
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Serves HTTPS from now on: a PEM certificate chain and its private key.
  // False with *error (OpenSSL's reason) when they cannot be used.
  bool UseTls(const std::string& certFile, const std::string& keyFile, bool tls13Only,
              std::string* error);
  bool Tls() const { return ctx_ != nullptr; }

  // Runs for each request once its headers have arrived, before routing
  // (authentication): Handled answers the request with what the gate set.
  void SetGate(HandlerWithResponse gate) { gate_ = std::move(gate); }

  struct Counters {
    uint64_t evicted = 0;   // connections closed to make room
    uint64_t refused = 0;   // connections answered 503 at once
    uint64_t timedOut = 0;  // connections closed for a late request
  };
  Counters GetCounters() const;

 private:
  struct Connection;
  class Stream;
  class Pool;
  friend class Stream;
  friend class Pool;
  // The connection handled by this thread, so that the gate can mark it busy.
  static thread_local Connection* current_;

  bool process_and_close_socket(socket_t sock) override;
  void Refuse(socket_t sock);
  bool Stopping() const;
  // Marks the oldest slow connection to be closed; false when none may be.
  bool EvictOne();

  HttpLimits limits_;
  SSL_CTX* ctx_ = nullptr;
  HandlerWithResponse gate_;
  std::mutex m_;
  std::list<Connection*> connections_;
  std::atomic<uint64_t> evicted_{0}, refused_{0}, timedOut_{0};
};

}  // namespace zamctl
