/*
 * Serves device scrapes over HTTP as Prometheus text. A /metrics request flows through
 * HandleMetrics: it parses the raw query, checks the target against the TargetPolicy, refuses
 * secret objects, takes a per-target slot in TargetCounts and then asks Jobs for the scrape. Jobs
 * joins requests with the same target and object list onto one shared Job, run on a pooled thread.
 * The handler waits on that Job up to a deadline and renders the outcome with RenderMetrics. Serve
 * sets up TLS, the basic authentication gate, the routes, the bind and a signal thread, and calls
 * JoinAll only after the listen loop has returned.
 */
#include "serve.h"

#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "request.h"
#include "result_names.h"
#include "zam/result.h"

namespace zamctl {
namespace {

// ---------------------------------------------------------------- metrics

bool Utf8Sequence(const std::string& s, size_t i, size_t& length) {
  // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx is 2, 1110xxxx is 3 and 11110xxx is 4;
  // a continuation byte or anything from 0xF8 up gives 0. For example, 0xC3 >> 5 is 6, so the
  // sequence has 2 bytes.
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  // A sequence cut off by the end of the string is refused like a bad lead byte, and the caller
  // then replaces just that one byte.
  if (n == 0 || i + n > s.size()) return false;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
  length = n;
  return true;
}

// The labels every series of a device carries.
std::string BaseLabels(const DeviceResult& d) {
  return "target=\"" + LabelValue(d.host) + "\",model=\"" + LabelValue(d.model) + "\"";
}

// "$READY" -> "READY"; other texts stay.
std::string StateOf(const std::string& text) {
  // Only one leading '$' is removed, so "$" alone becomes the empty state.
  return !text.empty() && text[0] == '$' ? text.substr(1) : text;
}

// Every family, the per-object ones included, is declared a gauge.
void Family(std::ostringstream& out, const std::string& name, const std::string& help) {
  out << "# HELP " << name << " " << help << "\n# TYPE " << name << " gauge\n";
}

void RenderObject(std::ostringstream& out, const DeviceResult& d, const ObjectResult& o,
                  const std::string& name) {
  // A cell that does not convert to a number turns the whole object into a state set, so one text
  // cell among numbers makes every series a text series.
  std::vector<Value> cells = o.Cells();
  bool numeric = !cells.empty();
  for (const Value& v : cells) {
    double ignored;
    if (!v.AsNumber(ignored)) numeric = false;
  }
  std::string labels = BaseLabels(d);
  // One cell gets no position label. A table with more than one column gets a 1-based row and
  // column from the flat index: with 3 columns, i=4 gives row 2, column 2. Anything else gets
  // index i+1.
  auto position = [&](size_t i) {
    if (cells.size() == 1) return std::string();
    if (o.table && o.columns > 1)
      return ",row=\"" + std::to_string(i / o.columns + 1) + "\",column=\"" +
             std::to_string(i % o.columns + 1) + "\"";
    return ",index=\"" + std::to_string(i + 1) + "\"";
  };
  if (numeric) {
    Family(out, name, "Object " + o.name + " of the device's model files.");
    for (size_t i = 0; i < cells.size(); ++i) {
      double v = 0;
      cells[i].AsNumber(v);
      char number[64];
      // %.17g prints enough digits for the double to read back as the same value.
      std::snprintf(number, sizeof number, "%.17g", v);
      out << name << "{" << labels << position(i) << "} " << number << "\n";
    }
    return;
  }
  // Texts: a state set, one series per state the definition can give and per
  // text answered, 1 for the texts answered.
  Family(out, name, "Object " + o.name + " of the device's model files (state set).");
  // For one cell, each state the definition lists is given 0 and the answered one 1, and an
  // unlisted answer is added. With states {READY, BUSY} and the answer "$FAULT", the output is
  // READY 0, BUSY 0, FAULT 1.
  if (cells.size() == 1) {
    std::string current = StateOf(cells[0].ToText());
    std::vector<std::string> states = o.states;
    if (std::find(states.begin(), states.end(), current) == states.end()) states.push_back(current);
    for (const std::string& s : states)
      out << name << "{" << labels << "," << name << "=\"" << LabelValue(s) << "\"} "
          << (s == current ? 1 : 0) << "\n";
    return;
  }
  // For several cells only the answered texts appear, each with value 1 and its position label.
  for (size_t i = 0; i < cells.size(); ++i)
    out << name << "{" << labels << position(i) << "," << name << "=\""
        << LabelValue(StateOf(cells[i].ToText())) << "\"} 1\n";
}

// ---------------------------------------------------------------- scrapes

struct Job {
  // m guards done and result; waiters sleep on cv until Run sets done.
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  DeviceResult result;
};

// Scrapes in progress, one per target and object list. They run on a pool of
// scrape threads that grows on demand up to the in-flight limit and is kept:
// a scrape never waits for a thread (there are never more scrapes than the
// limit), and a long-running server does not start a thread per scrape. The
// pool's threads end when the server stops, after the scrapes they run.
class Jobs {
 public:
  Jobs(Library& library, size_t maxInflight) : library_(library), max_(maxInflight) {}
  // Needed for early returns in Serve; after the explicit JoinAll in Serve, threads_ is already
  // empty and nothing is joined twice.
  ~Jobs() { JoinAll(); }

  // The scrape of key (joining one in progress); null when too many run.
  std::shared_ptr<Job> Start(const std::string& key, const ScrapeRequest& request,
                             const ScrapeOptions& options) {
    // A request whose key is already in flight gets the same Job and takes no new slot, so the
    // limit counts distinct scrapes, not waiting requests.
    std::lock_guard<std::mutex> lock(m_);
    auto found = inflight_.find(key);
    if (found != inflight_.end()) return found->second;
    if (inflight_.size() >= max_ || stopping_) return nullptr;
    auto job = std::make_shared<Job>();
    inflight_[key] = job;
    queue_.push_back(Task{job, key, request, options});
    // Every idle thread is spoken for by a queued task before a new one starts.
    if (idle_ < queue_.size()) threads_.emplace_back([this] { Run(); });
    cv_.notify_one();
    return job;
  }

  void JoinAll() {
    std::vector<std::thread> all;
    {
      std::lock_guard<std::mutex> lock(m_);
      // Once stopping_ is set, Start refuses new scrapes. Swapping threads_ out lets the join run
      // without holding m_, which Run needs to finish.
      stopping_ = true;
      all.swap(threads_);
    }
    cv_.notify_all();
    for (std::thread& t : all) t.join();
  }

 private:
  struct Task {
    std::shared_ptr<Job> job;
    std::string key;
    ScrapeRequest request;
    ScrapeOptions options;
  };

  void Run() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      // idle_ counts only the threads blocked in the wait, and Start's decision rests on it.
      ++idle_;
      cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      // Queued scrapes are still run when the server stops: their callers wait.
      if (queue_.empty()) return;
      Task task = std::move(queue_.front());
      queue_.pop_front();
      // The lock is released for the scrape so other requests can start or join scrapes meanwhile.
      lock.unlock();
      DeviceResult r = Scrape(library_, task.request.target, task.request.objects, task.options);
      {
        // The result is published under the Job's own mutex before notify. Waiters hold the
        // shared_ptr, so the Job outlives its erasure from inflight_.
        std::lock_guard<std::mutex> jl(task.job->m);
        task.job->result = std::move(r);
        task.job->done = true;
      }
      task.job->cv.notify_all();
      lock.lock();
      // The key is erased only after done is set. A request that arrives in between joins the
      // finished Job and gets its result at once instead of a new scrape.
      inflight_.erase(task.key);
    }
  }

  Library& library_;
  size_t max_;
  std::mutex m_;
  std::condition_variable cv_;
  bool stopping_ = false;
  size_t idle_ = 0;
  std::deque<Task> queue_;
  std::map<std::string, std::shared_ptr<Job>> inflight_;
  std::vector<std::thread> threads_;
};

// The names are joined in their given order, so "a,b" and "b,a" make different job keys.
std::string JoinNames(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += (s.empty() ? "" : ",") + n;
  return s;
}

// Requests in progress per target.
class TargetCounts {
 public:
  explicit TargetCounts(size_t max) : max_(max) {}
  // operator[] creates a zero count for a new target. A refusal leaves the count as it was.
  bool Enter(uint32_t target) {
    std::lock_guard<std::mutex> lock(m_);
    size_t& n = counts_[target];
    if (n >= max_) return false;
    ++n;
    return true;
  }
  void Leave(uint32_t target) {
    std::lock_guard<std::mutex> lock(m_);
    // Erasing at zero keeps the map to the targets with requests in progress.
    if (--counts_[target] == 0) counts_.erase(target);
  }

 private:
  size_t max_;
  std::mutex m_;
  std::map<uint32_t, size_t> counts_;
};

void Plain(httplib::Response& res, int status, const std::string& text) {
  res.status = status;
  res.set_content(text + "\n", "text/plain; charset=utf-8");
}

void HandleMetrics(const httplib::Request& req, httplib::Response& res, Jobs& jobs,
                   TargetCounts& counts, const ServeOptions& options) {
  // The duration reported includes parsing and waiting, not just the device's answer.
  auto start = std::chrono::steady_clock::now();
  // The raw query, not the server's parsed copy: that one folds repeated
  // pairs, which must be refused instead.
  size_t question = req.target.find('?');
  std::string query = question == std::string::npos ? "" : req.target.substr(question + 1);
  std::vector<std::pair<std::string, std::string>> params;
  ScrapeRequest request;
  std::string error;
  // The checks answer in a fixed order: 400 for a bad query, 403 for the target or a secret
  // object, 429 per target, then 503 when Jobs is full.
  if (!ParseQuery(query, params, &error) || !ParseScrapeRequest(params, request, &error)) {
    Plain(res, 400, error);
    return;
  }
  if (!options.targets.Allows(request.target)) {
    Plain(res, 403, "target " + request.targetText + " is not allowed by this server");
    return;
  }
  for (const std::string& object : request.objects) {
    if (IsSecretObject(object)) {
      Plain(res, 403, "object " + object + " holds a secret and is not served");
      return;
    }
  }
  // The default object list is filled in after the secret check, so only the objects the request
  // named go through IsSecretObject here.
  if (request.objects.empty()) request.objects = options.objects;
  if (!counts.Enter(request.target)) {
    res.set_header("Retry-After", "1");
    Plain(res, 429, "too many requests for " + request.targetText + " in progress");
    return;
  }
  // Leave releases the per-target slot on every return after Enter succeeds, including the 503 and
  // timeout paths.
  struct Leave {
    TargetCounts& counts;
    uint32_t target;
    ~Leave() { counts.Leave(target); }
  } leave{counts, request.target};
  // The wait is bounded by the configured timeout and by the timeout header Prometheus sends with
  // each scrape.
  double deadline = ScrapeDeadline(options.scrapeTimeout,
                                   req.get_header_value("X-Prometheus-Scrape-Timeout-Seconds"));
  ScrapeOptions scrape;
  scrape.maxAge = options.maxAge;
  scrape.states = true;
  std::shared_ptr<Job> job =
      jobs.Start(request.targetText + "|" + JoinNames(request.objects), request, scrape);
  if (!job) {
    res.set_header("Retry-After", "1");
    Plain(res, 503, "too many scrapes in progress");
    return;
  }
  DeviceResult result;
  bool timedOut = false;
  {
    std::unique_lock<std::mutex> lock(job->m);
    // On timeout the scrape keeps running on its pool thread. A request for the same key that
    // arrives before Run erases it can still get the result, while this one reports
    // ZAM_ERR_TIMEOUT.
    if (job->cv.wait_for(lock, std::chrono::duration<double>(deadline),
                         [&] { return job->done; })) {
      result = job->result;
    } else {
      timedOut = true;
      result.host = request.targetText;
      result.code = ZAM_ERR_TIMEOUT;
    }
  }
  // Measured after the wait, so a timed-out scrape reports about the deadline.
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  res.set_content(RenderMetrics(result, timedOut, seconds),
                  "text/plain; version=0.0.4; charset=utf-8");
}

}  // namespace

bool IsSecretObject(const std::string& name) {
  std::string upper;
  // The match is a case-insensitive substring, so "readCommunity" and "AdminPassword" are both
  // secret.
  for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper.find("COMMUNITY") != std::string::npos ||
         upper.find("PASSWORD") != std::string::npos;
}

// Lowercases the name and turns every character outside [a-z0-9_] into '_'. For example,
// "ifIn.Octets" gives "zam_ifin_octets". The prefix is skipped only when text follows it, so
// "ZAM_" gives "zam_zam_".
std::string MetricName(const std::string& object) {
  std::string name = "zam_";
  // "ZAM_DEVICEMODEL" gives zam_devicemodel, not zam_zam_devicemodel.
  size_t skip =
      object.size() > 4 && (object.compare(0, 4, "ZAM_") == 0 || object.compare(0, 4, "zam_") == 0)
          ? 4
          : 0;
  for (char c : object.substr(skip)) {
    char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    name += ((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9') || l == '_') ? l : '_';
  }
  return name;
}

std::string LabelValue(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t n = 0;
    // A byte that starts no valid sequence becomes one '?', and the scan moves on by one byte.
    if (!Utf8Sequence(text, i, n)) {
      out += '?';
      ++i;
      continue;
    }
    char c = text[i];
    // Backslash, double quote and newline are escaped as the exposition format needs in label
    // values.
    if (c == '\\')
      out += "\\\\";
    else if (c == '"')
      out += "\\\"";
    else if (c == '\n')
      out += "\\n";
    else
      out.append(text, i, n);
    i += n;
  }
  return out;
}

std::string RenderMetrics(const DeviceResult& d, bool timedOut, double seconds) {
  std::ostringstream out;
  std::string labels = BaseLabels(d);
  Family(out, "zam_up", "1 when the device answered, 0 when it did not.");
  // A timed-out scrape reports 0 here even if the device answered later.
  out << "zam_up{" << labels << "} " << (d.up && !timedOut ? 1 : 0) << "\n";
  Family(out, "zam_scrape_timed_out", "1 when the scrape's deadline passed first.");
  out << "zam_scrape_timed_out{" << labels << "} " << (timedOut ? 1 : 0) << "\n";
  Family(out, "zam_scrape_duration_seconds", "Time taken by the scrape.");
  out << "zam_scrape_duration_seconds{" << labels << "} " << seconds << "\n";
  // On timeout only the three families above are written, since no device result is known.
  if (timedOut) return out.str();
  Family(out, "zam_result_code", "Result code of the device (0 when every object answered).");
  out << "zam_result_code{" << labels << ",result=\"" << ResultName(d.code) << "\"} " << d.code
      << "\n";
  if (!d.objects.empty()) {
    Family(out, "zam_object_result_code", "Result code of each object's get (0 success).");
    for (const ObjectResult& o : d.objects)
      out << "zam_object_result_code{" << labels << ",object=\"" << LabelValue(o.name)
          << "\",result=\"" << ResultName(o.code) << "\"} " << o.code << "\n";
  }
  // The built-in names are reserved, so an object named "UP" (zam_up) is skipped rather than
  // clashing with them.
  std::set<std::string> used = {"zam_up", "zam_scrape_timed_out", "zam_scrape_duration_seconds",
                                "zam_result_code", "zam_object_result_code"};
  for (const ObjectResult& o : d.objects) {
    // Objects that failed or gave no values appear only in zam_object_result_code.
    if (o.code != 0 || o.values.empty()) continue;
    std::string name = MetricName(o.name);
    if (!used.insert(name).second) continue;  // two names that read alike: the first wins
    RenderObject(out, d, o, name);
  }
  return out.str();
}

void BlockStopSignals() {
  // The signals are blocked in the calling thread. Threads created later inherit the mask, so the
  // signals stay pending for sigwait instead of ending the process.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

// A purely textual test: only addresses starting with "127." count, so "localhost" or "::1" is
// treated as not loopback and gets the warning.
static bool IsLoopback(const std::string& address) { return address.rfind("127.", 0) == 0; }

int Serve(Library& library, const ServeOptions& options) {
  // SIGINT and SIGTERM are taken by one thread that stops the server.
  BlockStopSignals();
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);

  Jobs jobs(library, options.maxInflight);
  TargetCounts counts(options.maxPerTarget);
  HttpServer server(options.http);
  if (options.web.Tls()) {
    std::string error;
    if (!server.UseTls(options.web.certFile, options.web.keyFile, options.web.tls13Only, &error)) {
      std::fprintf(stderr, "zamctl: cannot serve HTTPS: %s\n", error.c_str());
      return 1;
    }
  }
  std::unique_ptr<BasicAuth> auth;
  if (options.web.Auth()) {
    auth = std::make_unique<BasicAuth>(options.web.users);
    server.SetGate([&](const httplib::Request& req, httplib::Response& res) {
      // /healthz passes without credentials. Unhandled passes the request on to the routes.
      if (req.path == "/healthz" || auth->Check(req.get_header_value("Authorization")))
        return httplib::Server::HandlerResponse::Unhandled;
      res.set_header("WWW-Authenticate", "Basic realm=\"zamctl\", charset=\"UTF-8\"");
      Plain(res, 401, "authentication required");
      return httplib::Server::HandlerResponse::Handled;
    });
  }
  // Caps request bodies at 4096 bytes; the GET routes read none.
  server.set_payload_max_length(4096);
  server.Get("/metrics", [&](const httplib::Request& req, httplib::Response& res) {
    HandleMetrics(req, res, jobs, counts, options);
  });
  server.Get("/healthz", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("ok\n", "text/plain; charset=utf-8");
  });
  server.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("zamctl serve\n  /metrics?target=HOST[&objects=A,B]\n  /healthz\n",
                    "text/plain; charset=utf-8");
  });
  // Nothing over HTTP changes a device.
  auto readOnly = [](const httplib::Request&, httplib::Response& res) {
    res.set_header("Allow", "GET, HEAD");
    Plain(res, 405, "zamctl serve only answers GET");
  };
  server.Post(".*", readOnly);
  server.Put(".*", readOnly);
  server.Patch(".*", readOnly);
  server.Delete(".*", readOnly);

  int port = options.listenPort;
  // With port 0 the system picks a port, and it is stored in port for the start-up line.
  bool bound = port == 0 ? (port = server.bind_to_any_port(options.listenAddress)) > 0
                         : server.bind_to_port(options.listenAddress, port);
  if (!bound) {
    std::fprintf(stderr, "zamctl: cannot listen on %s:%d\n", options.listenAddress.c_str(),
                 options.listenPort);
    return 1;
  }
  // The warning appears unless TLS and authentication are both on.
  if (!IsLoopback(options.listenAddress) && !(options.web.Tls() && options.web.Auth()))
    std::fprintf(stderr,
                 "zamctl serve: warning: listening on %s without TLS and basic authentication "
                 "(--web-config): whoever reaches the port can read the allowed targets\n",
                 options.listenAddress.c_str());
  if (options.targets.Empty())
    std::fprintf(stderr,
                 "zamctl serve: warning: no target is allowed; name them with --targets FILE, "
                 "--allow or --allow-file\n");
  std::string access = options.web.Auth()
                           ? "basic authentication, " + std::to_string(options.web.users.size()) +
                                 (options.web.users.size() == 1 ? " user" : " users")
                           : "no authentication";
  std::printf("zamctl serve: listening on %s://%s:%d/metrics (targets: %s; objects: %s; %s)\n",
              server.Tls() ? "https" : "http", options.listenAddress.c_str(), port,
              options.targets.Describe().c_str(), JoinNames(options.objects).c_str(),
              access.c_str());
  // Flushed so the line reaches a pipe or log at once, not when the buffer fills.
  std::fflush(stdout);

  std::thread stopper([&] {
    int sig = 0;
    // Takes SIGINT or SIGTERM from the pending set; server.stop then makes listen_after_bind
    // return.
    sigwait(&signals, &sig);
    server.stop();
  });
  // Blocks, serving requests, until stop or a socket failure.
  server.listen_after_bind();
  // listen_after_bind also returns when the socket fails; make sure the
  // signal thread ends either way.
  pthread_kill(stopper.native_handle(), SIGTERM);
  // pthread_kill above wakes the stopper's sigwait, so this join cannot hang.
  stopper.join();
  // Runs the scrapes still queued and joins the pool threads before returning.
  jobs.JoinAll();
  return 0;
}

}  // namespace zamctl
