// How many threads the library's pixel work may use: one rule for every
// caller (decoding a page's strips, drawing a large area, writing and
// reducing images), so that a host that wants the calling thread alone says
// so once.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "platform/platform.h"

namespace {
constexpr unsigned kMostThreads = 64;
std::atomic<unsigned> hostCount{0};  // vxSetWorkThreads; 0: not set

// VEXO_THREADS when it holds a count from 1, else 0.
unsigned environmentCount() {
  const char* text = std::getenv("VEXO_THREADS");
  if (!text || !*text) return 0;
  char* end = nullptr;
  long count = std::strtol(text, &end, 10);
  return *end == 0 && count >= 1 ? static_cast<unsigned>(std::min<long>(count, kMostThreads)) : 0;
}
}  // namespace

VX_API void vxSetWorkThreads(unsigned count) noexcept {
  hostCount.store(std::min(count, kMostThreads), std::memory_order_relaxed);
}

VX_API unsigned vxWorkThreads(unsigned requested, unsigned most) noexcept {
  unsigned count = requested ? requested : hostCount.load(std::memory_order_relaxed);
  if (!count) count = environmentCount();
  if (!count) {
    long cores = sysconf(_SC_NPROCESSORS_ONLN);
    count = cores > 0 ? static_cast<unsigned>(std::min<long>(cores, kMostThreads)) : 1;
  }
  return std::clamp(count, 1u, std::max(most, 1u));
}
