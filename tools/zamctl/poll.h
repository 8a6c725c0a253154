// The fleet poll: many devices read by a bounded number of worker threads,
// results handed to a writer in the order of the host list as soon as each
// is known, and a progress bar on standard error when it is a terminal.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output.h"
#include "scrape.h"

namespace zamctl {

struct PollOptions {
  int workers = 16;
  bool progress = false;  // draw the progress bar on standard error
  ScrapeOptions scrape;
};

struct PollSummary {
  size_t devices = 0;
  size_t ok = 0;       // every object answered
  size_t partial = 0;  // answered, some objects failed
  size_t down = 0;     // did not answer
};

PollSummary Poll(Library& library, const std::vector<uint32_t>& hosts,
                 const std::vector<std::string>& objects, const PollOptions& options,
                 Writer& writer);

// The exit code of a finished poll: 0 every device answered every object,
// 3 no device answered, 2 anything in between.
int ExitCodeOf(const PollSummary& summary);

}  // namespace zamctl
