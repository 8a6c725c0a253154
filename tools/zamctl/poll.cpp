/*
 * Scrapes many hosts in parallel and hands the results to a writer strictly in host order. Workers
 * claim host indices from an atomic counter, scrape, then store each result in its own slot under
 * a mutex and signal a condition variable. The calling thread drains finished slots in order,
 * counts them into the summary, and redraws the stderr progress bar. All workers are joined before
 * End is called.
 */
#include "poll.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

namespace zamctl {
namespace {

void DrawProgress(size_t done, size_t total, size_t down) {
  constexpr int kWidth = 30;
  // With 5 of 20 done, 5*30/20 gives 7 '#' marks; no hosts at all gives a full bar.
  int filled = total == 0 ? kWidth : static_cast<int>(done * kWidth / total);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.resize(kWidth, '.');
  std::fprintf(stderr, "\r[%s] %zu/%zu devices, %zu down", bar.c_str(), done, total, down);
  std::fflush(stderr);
}

void ClearProgress() {
  // A carriage return plus the ANSI erase-to-end-of-line sequence wipes the bar.
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
}

}  // namespace

PollSummary Poll(Library& library, const std::vector<uint32_t>& hosts,
                 const std::vector<std::string>& objects, const PollOptions& options,
                 Writer& writer) {
  PollSummary summary;
  summary.devices = hosts.size();
  std::vector<std::optional<DeviceResult>> results(hosts.size());
  std::mutex m;
  std::condition_variable ready;
  std::atomic<size_t> next{0};
  size_t finished = 0;

  auto work = [&] {
    for (;;) {
      size_t i = next.fetch_add(1);
      if (i >= hosts.size()) return;
      DeviceResult r = Scrape(library, hosts[i], objects, options.scrape);
      std::lock_guard<std::mutex> lock(m);
      results[i] = std::move(r);
      ++finished;
      ready.notify_one();
    }
  };
  // At least one worker, but never more than there are hosts; with no hosts no thread starts and
  // only Begin and End run.
  size_t count = std::min<size_t>(static_cast<size_t>(std::max(options.workers, 1)), hosts.size());
  std::vector<std::thread> workers;
  workers.reserve(count);
  for (size_t i = 0; i < count; ++i) workers.emplace_back(work);

  writer.Begin(objects);
  // Hand results to the writer in host order; redraw the bar now and then.
  size_t written = 0;
  // Starts at the clock's epoch so the first redraw happens at once.
  auto lastDraw = std::chrono::steady_clock::time_point{};
  while (written < hosts.size()) {
    std::unique_lock<std::mutex> lock(m);
    // The 100 ms timeout wakes the loop even when the next host is still slow, so the bar keeps
    // updating while later hosts finish.
    ready.wait_for(lock, std::chrono::milliseconds(100),
                   [&] { return results[written].has_value(); });
    while (written < hosts.size() && results[written].has_value()) {
      DeviceResult r = std::move(*results[written]);
      results[written].reset();
      ++written;
      if (!r.up) ++summary.down;
      else if (r.code != 0) ++summary.partial;
      else ++summary.ok;
      // The lock is released during output so workers can store results while the writer prints,
      // and the bar is cleared first so the writer's text does not mix with it.
      lock.unlock();
      if (options.progress) ClearProgress();
      writer.Device(r);
      lock.lock();
    }
    size_t done = finished;
    lock.unlock();
    auto now = std::chrono::steady_clock::now();
    if (options.progress && now - lastDraw > std::chrono::milliseconds(100)) {
      DrawProgress(done, hosts.size(), summary.down);
      lastDraw = now;
    }
  }
  for (std::thread& t : workers) t.join();
  if (options.progress) ClearProgress();
  writer.End();
  return summary;
}

int ExitCodeOf(const PollSummary& s) {
  // With zero devices, no devices being down still gives 0.
  if (s.devices > 0 && s.down == s.devices) return 3;
  if (s.partial > 0 || s.down > 0) return 2;
  return 0;
}

}  // namespace zamctl
