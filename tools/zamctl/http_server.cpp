#include "http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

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

// How long a worker waits for the next request of a connection it has just
// answered before handing the connection back to the reader.
constexpr int kLingerMs = 2;

// A request head has ended (a blank line after its header lines).
bool HeadComplete(const std::string& bytes) {
  return bytes.find("\r\n\r\n") != std::string::npos || bytes.find("\n\n") != std::string::npos;
}

}  // namespace

// ---------------------------------------------------------------- connections

struct HttpServer::Connection {
  int fd = -1;
  SSL* ssl = nullptr;
  bool handshaken = false;
  std::string buffer;  // read and not yet parsed
  short want = POLLIN;  // what the reader waits for
  Clock::time_point since = Clock::now();  // began to wait for its request
  Clock::time_point deadline;
  bool idle = false;  // between two requests: no byte of the next one yet
  size_t served = 0;

  ~Connection() {
    if (ssl) {
      SSL_shutdown(ssl);
      SSL_free(ssl);
    }
    if (fd >= 0) {
      ::shutdown(fd, SHUT_RDWR);
      ::close(fd);
    }
  }

  // Reads what has come. kWhole once a request head is in the buffer,
  // kClose when the client closed, failed or sent too much.
  enum Progress { kWait, kWhole, kClose };
  Progress Advance(size_t maxHead) {
    if (ssl && !handshaken) {
      ERR_clear_error();
      int r = SSL_accept(ssl);
      if (r != 1) return WaitFor(SSL_get_error(ssl, r));
      handshaken = true;
    }
    char bytes[4096];
    for (;;) {
      if (HeadComplete(buffer) || buffer.size() >= maxHead) return kWhole;
      if (ssl) {
        ERR_clear_error();
        int r = SSL_read(ssl, bytes, sizeof bytes);
        if (r <= 0) return WaitFor(SSL_get_error(ssl, r));
        buffer.append(bytes, static_cast<size_t>(r));
        continue;
      }
      ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
      if (n > 0) {
        buffer.append(bytes, static_cast<size_t>(n));
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        want = POLLIN;
        return kWait;
      } else {
        return kClose;
      }
    }
  }

 private:
  Progress WaitFor(int sslError) {
    if (sslError == SSL_ERROR_WANT_READ) want = POLLIN;
    else if (sslError == SSL_ERROR_WANT_WRITE) want = POLLOUT;
    else return kClose;
    return kWait;
  }
};

// The connection as cpp-httplib reads and writes it: the bytes the reader
// took first, then the non-blocking socket (or TLS session), each wait
// bounded.
class HttpServer::Stream : public httplib::Stream {
 public:
  Stream(HttpServer& server, Connection& c) : server_(server), c_(c) {
    buffer_.swap(c_.buffer);
  }

  void SetReadDeadline(Clock::time_point deadline) { readDeadline_ = deadline; }

  // Hands the bytes not parsed yet back to the connection (and what the TLS
  // session has decrypted), for the next request.
  void GiveBack() {
    c_.buffer = buffer_.substr(pos_);
    char bytes[4096];
    while (c_.ssl && SSL_pending(c_.ssl) > 0) {
      int r = SSL_read(c_.ssl, bytes, sizeof bytes);
      if (r <= 0) break;
      c_.buffer.append(bytes, static_cast<size_t>(r));
    }
  }

  // Waits for the socket; false at the deadline, on a socket error, or (for
  // reads) when the server stops.
  bool Wait(short events, Clock::time_point deadline, bool reading) const {
    for (;;) {
      if (reading && server_.Stopping()) return false;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{c_.fd, events, 0};
      int r = ::poll(&p, 1, static_cast<int>(std::min<long>(left.count(), 100)));
      if (r > 0) return true;
      if (r < 0 && errno != EINTR) return false;
    }
  }

  bool is_readable() const override {
    return pos_ < buffer_.size() || (c_.ssl && SSL_pending(c_.ssl) > 0) ||
           Wait(POLLIN, readDeadline_, true);
  }
  bool is_writable() const override {
    return Wait(POLLOUT, After(server_.limits_.writeTimeout), false);
  }

  ssize_t read(char* ptr, size_t size) override {
    if (pos_ == buffer_.size() && !Fill()) return -1;
    if (pos_ == buffer_.size()) return 0;  // closed by the client
    size_t n = std::min(size, buffer_.size() - pos_);
    std::memcpy(ptr, buffer_.data() + pos_, n);
    pos_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    size_t done = 0;
    auto deadline = After(server_.limits_.writeTimeout);
    while (done < size) {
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
      ssize_t n = ::send(c_.fd, ptr + done, size - done, MSG_NOSIGNAL);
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
  // deadline, true with nothing new when the client closed.
  bool Fill() {
    buffer_.clear();
    pos_ = 0;
    char bytes[4096];
    for (;;) {
      if (c_.ssl) {
        ERR_clear_error();
        int r = SSL_read(c_.ssl, bytes, sizeof bytes);
        if (r > 0) {
          buffer_.assign(bytes, static_cast<size_t>(r));
          return true;
        }
        int e = SSL_get_error(c_.ssl, r);
        if (e == SSL_ERROR_ZERO_RETURN) return true;
        short events = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
        if (events == 0 || !Wait(events, readDeadline_, true)) return false;
        continue;
      }
      ssize_t n = ::recv(c_.fd, bytes, sizeof bytes, 0);
      if (n > 0) {
        buffer_.assign(bytes, static_cast<size_t>(n));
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
  std::string buffer_;
  size_t pos_ = 0;
};

// cpp-httplib's listener hands each accepted socket over here; it is passed
// to the reader at once, on the listener's thread.
class HttpServer::Listener : public httplib::TaskQueue {
 public:
  explicit Listener(HttpServer& server) : server_(server) { server_.StartConnections(); }
  void enqueue(std::function<void()> fn) override { fn(); }
  void shutdown() override { server_.StopConnections(); }

 private:
  HttpServer& server_;
};

// ---------------------------------------------------------------- server

HttpServer::HttpServer(const HttpLimits& limits) : limits_(limits) {
  limits_.maxConnections = std::max<size_t>(limits_.maxConnections, 1);
  limits_.workers = std::max<size_t>(limits_.workers, 1);
  new_task_queue = [this] { return new Listener(*this); };
  set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    return gate_ ? gate_(req, res) : HandlerResponse::Unhandled;
  });
}

HttpServer::~HttpServer() {
  StopConnections();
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

bool HttpServer::Stopping() const { return svr_sock_ == INVALID_SOCKET; }

void HttpServer::StartConnections() {
  std::lock_guard<std::mutex> lock(m_);
  if (started_) return;
  started_ = true;
  stop_ = false;
  if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
  reader_ = std::thread([this] { Read(); });
  for (size_t i = 0; i < limits_.workers; ++i) workers_.emplace_back([this] { Work(); });
}

void HttpServer::StopConnections() {
  {
    std::lock_guard<std::mutex> lock(m_);
    if (!started_) return;
    started_ = false;
    stop_ = true;
  }
  Wake();
  ready_.notify_all();
  reader_.join();
  // The workers end the requests they answer (their scrapes end first).
  for (std::thread& t : workers_) t.join();
  workers_.clear();
  incoming_.clear();
  whole_.clear();
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

void HttpServer::Wake() {
  if (wake_[1] >= 0) (void)!::write(wake_[1], "x", 1);
}

bool HttpServer::process_and_close_socket(socket_t sock) {
  ::fcntl(sock, F_SETFL, ::fcntl(sock, F_GETFL) | O_NONBLOCK);
  // An answer goes out in several writes (head, body): without this the
  // last one waits for the client's delayed acknowledgement.
  int on = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  auto c = std::make_unique<Connection>();
  c->fd = sock;
  c->deadline = After(limits_.requestTimeout);
  if (ctx_) {
    c->ssl = SSL_new(ctx_);
    if (!c->ssl || SSL_set_fd(c->ssl, sock) != 1) return false;  // closed with c
  }
  {
    std::lock_guard<std::mutex> lock(m_);
    if (stop_) return false;
    if (connections_ >= limits_.maxConnections) ++evict_;
    ++connections_;
    incoming_.push_back(std::move(c));
  }
  Wake();
  return true;
}

// The reader: every connection that has not sent a whole request yet, in
// one poll.
void HttpServer::Read() {
  std::vector<std::unique_ptr<Connection>> waiting;
  std::vector<pollfd> fds;
  auto drop = [this](std::unique_ptr<Connection>& c) {
    c.reset();
    std::lock_guard<std::mutex> lock(m_);
    --connections_;
  };
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(m_);
      if (stop_) break;
      for (auto& c : incoming_) waiting.push_back(std::move(c));
      incoming_.clear();
      // Too many connections: the ones that have waited longest for their
      // request make room.
      while (evict_ > 0 && !waiting.empty()) {
        --evict_;
        auto oldest = std::min_element(waiting.begin(), waiting.end(), [](const auto& a, const auto& b) {
          return a->since < b->since;
        });
        oldest->reset();
        --connections_;
        waiting.erase(oldest);
      }
      evict_ = 0;
    }
    fds.assign(1, pollfd{wake_[0], POLLIN, 0});
    auto now = Clock::now();
    auto next = now + std::chrono::milliseconds(100);
    for (const auto& c : waiting) {
      fds.push_back(pollfd{c->fd, c->want, 0});
      next = std::min(next, c->deadline);
    }
    int timeout = static_cast<int>(std::max<long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1));
    int r = ::poll(fds.data(), fds.size(), timeout);
    if (r < 0 && errno != EINTR) break;
    char drain[64];
    while (wake_[0] >= 0 && ::read(wake_[0], drain, sizeof drain) > 0) {
    }
    now = Clock::now();
    std::vector<std::unique_ptr<Connection>> still;
    for (size_t i = 0; i < waiting.size(); ++i) {
      auto& c = waiting[i];
      Connection::Progress p = Connection::kWait;
      if (fds[i + 1].revents != 0) p = c->Advance(limits_.maxHead);
      if (c->idle && !c->buffer.empty()) {
        // The next request has begun: it has the time of a request.
        c->idle = false;
        c->deadline = After(limits_.requestTimeout);
      }
      if (p == Connection::kWhole) {
        std::lock_guard<std::mutex> lock(m_);
        whole_.push_back(std::move(c));
        ready_.notify_one();
      } else if (p == Connection::kClose || now >= c->deadline) {
        drop(c);
      } else {
        still.push_back(std::move(c));
      }
    }
    waiting.swap(still);
  }
  for (auto& c : waiting) drop(c);
}

void HttpServer::Work() {
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    ready_.wait(lock, [this] { return stop_ || !whole_.empty(); });
    if (whole_.empty()) return;
    std::unique_ptr<Connection> c = std::move(whole_.front());
    whole_.pop_front();
    lock.unlock();
    Answer(std::move(c));
    lock.lock();
  }
}

// Answers the requests the connection has sent, then hands it back to the
// reader to wait for the next one.
void HttpServer::Answer(std::unique_ptr<Connection> c) {
  for (;;) {
    bool closed = false, ok;
    {
      Stream stream(*this, *c);
      stream.SetReadDeadline(After(limits_.requestTimeout));
      ok = process_request(stream, c->served + 1 >= limits_.maxRequestsPerConnection, closed,
                           [&](httplib::Request& req) { req.ssl = c->ssl; });
      if (ok && !closed) stream.GiveBack();
    }
    ++c->served;
    if (!ok || closed || c->served >= limits_.maxRequestsPerConnection || Stopping()) {
      c.reset();
      std::lock_guard<std::mutex> lock(m_);
      --connections_;
      return;
    }
    if (HeadComplete(c->buffer)) continue;  // the next request came with this one
    // A client that scrapes again at once (a benchmark, a burst) is answered
    // on this thread; the others go back to the reader.
    pollfd next{c->fd, POLLIN, 0};
    if (::poll(&next, 1, kLingerMs) > 0) {
      Connection::Progress p = c->Advance(limits_.maxHead);
      if (p == Connection::kWhole) continue;
      if (p == Connection::kClose) {
        c.reset();
        std::lock_guard<std::mutex> lock(m_);
        --connections_;
        return;
      }
    }
    c->since = Clock::now();
    c->deadline = After(limits_.keepAliveTimeout);
    c->idle = true;
    c->want = POLLIN;
    {
      std::lock_guard<std::mutex> lock(m_);
      if (stop_) {
        c.reset();
        --connections_;
        return;
      }
      incoming_.push_back(std::move(c));
    }
    Wake();
    return;
  }
}

}  // namespace zamctl
