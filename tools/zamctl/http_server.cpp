#include "http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

namespace zamctl {

using Clock = std::chrono::steady_clock;

namespace {

Clock::time_point After(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(seconds));
}

std::string OpenSslError() {
  unsigned long e = ERR_get_error();
  if (e == 0) return "unknown OpenSSL error";
  char text[256];
  ERR_error_string_n(e, text, sizeof text);
  ERR_clear_error();
  return text;
}

void Address(const sockaddr_storage& a, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (a.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  }
  ip = text;
}

// Set on the thread that refuses connections.
thread_local bool t_refusing = false;

}  // namespace

// ---------------------------------------------------------------- connections

struct HttpServer::Connection {
  enum Phase { kReading, kHandling, kIdle };
  int fd = -1;
  SSL* ssl = nullptr;
  Phase phase = kReading;
  Clock::time_point since = Clock::now();
  std::atomic<bool> evict{false};
};

thread_local HttpServer::Connection* HttpServer::current_ = nullptr;

// A non-blocking socket (or TLS session on it) read through a buffer, each
// wait bounded by the phase's deadline.
class HttpServer::Stream : public httplib::Stream {
 public:
  Stream(HttpServer& server, Connection& c) : server_(server), c_(c) {}

  void SetReadDeadline(Clock::time_point deadline) { readDeadline_ = deadline; }
  bool Buffered() const { return pos_ < len_ || (c_.ssl && SSL_pending(c_.ssl) > 0); }

  // Waits for the socket; false at the deadline, on eviction or when the
  // server stops (for reads), or on a socket error.
  bool Wait(short events, Clock::time_point deadline, bool reading) const {
    for (;;) {
      if (reading && (c_.evict.load() || server_.Stopping())) return false;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{c_.fd, events, 0};
      int r = ::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 100)));
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return false;
    }
  }

  bool Handshake() {
    for (;;) {
      ERR_clear_error();
      int r = SSL_accept(c_.ssl);
      if (r == 1) return true;
      int e = SSL_get_error(c_.ssl, r);
      if (e == SSL_ERROR_WANT_READ) {
        if (!Wait(POLLIN, readDeadline_, true)) return false;
      } else if (e == SSL_ERROR_WANT_WRITE) {
        if (!Wait(POLLOUT, readDeadline_, true)) return false;
      } else {
        return false;
      }
    }
  }

  bool is_readable() const override {
    return Buffered() || Wait(POLLIN, readDeadline_, true);
  }
  bool is_writable() const override {
    return Wait(POLLOUT, After(server_.limits_.writeTimeout), false);
  }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ == len_ && !Fill()) return -1;
    if (pos_ == len_) return 0;  // closed by the client
    size_t n = std::min(size, len_ - pos_);
    std::memcpy(ptr, buffer_ + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    size_t done = 0;
    auto deadline = After(server_.limits_.writeTimeout);
    while (done < size) {
      ssize_t n;
      if (c_.ssl) {
        ERR_clear_error();
        int r = SSL_write(c_.ssl, ptr + done, static_cast<int>(std::min<size_t>(size - done, 1 << 30)));
        if (r > 0) {
          done += static_cast<size_t>(r);
          continue;
        }
        int e = SSL_get_error(c_.ssl, r);
        short events = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
        if (events == 0 || !Wait(events, deadline, false)) return -1;
        continue;
      }
      n = ::send(c_.fd, ptr + done, size - done, MSG_NOSIGNAL);
      if (n > 0) {
        done += static_cast<size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        if (!Wait(POLLOUT, deadline, false)) return -1;
      } else {
        return -1;
      }
    }
    return static_cast<ssize_t>(size);
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    if (::getpeername(c_.fd, reinterpret_cast<sockaddr*>(&a), &n) == 0) Address(a, ip, port);
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    sockaddr_storage a{};
    socklen_t n = sizeof a;
    if (::getsockname(c_.fd, reinterpret_cast<sockaddr*>(&a), &n) == 0) Address(a, ip, port);
  }
  socket_t socket() const override { return c_.fd; }

 private:
  // Reads what has come into the buffer; false on an error or at the
  // deadline, true with an empty buffer when the client closed.
  bool Fill() {
    pos_ = len_ = 0;
    for (;;) {
      if (c_.ssl) {
        ERR_clear_error();
        int r = SSL_read(c_.ssl, buffer_, sizeof buffer_);
        if (r > 0) {
          len_ = static_cast<size_t>(r);
          return true;
        }
        int e = SSL_get_error(c_.ssl, r);
        if (e == SSL_ERROR_ZERO_RETURN) return true;
        short events = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
        if (events == 0 || !Wait(events, readDeadline_, true)) return false;
        continue;
      }
      ssize_t n = ::recv(c_.fd, buffer_, sizeof buffer_, 0);
      if (n > 0) {
        len_ = static_cast<size_t>(n);
        return true;
      }
      if (n == 0) return true;
      if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
      if (!Wait(POLLIN, readDeadline_, true)) return false;
    }
  }

  HttpServer& server_;
  Connection& c_;
  Clock::time_point readDeadline_ = Clock::now();
  char buffer_[4096];
  size_t pos_ = 0, len_ = 0;
};

// ---------------------------------------------------------------- threads

// One thread per connection, made when needed, up to the limit; beyond it a
// slow connection is closed to make room, or the new one refused.
class HttpServer::Pool : public httplib::TaskQueue {
 public:
  Pool(HttpServer& server, size_t max) : server_(server), max_(std::max<size_t>(max, 1)) {
    refuser_ = std::thread([this] { Refuse(); });
  }
  ~Pool() override { shutdown(); }

  void enqueue(std::function<void()> fn) override {
    std::lock_guard<std::mutex> lock(m_);
    jobs_.push_back(std::move(fn));
    if (idle_ >= jobs_.size()) {
      cv_.notify_one();
    } else if (threads_.size() < max_) {
      threads_.emplace_back([this] { Work(); });
    } else if (!server_.EvictOne()) {
      refusals_.push_back(std::move(jobs_.back()));
      jobs_.pop_back();
      refuseCv_.notify_one();
    }
  }

  void shutdown() override {
    {
      std::lock_guard<std::mutex> lock(m_);
      if (stop_) return;
      stop_ = true;
    }
    cv_.notify_all();
    refuseCv_.notify_all();
    for (std::thread& t : threads_) t.join();
    refuser_.join();
  }

 private:
  void Work() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      ++idle_;
      cv_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
      --idle_;
      if (jobs_.empty()) return;  // stopping, nothing left
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  void Refuse() {
    t_refusing = true;
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      refuseCv_.wait(lock, [this] { return stop_ || !refusals_.empty(); });
      if (refusals_.empty()) return;
      std::function<void()> job = std::move(refusals_.front());
      refusals_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  HttpServer& server_;
  size_t max_;
  std::mutex m_;
  std::condition_variable cv_, refuseCv_;
  std::deque<std::function<void()>> jobs_, refusals_;
  std::vector<std::thread> threads_;
  std::thread refuser_;
  size_t idle_ = 0;
  bool stop_ = false;
};

// ---------------------------------------------------------------- server

HttpServer::HttpServer(const HttpLimits& limits) : limits_(limits) {
  new_task_queue = [this] { return new Pool(*this, limits_.maxConnections); };
  set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    if (current_) {
      std::lock_guard<std::mutex> lock(m_);
      current_->phase = Connection::kHandling;
    }
    return gate_ ? gate_(req, res) : HandlerResponse::Unhandled;
  });
}

HttpServer::~HttpServer() {
  if (ctx_) SSL_CTX_free(ctx_);
}

bool HttpServer::UseTls(const std::string& certFile, const std::string& keyFile, bool tls13Only,
                        std::string* error) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) {
    *error = OpenSslError();
    return false;
  }
  SSL_CTX_set_min_proto_version(ctx, tls13Only ? TLS1_3_VERSION : TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  if (SSL_CTX_use_certificate_chain_file(ctx, certFile.c_str()) != 1) {
    *error = "certificate '" + certFile + "': " + OpenSslError();
  } else if (SSL_CTX_use_PrivateKey_file(ctx, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    *error = "key '" + keyFile + "': " + OpenSslError();
  } else if (SSL_CTX_check_private_key(ctx) != 1) {
    *error = "key '" + keyFile + "' does not belong to certificate '" + certFile + "'";
  } else {
    if (ctx_) SSL_CTX_free(ctx_);
    ctx_ = ctx;
    return true;
  }
  SSL_CTX_free(ctx);
  return false;
}

HttpServer::Counters HttpServer::GetCounters() const {
  return {evicted_.load(), refused_.load(), timedOut_.load()};
}

bool HttpServer::Stopping() const { return svr_sock_ == INVALID_SOCKET; }

bool HttpServer::EvictOne() {
  std::lock_guard<std::mutex> lock(m_);
  auto oldest = Clock::now() - std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(limits_.evictAfter));
  Connection* victim = nullptr;
  for (Connection* c : connections_) {
    if (c->phase == Connection::kHandling || c->evict.load() || c->since > oldest) continue;
    if (!victim || c->since < victim->since) victim = c;
  }
  if (!victim) return false;
  victim->evict.store(true);
  ++evicted_;
  return true;
}

void HttpServer::Refuse(socket_t sock) {
  ++refused_;
  if (!ctx_) {
    static const char kAnswer[] =
        "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain\r\nContent-Length: 39\r\n"
        "Retry-After: 1\r\nConnection: close\r\n\r\ntoo many connections; try again later\r\n";
    ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
    (void)!::send(sock, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
}

bool HttpServer::process_and_close_socket(socket_t sock) {
  if (t_refusing) {
    Refuse(sock);
    return false;
  }
  ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
  Connection c;
  c.fd = sock;
  {
    std::lock_guard<std::mutex> lock(m_);
    connections_.push_back(&c);
  }
  current_ = &c;
  Stream stream(*this, c);
  stream.SetReadDeadline(After(limits_.requestTimeout));
  bool ok = true;
  if (ctx_) {
    c.ssl = SSL_new(ctx_);
    ok = c.ssl && SSL_set_fd(c.ssl, sock) == 1 && stream.Handshake();
  }
  bool late = false;
  for (size_t served = 0; ok && served < limits_.maxRequestsPerConnection; ++served) {
    if (served > 0) {
      {
        std::lock_guard<std::mutex> lock(m_);
        c.phase = Connection::kIdle;
        c.since = Clock::now();
      }
      if (!stream.Buffered() && !stream.Wait(POLLIN, After(limits_.keepAliveTimeout), true)) break;
      std::lock_guard<std::mutex> lock(m_);
      c.phase = Connection::kReading;
      c.since = Clock::now();
      stream.SetReadDeadline(After(limits_.requestTimeout));
    }
    bool closed = false;
    ok = process_request(stream, served + 1 == limits_.maxRequestsPerConnection, closed,
                         [&](httplib::Request& req) { req.ssl = c.ssl; });
    if (!ok && Clock::now() >= c.since + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(limits_.requestTimeout)))
      late = c.phase != Connection::kHandling;
    if (closed) break;
  }
  if (late) ++timedOut_;
  current_ = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_);
    connections_.remove(&c);
  }
  if (c.ssl) {
    SSL_shutdown(c.ssl);
    SSL_free(c.ssl);
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ok;
}

}  // namespace zamctl
