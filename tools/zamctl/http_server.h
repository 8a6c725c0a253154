// The HTTP (and HTTPS) server of `zamctl serve`: cpp-httplib parses and
// routes the requests, and this class owns the connections, so that no
// client can hold the server.
//
// One reader thread waits on every connection at once until it has sent a
// whole request head (TLS handshake included); only then does a worker
// thread take the connection, answer the request and hand it back to the
// reader to wait for the next one. A slow or silent client therefore costs a
// socket, never a worker, and a well-formed request never queues behind
// slow ones:
//
//  - a client has `requestTimeout` seconds to send a request head and
//    `keepAliveTimeout` idle seconds between two requests; then its
//    connection is closed;
//  - at most `maxConnections` connections are kept; another one closes the
//    one that has waited longest for its request (its client was the
//    slowest);
//  - `workers` threads answer whole requests.
//
// TLS uses OpenSSL with the certificate chain and key of UseTls. Handlers run
// on the worker threads.
#pragma once

#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

namespace zamctl {

struct HttpLimits {
  double requestTimeout = 5;     // seconds to send one request head
  double keepAliveTimeout = 5;   // idle seconds between requests of a connection
  double writeTimeout = 10;      // seconds a client may stall reading an answer
  size_t maxConnections = 1024;  // connections kept at once
  size_t workers = 32;           // threads answering whole requests
  size_t maxRequestsPerConnection = 1000;
  size_t maxHead = 32 * 1024;    // bytes of a request head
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

 private:
  struct Connection;
  class Stream;
  class Listener;
  friend class Stream;
  friend class Listener;

  // Called by cpp-httplib's listener for each accepted socket: hands it to
  // the reader and returns.
  bool process_and_close_socket(socket_t sock) override;
  void Read();
  void Work();
  void Answer(std::unique_ptr<Connection> c);
  void Wake();
  void StartConnections();
  void StopConnections();
  bool Stopping() const;

  HttpLimits limits_;
  SSL_CTX* ctx_ = nullptr;
  HandlerWithResponse gate_;

  std::mutex m_;
  std::condition_variable ready_;
  bool stop_ = false;
  bool started_ = false;
  std::vector<std::unique_ptr<Connection>> incoming_;  // to the reader
  std::deque<std::unique_ptr<Connection>> whole_;      // to the workers
  size_t connections_ = 0;                             // kept in all
  size_t evict_ = 0;  // connections the reader is to close to make room
  int wake_[2] = {-1, -1};
  std::thread reader_;
  std::vector<std::thread> workers_;
};

}  // namespace zamctl
